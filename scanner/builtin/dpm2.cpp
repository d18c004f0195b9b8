#include "scanner/builtin/dpm2.h"

#include <cstdio>
#include <cstring>

#include "common/checksum.h"
#include "common/hex_text.h"
#include "scanner/builtin/exchange.h"
#include "scanner/builtin/method_list.h"
#include "scanner/devices/device_layer.h"
#include "scanner/host/scan_memory.h"

using namespace builtin;

namespace {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kAck = 0x06;

enum class CardKind { kAnalogIn, kDigitalIn, kCounter };

CardKind KindOf(std::string_view type) {
    if (type == "AI") return CardKind::kAnalogIn;
    if (type == "DI") return CardKind::kDigitalIn;
    return CardKind::kCounter;
}

// Sends a write frame (sum over bytes 2 to length - 2 added here) and waits for the 3-byte answer,
// whose first byte must be ACK.
int SendWriteFrame(LOCAL_PORT_STRUCT* port, uint8_t* frame, int length) {
    SecondTimer timer;
    frame[length - 1] = static_cast<uint8_t>(Checksum8(frame + 2, length - 3));
    PlcDeviceClear(&port->device);
    SendFrame(port, frame, length);
    ExpectReply(port, 3);
    timer.Reset();
    const int result = AwaitReply(port, timer, port->writeTimeoutSec);
    if (result != kReplyComplete) return result;
    return ReplyByte(port, 0) == kAck ? PROTOCOL_OK : PROTOCOL_CODE_BAD;
}

}  // namespace

void Dpm2DrawMethodTitle(VlDrawContext* dc, int x, int y) {
    TextOutString(dc, x, y, "station, type(AI,DI,CT), card address, buf address");
}

void Dpm2DrawMethod(VlDrawContext* dc, int x, int y, const SCAN_METHOD_STRUCT* method) {
    DrawMethodRow(dc, x, y, method, RowColumns::kFive);
}

int Dpm2Read(LOCAL_PORT_STRUCT* port, int methodIndex) {
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!method) return PROTOCOL_MEMORY_MISSING;
    const CardKind kind = KindOf(MethodTypeText(method));

    if (!port->readPending) {
        PlcDeviceClear(&port->device);
        uint8_t* f = port->requestFrame;
        const uint8_t card = static_cast<uint8_t>(method->startAddress);
        f[0] = kStx;
        f[1] = 0x07;
        f[2] = static_cast<uint8_t>(method->station);
        f[3] = card;
        f[4] = 0x4F;  // 'O'
        f[5] = kind == CardKind::kAnalogIn ? 0x2C : kind == CardKind::kDigitalIn ? 0x0C : 0x4C;
        f[6] = card;
        f[7] = kEtx;
        f[8] = static_cast<uint8_t>(Checksum8(f + 2, 6));
        SendRequest(port, 9);
        ExpectReply(port, kind == CardKind::kCounter ? 33 : 41);
        RestartResponseTimer(port);
        MarkReadPending(port);
        return PROTOCOL_PENDING;
    }

    if (int result = CollectReply(port); result != kReplyComplete) return result;
    const int length = port->replyLength;
    if (ReplyByte(port, 0) != kStx) return PROTOCOL_CODE_BAD;
    if (ReplyByte(port, length - 1) != Checksum8(port->replyBuffer + 2, length - 3)) return PROTOCOL_CODE_BAD;

    const int b = method->bufferAddress;
    auto valueAt = [&](int i) { return ReplyByte(port, 7 + 2 * i) + 256 * ReplyByte(port, 8 + 2 * i); };
    switch (kind) {
    case CardKind::kAnalogIn:
        if (b + 16 < port->wordCount) {
            for (int i = 0; i < 16; ++i) PokeByMethodType(port, method, static_cast<uint16_t>(b + i), valueAt(i));
        }
        break;
    case CardKind::kDigitalIn: {
        // A closed contact reads FFh in the low byte of its value.
        uint16_t bits = 0;
        for (int i = 0; i < 16; ++i) {
            if (ReplyByte(port, 7 + 2 * i) == 0xFF) bits = static_cast<uint16_t>(bits | (1u << i));
        }
        PokeWORD(port, static_cast<uint16_t>(b), bits);
        break;
    }
    case CardKind::kCounter:
        if (b + 12 < port->wordCount) {
            for (int i = 0; i < 12; ++i) PokeWORD(port, static_cast<uint16_t>(b + i), static_cast<uint16_t>(valueAt(i)));
        }
        break;
    }
    return PROTOCOL_OK;
}

int Dpm2SendOutput(LOCAL_PORT_STRUCT* port, int station, int card, const char* typeText, int channel, uint16_t value) {
    const std::string_view type = TextOrEmpty(typeText);
    uint8_t f[11] = {kStx, 0x09, static_cast<uint8_t>(station), static_cast<uint8_t>(card), 0x47,
                     static_cast<uint8_t>(type == "DO" ? 0x1B : type == "AO" ? 0x3B : 0x4B),
                     static_cast<uint8_t>(channel), static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                     kEtx, 0};
    return SendWriteFrame(port, f, sizeof f);
}

int Dpm2SendCommand(LOCAL_PORT_STRUCT* port, int station, int card, uint16_t subValue, uint8_t value) {
    uint8_t f[10] = {kStx, 0x08, static_cast<uint8_t>(station), static_cast<uint8_t>(card), 0x47, 0x5B,
                     static_cast<uint8_t>(subValue), value, kEtx, 0};
    return SendWriteFrame(port, f, sizeof f);
}

void Dpm2DisplayBytes(float value, uint16_t subValue, uint8_t out[3]) {
    // Six display places: a value that needs more is held at the largest or smallest number the
    // display can show rather than overrunning the six characters.
    double v = value;
    if (!(v == v)) v = 0;  // NaN
    if (v > 999999.0) v = 999999.0;
    if (v < -99999.0) v = -99999.0;
    char text[32];
    std::snprintf(text, sizeof text, "%6.0f", v);
    for (int i = 0; i < 6; ++i) {
        if (text[i] == ' ' || text[i] == '-') text[i] = 'F';
    }
    const int places = subValue + 1 < 6 ? subValue + 1 : 6;
    for (int i = 5; i > 5 - places; --i) {
        if (text[i] == 'F') {
            text[i] = '0';
            break;
        }
    }
    for (int i = 0; i < 3; ++i) out[i] = HexToByte(text + 2 * i);
}

int Dpm2SendDisplay(LOCAL_PORT_STRUCT* port, int station, int card, uint16_t subValue, float value) {
    uint8_t digits[3];
    Dpm2DisplayBytes(value, subValue, digits);
    uint8_t f[11] = {kStx, 0x09, static_cast<uint8_t>(station), static_cast<uint8_t>(card), 0x47, 0x5D,
                     digits[0], digits[1], digits[2], kEtx, 0};
    return SendWriteFrame(port, f, sizeof f);
}

int Dpm2WriteWord(LOCAL_PORT_STRUCT* port, int station, uint16_t card, float value, const char* typeText,
                  uint16_t subValue) {
    const std::string_view type = TextOrEmpty(typeText);
    if (type == "CMD") return Dpm2SendCommand(port, station, card, subValue, static_cast<uint8_t>(SaturateToU16(value)));
    if (type == "DISP") return Dpm2SendDisplay(port, station, card, subValue, value);
    return Dpm2SendOutput(port, station, card, typeText, subValue, SaturateToU16(value));
}

int Dpm2WriteBit(LOCAL_PORT_STRUCT* port, int station, uint16_t bitAddress, uint16_t value) {
    return Dpm2SendOutput(port, station, bitAddress / 16, "DO", bitAddress % 16, value ? 0xFF : 0x00);
}
