#include "scanner/builtin/ptl.h"

#include <cstdio>
#include <cstring>

#include "scanner/builtin/exchange.h"
#include "scanner/builtin/method_list.h"
#include "scanner/devices/device_layer.h"
#include "scanner/host/last_message.h"
#include "scanner/host/scan_memory.h"

using namespace builtin;

namespace {

constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;

drv::ByteVerdict RefusalCheck(const uint8_t* reply, int32_t count, void*) {
    const bool refused = count >= 4 && reply[2] == 'E' && reply[3] == 'R';
    return refused ? drv::ByteVerdict::Result(PROTOCOL_CODE_BAD) : drv::ByteVerdict::Next();
}

// Sends STX text ETX and waits for an answer as long as the command; "ER" at bytes 2 and 3 is the
// instrument's refusal and ends the wait at once.
int Command(LOCAL_PORT_STRUCT* port, SecondTimer& timer, const char* text, int length) {
    char frame[64];
    frame[0] = kStx;
    std::memcpy(frame + 1, text, static_cast<size_t>(length));
    frame[length + 1] = kEtx;
    const int n = length + 2;
    SendFrame(port, frame, n);
    ExpectReply(port, n);
    timer.Reset();
    const int result = AwaitReply(port, timer, port->writeTimeoutSec, OnByte(RefusalCheck));
    return result == kReplyComplete ? PROTOCOL_OK : result;
}

void ReportName(const char* format, const char* name) {
    char text[256];
    std::snprintf(text, sizeof text, format, name);
    MessageDisplay(text);
}

}  // namespace

void PtlDrawMethodTitle(VlDrawContext* dc, int x, int y) {
    TextOutString(dc, x, y, "station, type, address, buf address, read size (PT_L)");
}

void PtlDrawMethod(VlDrawContext* dc, int x, int y, const SCAN_METHOD_STRUCT* method) {
    DrawMethodRow(dc, x, y, method, RowColumns::kFive);
}

int PtlRead(LOCAL_PORT_STRUCT*, int) { return PROTOCOL_OK; }

int PtlWriteBit(LOCAL_PORT_STRUCT* port, int, uint16_t, uint16_t value, const char* command) {
    const char* name = TextOrEmpty(command);
    SecondTimer timer;
    PlcDeviceClear(&port->device);

    char text[32];
    int length = 0;
    int cell = -1;
    uint16_t state = 0;
    if (std::strcmp(name, "PWR") == 0) {
        length = std::snprintf(text, sizeof text, "%s", value == 1 ? "PON" : "POF");
        cell = 0;
        state = value;
    } else if (std::strcmp(name, "AMT") == 0) {
        // The value rides as one character from "0" on; it may be any byte, zero included.
        length = std::snprintf(text, sizeof text, "AMT:%c", static_cast<char>(value + '0'));
        cell = 1;
        state = value;
    } else if (std::strcmp(name, "VID") == 0 || std::strcmp(name, "RG1") == 0 || std::strcmp(name, "RG2") == 0) {
        length = std::snprintf(text, sizeof text, "IIS:%s", name);
        cell = 2;
        state = name[0] == 'V' ? 1 : name[2] == '1' ? 2 : 4;
    } else {
        ReportName("DO.TAG 에 설정된 extra1 [%s]은 PT-L 계기에 없는 영역입니다.", name);
        return PROTOCOL_OK;
    }

    const int result = Command(port, timer, text, length);
    if (result != PROTOCOL_OK) return result;
    if (port->wordCount > 10) PokeWORD(port, static_cast<uint16_t>(cell), state);
    return PROTOCOL_OK;
}

int PtlWriteWord(LOCAL_PORT_STRUCT* port, int, uint16_t, uint16_t value, const char* command) {
    const char* name = TextOrEmpty(command);
    SecondTimer timer;
    PlcDeviceClear(&port->device);
    if (std::strcmp(name, "AVL") != 0) {
        ReportName("AO.TAG 에 설정된 extra1 [%s]은 PT-L 계기에 없는 영역입니다.", name);
        return PROTOCOL_OK;
    }
    char text[32];
    const int length = std::snprintf(text, sizeof text, "AVL:%03d", value);
    const int result = Command(port, timer, text, length);
    if (result != PROTOCOL_OK) return result;
    PokeWORD(port, 10, value);
    return PROTOCOL_OK;
}
