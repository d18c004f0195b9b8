// HD-2200 integrators and batch counters, and HD6000 indicators with one read type. A request is
// seven bytes framed by A0h and B0h; the answer has the same framing, its length in byte 3 (the
// answer is that plus 5 bytes), then unpacked decimal digits (one digit a byte), the decimal-point
// byte and one more byte. HD6000 answers carry four digits, a flags byte whose bit 4 makes the
// value negative, and a check nibble before the B0h. Writes are accepted and ignored.
#include <cmath>
#include <strings.h>

#include <cstring>

#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr uint8_t kStart = 0xA0;
constexpr uint8_t kEnd = 0xB0;
constexpr int32_t kHd6000 = 19;

struct PortState {
    int32_t readCode = 16;
};

struct ReadType {
    const char* text;
    int32_t code;
    uint8_t requestByte;
};
constexpr ReadType kTypes[] = {{"HD6000", kHd6000, 0x10}, {"10", 16, 0x10}, {"11", 17, 0x11}, {"12", 18, 0x12}};

ReadType TypeOf(const char* text) {
    for (const ReadType& t : kTypes) {
        if (strncasecmp(text, t.text, std::strlen(t.text)) == 0) return t;
    }
    return kTypes[1];
}

// The answer is complete at its announced length or later, once its last byte is B0h.
int32_t AnswerLength(const uint8_t* area, int32_t count, void*) {
    return count >= area[3] + 5 && area[count - 1] == kEnd ? count : -1;
}

constexpr drv::FrameRule kAnswerRule{.start = drv::StartFilter::Byte(kStart),
                                     .end = drv::EndRule::LengthFrom(4, AnswerLength)};

// 0 when every digit is 0 to 9; otherwise decided by the first byte above 9.
int32_t DigitStatus(const uint8_t* digits, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        if (digits[i] > 9) return digits[i] == 0x0B ? 1 : digits[i] == 0x0F ? 2 : 3;
    }
    return 0;
}

int32_t CheckAndStoreAnswer(LOCAL_PORT_STRUCT* port, int32_t readCode, int32_t station, const uint8_t* a,
                            int32_t count, int32_t k) {
    if (a[1] != station) {
        SetProtocolErrorText(port, "Received Station Error. Need Station = %02d, Received Station = %02d", station,
                             a[1]);
        return PROTOCOL_REPLY_REJECTED;
    }
    const bool hd6000 = readCode == kHd6000;
    const int32_t digits = hd6000 ? 4 : 8;
    const int32_t pointAt = 4 + digits;
    if (hd6000) {
        uint8_t sum = 0;
        for (int32_t i = 2; i <= count - 3; ++i) sum = static_cast<uint8_t>(sum + a[i]);
        const uint8_t need = sum & 0x0F;
        if (need != a[count - 2]) {
            SetProtocolErrorText(port, "Received Bcc Error. Need Bcc = %02Xh, Received Bcc = %02Xf", need,
                                 a[count - 2]);
            return PROTOCOL_REPLY_REJECTED;
        }
    }
    // The digits, the point and the byte after it all come before the closing B0h; an answer
    // whose length byte announces less is refused after its checks rather than read from its
    // end and beyond.
    const int32_t shortest = pointAt + 3;
    if (count < shortest) {
        SetProtocolErrorText(port, "Received Length Error. Need Length = %d, Received Length = %d", shortest, count);
        return PROTOCOL_REPLY_REJECTED;
    }
    const int32_t status = DigitStatus(a + 4, digits);
    const uint8_t point = a[pointAt];
    const uint8_t after = a[pointAt + 1];
    PokeWordDwordFloatFromDouble(port, k, status);
    double whole = 0, scaled = 0;
    if (status == 0) {
        for (int32_t i = 0; i < digits; ++i) whole = whole * 10 + a[4 + i];
        scaled = whole * std::pow(10.0, point - (hd6000 ? 3 : 7));
        if (hd6000 && (after & 0x10)) scaled = -scaled;
    }
    PokeWordDwordFloatFromDouble(port, k + 1, whole);
    PokeWordDwordFloatFromDouble(port, k + 2, scaled);
    PokeWordDwordFloatFromDouble(port, k + 3, point);
    PokeWordDwordFloatFromDouble(port, k + 4, after);
    return PROTOCOL_OK;
}

drv::ColumnLayout Layout() { return drv::ColumnLayout::Widths(15, 15, 12, 14, 50); }

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "HD-2200 Integrator & Batch Counter"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const uint8_t station = static_cast<uint8_t>(m->station);
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::ReadStep(port, kAnswerRule, reply,
                                    {.frame = port->requestFrame, .minLength = 4, .clearInputFirst = true},
                                    [&](uint8_t* frame, int32_t) {
                                        const ReadType type = TypeOf(m->typeText);
                                        st->readCode = type.code;
                                        const uint8_t request[7] = {kStart, station, type.requestByte, 0, 0, 0, kEnd};
                                        std::memcpy(frame, request, sizeof request);
                                        return 7;
                                    });
    if (r != drv::kFrameComplete) return r;
    return CheckAndStoreAnswer(port, st->readCode, station, reply.area, *reply.count, m->bufferAddress);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT*, int32_t, int32_t, uint16_t, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT*, int32_t, int32_t, double, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read type,", "start address,", "buf address,",
                                            "read size(HD-2200 Integrator & Batch Counter)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, Layout());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, Layout());
}
