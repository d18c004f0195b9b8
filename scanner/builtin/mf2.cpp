#include "scanner/builtin/mf2.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "common/hex_text.h"
#include "scanner/builtin/exchange.h"
#include "scanner/builtin/method_list.h"
#include "scanner/devices/device_layer.h"
#include "scanner/host/last_message.h"
#include "scanner/host/protocol_helpers.h"
#include "scanner/host/scan_memory.h"

using namespace builtin;

namespace {

constexpr char kCr = '\r';
constexpr int kReplyBytes = 8;
constexpr int kReadLimitSeconds = 2;  // fixed: the module answers at once or not at all

// Set once the module has taken its set-up; the first MF2 port to set it up serves every other.
std::atomic<bool> moduleReady{false};

std::atomic<void (*)()> g_beginWaitCursor{nullptr};
std::atomic<void (*)()> g_endWaitCursor{nullptr};

// Shows the wait cursor for as long as it lives, and takes it away however the set-up ends.
class SetupWaitCursor {
public:
    SetupWaitCursor() : end_(g_endWaitCursor.load()) {
        if (auto begin = g_beginWaitCursor.load()) begin();
    }
    ~SetupWaitCursor() {
        if (end_) end_();
    }
    SetupWaitCursor(const SetupWaitCursor&) = delete;
    SetupWaitCursor& operator=(const SetupWaitCursor&) = delete;

private:
    void (*end_)();
};

void SendCommand(DEVICE_STRUCT* device, const char* text) {
    PlcDeviceWriteContinue(device, text, static_cast<int>(std::strlen(text)));
    PlcDeviceWriteByte(device, static_cast<uint8_t>(kCr));
}

bool CommandAnswered(DEVICE_STRUCT* device, const char* text) {
    char answer[kReplyBytes];
    SendCommand(device, text);
    return Mf2WaitReply(device, answer, kReplyBytes) == 1;
}

}  // namespace

void Mf2ResetModuleReady() { moduleReady = false; }

void SetMf2SetupWaitCursor(void (*begin)(), void (*end)()) {
    g_endWaitCursor = end;
    g_beginWaitCursor = begin;
}

void Mf2DrawMethodTitle(VlDrawContext* dc, int x, int y) {
    TextOutString(dc, x, y, "station, type, address, buf address, read size (MF2)");
}

void Mf2DrawMethod(VlDrawContext* dc, int x, int y, const SCAN_METHOD_STRUCT* method) {
    DrawMethodRow(dc, x, y, method, RowColumns::kFive);
}

int Mf2WaitReply(DEVICE_STRUCT* device, char* buffer, int count) {
    if (count <= 0) return 1;
    int32_t received = 0;
    int32_t expected = count;
    const drv::ReplyState reply{reinterpret_cast<uint8_t*>(buffer), &received, &expected};
    drv::FrameRule rule;
    rule.capacity = count;
    rule.limitBeforeTimeout = true;
    rule.lineEnd = false;
    // The module answers within the second after the one it was asked in, or not at all.
    SecondTimer timer;
    timer.Reset();
    return drv::AwaitFrame(DeviceBytes(device), rule, reply, drv::Deadline::Seconds(&timer, 2)) == kReplyComplete ? 1 : 0;
}

int Mf2InitializeModule(DEVICE_STRUCT* device) {
    PlcDeviceClear(device);
    if (!CommandAnswered(device, "RE")) return 0;
    WaitSeconds(4);
    char command[32];
    for (int n = 1; n <= 127; ++n) {
        std::snprintf(command, sizeof command, "SC,%02X,01,FF,FF", n);
        if (!CommandAnswered(device, command)) return 0;
    }
    return CommandAnswered(device, "SC,FF,1") ? 1 : 0;
}

uint16_t Mf2ReplyWord(const char* c) {
    if (std::memcmp(c, "----", 4) == 0) return 0x1000;
    if (std::memcmp(c, "****", 4) == 0) return 0x0800;
    if (c[2] == '0' && c[3] == '0') return 0x0400;
    return static_cast<uint16_t>(HexToWord(c) & 0xE3FF);
}

int Mf2Read(LOCAL_PORT_STRUCT* port, int methodIndex) {
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!method) return PROTOCOL_MEMORY_MISSING;

    if (!moduleReady) {
        const SetupWaitCursor waitCursor;
        char text[128];
        std::snprintf(text, sizeof text, "Port %d번의 MF2통신 모듈 초기화중...", port->portNumber);
        MessageDisplay(text);
        if (!Mf2InitializeModule(&port->device)) return PROTOCOL_RESET_FAILED;
        moduleReady = true;
        return PROTOCOL_OK;  // no data in this call
    }

    SecondTimer timer;
    PlcDeviceClear(&port->device);
    SendRequest(port, FormatFrame(port, "RD,%02X\r", method->startAddress + 1));
    ExpectReply(port, kReplyBytes);
    timer.Reset();
    const int result = AwaitReply(port, timer, kReadLimitSeconds);
    if (result != kReplyComplete) return result;

    const char* r = port->replyBuffer;
    if (r[0] != 'R' || r[1] != 'D' || r[2] != ',' || r[7] != kCr) return PROTOCOL_CODE_BAD;
    if (method->bufferAddress < port->wordCount) PokeWORD(port, method->bufferAddress, Mf2ReplyWord(r + 3));
    return PROTOCOL_OK;
}

int Mf2WriteBit(LOCAL_PORT_STRUCT*, int, uint16_t, uint16_t) { return PROTOCOL_NOT_IMPLEMENTED; }
int Mf2WriteWord(LOCAL_PORT_STRUCT*, int, uint16_t, uint16_t) { return PROTOCOL_NOT_IMPLEMENTED; }
