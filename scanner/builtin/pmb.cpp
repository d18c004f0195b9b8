#include "scanner/builtin/pmb.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/checksum.h"
#include "common/hex_text.h"
#include "scanner/builtin/exchange.h"
#include "scanner/builtin/method_list.h"
#include "scanner/devices/device_layer.h"
#include "scanner/host/last_message.h"
#include "scanner/host/protocol_helpers.h"
#include "scanner/host/scan_memory.h"

using namespace builtin;

namespace {

constexpr uint8_t kEnq = 0x05;
constexpr uint8_t kStx = 0x02;
constexpr uint8_t kAck = 0x06;

// ENQ, body, then the sum of the body as two hexadecimal digits.
void SendWithSum(LOCAL_PORT_STRUCT* port, const char* body) {
    char frame[64];
    const int n = static_cast<int>(std::strlen(body));
    std::snprintf(frame, sizeof frame, "%c%s%02X", kEnq, body, Checksum8(body, n));
    SendFrame(port, frame, n + 3);
}

// Station (two hexadecimal digits) and address (four) must fit their fields.
constexpr FrameFields kFields{"PM-B", "station", 0xFF, "address", 0xFFFF};

// A reply's first byte and the station and "FF" after it, as the request carried them.
bool ReplyHeadIs(const LOCAL_PORT_STRUCT* port, uint8_t first) {
    return ReplyByte(port, 0) == first && std::memcmp(port->replyBuffer + 1, port->requestFrame + 1, 4) == 0;
}

void ReportLetter(const char* format, const char* letter) {
    char text[256];
    std::snprintf(text, sizeof text, format, letter);
    MessageDisplay(text);
}

int Write(LOCAL_PORT_STRUCT* port, const char* body) {
    SecondTimer timer;
    PlcDeviceClear(&port->device);
    SendWithSum(port, body);
    ExpectReply(port, 5);
    timer.Reset();
    const int result = AwaitReply(port, timer, port->writeTimeoutSec);
    if (result != kReplyComplete) return result;
    return ReplyHeadIs(port, kAck) ? PROTOCOL_OK : PROTOCOL_CODE_BAD;
}

}  // namespace

bool PmBCheckType(const char* typeText) {
    const char* t = TextOrEmpty(typeText);
    return std::strcmp(t, "X") == 0 || std::strcmp(t, "Y") == 0 || std::strcmp(t, "M") == 0 || std::strcmp(t, "D") == 0;
}

void PmBDrawMethodTitle(VlDrawContext* dc, int x, int y) {
    TextOutString(dc, x, y, "station, type, address, buf address, read size (PM_B)");
}

void PmBDrawMethod(VlDrawContext* dc, int x, int y, const SCAN_METHOD_STRUCT* method) {
    DrawMethodRow(dc, x, y, method, RowColumns::kFive);
}

int PmBRead(LOCAL_PORT_STRUCT* port, int methodIndex) {
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!method) return PROTOCOL_MEMORY_MISSING;
    const std::string type(MethodTypeText(method));
    if (!PmBCheckType(type.c_str())) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "Scan.%d의 READ %d번에 설정된 type [%s]는 PM-B Power Meter 에 없는 디바이스입니다.",
                      port->portNumber, methodIndex, type.c_str());
        MessageDisplay(text);
        return PROTOCOL_OK;
    }
    const int words = method->readSize;

    if (!port->readPending) {
        if (!FieldsFit(kFields, method->station, method->startAddress)) return PROTOCOL_DRIVER_ERROR;
        // A count beyond two digits has no frame, and its reply could not fit anyway.
        if (words > 0xFF) return PROTOCOL_SIZE_TOO_BIG;
        PlcDeviceClear(&port->device);
        char body[32];
        std::snprintf(body, sizeof body, "%02XFFWR0%s%04X%02X", method->station, type.c_str(),
                      static_cast<unsigned>(method->startAddress), words);
        SendWithSum(port, body);
        ExpectReply(port, 4 * words + 8);
        RestartResponseTimer(port);
        if (port->replyLength > kReplyBufferBytes) return PROTOCOL_SIZE_TOO_BIG;  // the request has gone
        MarkReadPending(port);
        return PROTOCOL_PENDING;
    }

    // Only the head is examined: the meter's trailing bytes and sum are not checked.
    if (int result = CollectReply(port); result != kReplyComplete) return result;
    if (!ReplyHeadIs(port, kStx)) return PROTOCOL_CODE_BAD;
    for (int i = 0; i < words; ++i) {
        const uint16_t value = HexToWord(port->replyBuffer + 5 + 4 * i);
        PokeByMethodType(port, method, static_cast<uint16_t>(method->bufferAddress + i), value);
    }
    char ack[8];
    ack[0] = static_cast<char>(kAck);
    std::memcpy(ack + 1, port->requestFrame + 1, 4);
    PlcDeviceWriteContinue(&port->device, ack, 5);
    return PROTOCOL_OK;
}

int PmBWriteBit(LOCAL_PORT_STRUCT* port, int station, uint16_t address, uint16_t value, const char* deviceLetter) {
    const char* letter = TextOrEmpty(deviceLetter);
    if (!PmBCheckType(letter)) {
        ReportLetter("DO.TAG 에 설정된 extra1 [%s]은 PM-B Power Meter 에 없는 영역입니다.", letter);
        return PROTOCOL_OK;
    }
    if (!FieldsFit(kFields, station, address)) return PROTOCOL_DRIVER_ERROR;
    if (value > 9) {
        TraceText("PM-B bit value %u does not fit its frame field", static_cast<unsigned>(value));
        return PROTOCOL_DRIVER_ERROR;
    }
    char body[32];
    std::snprintf(body, sizeof body, "%02XFFBW0%s%04X01%1d", station, letter, address, value);
    return Write(port, body);
}

int PmBWriteWord(LOCAL_PORT_STRUCT* port, int station, uint16_t address, uint16_t value, const char* deviceLetter) {
    const char* letter = TextOrEmpty(deviceLetter);
    if (!PmBCheckType(letter)) {
        ReportLetter("AO.TAG 에 설정된 extra1 [%s]은 PM-B Power Meter에 없는 디바이스입니다.", letter);
        return PROTOCOL_OK;
    }
    if (!FieldsFit(kFields, station, address)) return PROTOCOL_DRIVER_ERROR;
    char body[32];
    std::snprintf(body, sizeof body, "%02XFFWW0%s%04X01%04X", station, letter, address, value);
    return Write(port, body);
}
