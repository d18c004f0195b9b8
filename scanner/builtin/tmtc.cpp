#include "scanner/builtin/tmtc.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/checksum.h"
#include "scanner/builtin/exchange.h"
#include "scanner/builtin/method_list.h"
#include "scanner/devices/device_layer.h"
#include "scanner/host/last_message.h"
#include "scanner/host/scan_memory.h"

using namespace builtin;

namespace {

constexpr uint8_t kDle = 0x10;
constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kAck = 0x06;

// DLE STX, the body from the id on, its byte sum, DLE ETX.
void SendBlock(LOCAL_PORT_STRUCT* port, const uint8_t* body, int length) {
    uint8_t frame[16];
    frame[0] = kDle;
    frame[1] = kStx;
    std::memcpy(frame + 2, body, static_cast<size_t>(length));
    frame[2 + length] = static_cast<uint8_t>(Checksum8(body, length));
    frame[3 + length] = kDle;
    frame[4 + length] = kEtx;
    SendFrame(port, frame, length + 5);
}

// The id, a point or the word of a bit address, and a read's count travel as one byte each: a
// larger number would be cut to its low byte and reach another unit or point, so it is refused
// before anything is sent.
constexpr FrameFields kFields{"TMTC", "id", 0xFF, "point", 0xFF};

void ReportType(const char* format, const char* type) {
    char text[256];
    std::snprintf(text, sizeof text, format, type);
    MessageDisplay(text);
}

int AwaitWriteAnswer(LOCAL_PORT_STRUCT* port, SecondTimer& timer, uint8_t id) {
    ExpectReply(port, 7);
    timer.Reset();
    const int result = AwaitReply(port, timer, port->writeTimeoutSec);
    if (result != kReplyComplete) return result;
    const bool good = ReplyByte(port, 0) == kDle && ReplyByte(port, 1) == kStx && ReplyByte(port, 2) == id &&
                      ReplyByte(port, 3) == kAck && ReplyByte(port, 5) == kDle && ReplyByte(port, 6) == kEtx;
    return good ? PROTOCOL_OK : PROTOCOL_CODE_BAD;
}

}  // namespace

bool TmtcCheckType(const char* typeText) {
    const char* t = TextOrEmpty(typeText);
    return std::strcmp(t, "DI") == 0 || std::strcmp(t, "DO") == 0 || std::strcmp(t, "AI") == 0 || std::strcmp(t, "AO") == 0;
}

void TmtcDrawMethodTitle(VlDrawContext* dc, int x, int y) {
    TextOutString(dc, x, y, "id, type, address, buf address, read size (TMTC)");
}

void TmtcDrawMethod(VlDrawContext* dc, int x, int y, const SCAN_METHOD_STRUCT* method) {
    DrawMethodRow(dc, x, y, method, RowColumns::kFive);
}

int TmtcRead(LOCAL_PORT_STRUCT* port, int methodIndex) {
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!method) return PROTOCOL_MEMORY_MISSING;
    const std::string type(MethodTypeText(method));
    if (!TmtcCheckType(type.c_str())) {
        char text[256];
        std::snprintf(text, sizeof text, "Scan.%d의 READ %d번에 설정된 type [%s]는 TMTC에 없는 디바이스입니다.",
                      port->portNumber, methodIndex, type.c_str());
        MessageDisplay(text);
        return PROTOCOL_OK;
    }
    const int count = method->readSize;

    if (!port->readPending) {
        if (!FieldsFit(kFields, method->station, method->startAddress)) return PROTOCOL_DRIVER_ERROR;
        // A count beyond one byte has no frame; any count that has one fits the reply buffer.
        if (count > 0xFF) return PROTOCOL_SIZE_TOO_BIG;
        PlcDeviceClear(&port->device);
        const uint8_t command = type == "DI" ? '0' : type == "DO" ? '2' : type == "AI" ? '4' : '6';
        const uint8_t body[4] = {static_cast<uint8_t>(method->station), command,
                                 static_cast<uint8_t>(method->startAddress), static_cast<uint8_t>(count)};
        SendBlock(port, body, 4);
        ExpectReply(port, 2 * count + 9);
        RestartResponseTimer(port);
        MarkReadPending(port);
        return PROTOCOL_PENDING;
    }

    // Only the frame markers are examined: the unit's header bytes, id and sum are not checked.
    if (int result = CollectReply(port); result != kReplyComplete) return result;
    const int length = port->replyLength;
    if (ReplyByte(port, 0) != kDle || ReplyByte(port, 1) != kStx || ReplyByte(port, length - 2) != kDle ||
        ReplyByte(port, length - 1) != kEtx) {
        return PROTOCOL_CODE_BAD;
    }
    for (int i = 0; i < count; ++i) {
        const int value = ReplyByte(port, 6 + 2 * i) + 256 * ReplyByte(port, 7 + 2 * i);
        PokeByMethodType(port, method, static_cast<uint16_t>(method->bufferAddress + i), value);
    }
    return PROTOCOL_OK;
}

int TmtcWriteBit(LOCAL_PORT_STRUCT* port, int id, uint16_t bitAddress, uint16_t value, const char* typeText) {
    SecondTimer timer;
    const char* type = TextOrEmpty(typeText);
    const bool input = std::strcmp(type, "DI") == 0;
    if (!input && std::strcmp(type, "DO") != 0) {
        ReportType("DO.TAG 에 설정된 extra1 [%s]은 TMTC에 없는 디바이스입니다.", type);
        return PROTOCOL_OK;
    }
    if (!FieldsFit(kFields, id, bitAddress / 16)) return PROTOCOL_DRIVER_ERROR;
    const uint8_t command = input ? (value ? '@' : 'A') : (value ? 'B' : 'C');
    const uint8_t body[4] = {static_cast<uint8_t>(id), command, static_cast<uint8_t>(bitAddress / 16),
                             static_cast<uint8_t>(bitAddress % 16)};
    PlcDeviceClear(&port->device);
    SendBlock(port, body, 4);
    return AwaitWriteAnswer(port, timer, body[0]);
}

int TmtcWriteWord(LOCAL_PORT_STRUCT* port, int id, uint16_t point, uint16_t value, const char* typeText) {
    SecondTimer timer;
    const char* type = TextOrEmpty(typeText);
    const bool input = std::strcmp(type, "AI") == 0;
    if (!input && std::strcmp(type, "AO") != 0) {
        ReportType("AO.TAG 에 설정된 extra1 [%s]은 TMTC에 없는 디바이스입니다.", type);
        return PROTOCOL_OK;
    }
    if (!FieldsFit(kFields, id, point)) return PROTOCOL_DRIVER_ERROR;
    const uint8_t body[6] = {static_cast<uint8_t>(id), static_cast<uint8_t>(input ? '5' : '7'),
                             static_cast<uint8_t>(point), 1, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    PlcDeviceClear(&port->device);
    SendBlock(port, body, 6);
    return AwaitWriteAnswer(port, timer, body[0]);
}
