// KD Power W3005 watt-hour meter: one fixed request per station ("W ss 0 P SC" between STX and
// ETX) answered by a 126-byte text frame holding every measurement as digit groups with a
// decimal-point digit, then two date-and-time groups. TIME sets the meter's clock from the
// panel's and WH_RST clears its watt-hour counter; neither is answered.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "drivers/framework/driver.h"
#include "platform/clock.h"

namespace {

struct PortState {
    uint32_t writeKind = 255;  // the last write command: 1 TIME, 2 WH_RST, 255 none
};

constexpr uint8_t kStx = 0x02, kEtx = 0x03;
constexpr int32_t kReplyLength = 126;
constexpr int32_t kWriteReplyLength = 9;
constexpr int32_t kDataStart = 6;
constexpr uint32_t kWritePauseMs = 1000;

// The frame is in when at least 126 bytes are held and the last one is ETX; a lone first byte
// other than STX is dropped.
constexpr drv::FrameRule kReplyRule{.start = drv::StartFilter::Byte(kStx),
                                    .end = drv::EndRule::Terminator(kEtx),
                                    .capacity = LOCAL_PORT_REPLY_BUFFER};

drv::FrameWriter& Head(drv::FrameWriter& f, int32_t station, char kind) {
    return f.RawByte(kStx).RawByte('W').Hex(static_cast<uint8_t>(station), 2).RawByte(kind).RawByte('P');
}

int32_t Tail(drv::FrameWriter& f) { return f.Text("SC").RawByte(kEtx).Length(); }

// A field of n characters read as the C conversions read it (leading blanks, a sign, digits).
long FieldLong(const uint8_t* p, int n) {
    char text[16] = {};
    std::memcpy(text, p, static_cast<size_t>(n));
    return std::atol(text);
}
double FieldDouble(const uint8_t* p, int n) {
    char text[16] = {};
    std::memcpy(text, p, static_cast<size_t>(n));
    return std::atof(text);
}

long PowerOfTen(long n) {
    long p = 1;
    if (n >= 1 && n <= 5)
        for (long i = 0; i < n; ++i) p *= 10;
    return p;
}

// WORD and DWORD take the integer, two's complement when a '-' made it negative, FLOAT the value.
void StoreCell(LOCAL_PORT_STRUCT* port, int32_t cell, long whole, double value) {
    PokeWord(port, cell, static_cast<uint16_t>(whole));
    PokeDword(port, cell, static_cast<uint32_t>(whole));
    PokeFloat(port, cell, static_cast<float>(value));
}

struct Cursor {
    const uint8_t* frame;
    int32_t at;
    int32_t cell;
};

// Groups of `width` digits, a character X and a decimal-point digit D: the value / 10^D at the
// cell, X read as a number at the next.
void StoreScaledGroups(LOCAL_PORT_STRUCT* port, Cursor& c, int count, int width) {
    for (int k = 0; k < count; ++k) {
        const long divisor = PowerOfTen(FieldLong(c.frame + c.at + width + 1, 1));
        StoreCell(port, c.cell, FieldLong(c.frame + c.at, width) / divisor,
                  FieldDouble(c.frame + c.at, width) / static_cast<double>(divisor));
        const long x = FieldLong(c.frame + c.at + width, 1);
        StoreCell(port, c.cell + 1, x, static_cast<double>(x));
        c.at += width + 2;
        c.cell += 2;
    }
}

void StoreDigitGroups(LOCAL_PORT_STRUCT* port, Cursor& c, int count, int width) {
    for (int k = 0; k < count; ++k) {
        const long v = FieldLong(c.frame + c.at, width);
        StoreCell(port, c.cell, v, static_cast<double>(v));
        c.at += width;
        c.cell += 1;
    }
}

// The groups end at byte 123, inside the 126 bytes the frame rule guarantees.
void StoreReplyValues(LOCAL_PORT_STRUCT* port, const uint8_t* frame, int32_t first) {
    Cursor c{frame, kDataStart, first};
    StoreScaledGroups(port, c, 13, 4);
    StoreScaledGroups(port, c, 2, 6);
    StoreDigitGroups(port, c, 1, 4);
    StoreDigitGroups(port, c, 4, 2);
    StoreDigitGroups(port, c, 1, 4);
    StoreDigitGroups(port, c, 4, 2);
}

bool IsAsciiFrame(const uint8_t* f, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t b = f[i];
        const bool ok = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '+' ||
                        b == '-' || b == ' ' || b == '.' || b == '/' || b == ':' || b == kStx || b == kEtx;
        if (!ok) return false;
    }
    return true;
}

int32_t Reject(LOCAL_PORT_STRUCT* port, const char* text) {
    SetProtocolErrorText(port, "%s", text);
    return PROTOCOL_DRIVER_ERROR;
}

int32_t CheckReplyFrame(LOCAL_PORT_STRUCT* port, const uint8_t* f, int32_t n, int32_t station) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(station & 0xFF));
    if (f[0] != kStx) return Reject(port, "Received Start STX Code Error.");
    if (f[1] != 'P') {
        SetProtocolErrorText(port, "Received P Code Error. Need Code = %02Xh( P ), Received Code = %02Xh( %c ).",
                             'P', f[1], f[1]);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (f[2] != digits[0] || f[3] != digits[1]) return Reject(port, "Received Station Error.");
    if (f[4] != '0') return Reject(port, "읽은 항목 데이터가 다릅니다.");
    if (f[5] != 'W') {
        SetProtocolErrorText(port, "Received W Code Error. Need Code = %02Xh( W ), Received Code = %02Xh( %c ).",
                             'W', f[5], f[5]);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (!IsAsciiFrame(f, n))
        return Reject(port, "Received Data Exist Unknown Control or Data Code. (ASCII 코드가 아닌 문자가 존재함)");
    return PROTOCOL_OK;
}

uint32_t ParseWriteCommand(const char* extra1) {
    if (!extra1) return 255;
    if (strncasecmp(extra1, "TIME", 4) == 0) return 1;
    if (strncasecmp(extra1, "WH_RST", 6) == 0) return 2;
    return 255;
}

int32_t HandleWriteCommand(LOCAL_PORT_STRUCT* port, int32_t station, const char* extra1) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    st->writeKind = ParseWriteCommand(extra1);
    if (st->writeKind == 255) return Reject(port, "Write Command Input Error. Command = TIME, WH_RST");

    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    if (st->writeKind == 1) {
        const plat::LocalTime t = plat::GetLocalTime();
        Head(f, station, '1').Decimal(t.year, 4).Decimal(t.month, 2).Decimal(t.day, 2).Decimal(t.hour, 2)
            .Decimal(t.minute, 2);
    } else {
        Head(f, station, '2').Text("000001");
    }
    const int32_t length = Tail(f);
    drv::SendFrame(port, port->requestFrame, length, true);
    // No answer is read: the next read's clear drops it.
    drv::ResetReply(drv::PortReply(port), kWriteReplyLength);
    plat::SleepMs(kWritePauseMs);
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "KD Power W3005"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!method || !DriverStateOf<PortState>(port)) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    int32_t r = drv::ReadStep(port, kReplyRule, reply,
                              {.frame = port->requestFrame, .minLength = kReplyLength, .clearInputFirst = true},
                              [&](uint8_t* frame, int32_t room) {
                                  drv::FrameWriter f(frame, room);
                                  Head(f, method->station, '0');
                                  return Tail(f);
                              });
    if (r != drv::kFrameComplete) return r;
    const auto* frame = reinterpret_cast<const uint8_t*>(port->replyBuffer);
    r = CheckReplyFrame(port, frame, port->receivedCount, method->station);
    if (r != PROTOCOL_OK) return r;
    StoreReplyValues(port, frame, method->bufferAddress);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, uint16_t, const char* extra1, uint16_t,
                       const char*) {
    return HandleWriteCommand(port, station, extra1);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, double, const char* extra1, uint16_t,
                        const char*) {
    return HandleWriteCommand(port, station, extra1);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read type,", "start address,", "buf address,",
                                            "read size(KD Power W3005)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}
