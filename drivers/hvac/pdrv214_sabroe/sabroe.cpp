// SABROE refrigeration controllers (UNISAB, PROSAB), protocol 0178-400: fixed 11-byte telegrams
// STX, kind, unit + 20h, point code, six characters, ETX. A read fetches one point of one unit
// into one cell; a write sets one point and waits for the controller's ACK.
//
// Kind: 20h a read, 22h a read of a "COP" method, 21h ("!") a write. Point codes below 32 go out as
// a space. A read's reply repeats the kind, unit and point and carries the value as decimal text in
// bytes 4-9; an "F" in byte 4 marks an error reply whose number is the text of bytes 5-9.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03, kAck = 0x06;
constexpr int32_t kTelegram = 11;
// The unit travels as a character, unit + 20h: a unit past 223 does not fit it (224 went out as
// 00h, 300 as unit 44).
constexpr int32_t kMaxUnit = 0xFF - 0x20;

enum RequestKind : int32_t { kCopRead = 0, kRead = 1, kAnalogWrite = 2, kOutputWrite = 3 };

struct PortState {
    int32_t requestKind = kRead;
};

constexpr drv::FrameRule kReplyRule{.start = drv::StartFilter::Byte(kStx), .end = drv::EndRule::Terminator(kEtx)};
// A write's answer: the first ACK once a telegram's length is in; no start byte is looked for.
constexpr drv::FrameRule kAckRule{.end = drv::EndRule::Terminator(kAck)};

uint8_t PointCode(int32_t code) { return static_cast<uint8_t>(code < 32 ? 0x20 : code); }

void BuildTelegram(uint8_t* f, uint8_t kind, int32_t unit, int32_t code, const char* six) {
    f[0] = kStx;
    f[1] = kind;
    f[2] = static_cast<uint8_t>(unit + 0x20);
    f[3] = PointCode(code);
    std::memcpy(f + 4, six, 6);
    f[10] = kEtx;
}

// The decimal text of bytes [first, 10) as a number; leading blanks allowed.
double TextNumber(const uint8_t* rx, int first) {
    char text[8] = {};
    std::memcpy(text, rx + first, static_cast<size_t>(10 - first));
    return std::strtod(text, nullptr);
}

int32_t RefuseErrorReply(LOCAL_PORT_STRUCT* port, const uint8_t* rx) {
    const int code = static_cast<int>(TextNumber(rx, 5));
    static const char* const kTexts[] = {
        "Received error, 'Code does not exist'. Error code = %d",
        "Received error, 'Index does not exist'. Error code = %d",
        "Received error, 'Point does not exist'. Error code = %d",
        "Received error, 'Read/write not possible'. Error code = %d",
        "Received error, 'UNISAB/PROSAB does not exist'. Error code = %d",
        "Received error, 'No such control system'. Error code = %d",
        "Received error, 'Syntax error in message received'. Error code = %d",
    };
    const char* format = code >= 3 && code <= 9 ? kTexts[code - 3] : "Received unknown error code. Error code = %d";
    SetProtocolErrorText(port, format, code);
    return PROTOCOL_REPLY_REJECTED;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value,
                         const char* extra1) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    st->requestKind = extra1 && strncasecmp(extra1, "ANA", 3) == 0 ? kAnalogWrite : kOutputWrite;
    if (address < 32 || address > 255) {
        SetProtocolErrorMessage(port, "Write point address Range Error. Range = 32 ~ 255");
        return PROTOCOL_REPLY_REJECTED;
    }
    // NaN is in no range: it would have gone as 0.
    if (st->requestKind == kAnalogWrite && !(value >= -990 && value <= 99999)) {
        SetProtocolErrorMessage(port, "Write Analog Range Error. Range = -990 ~ 99999");
        return PROTOCOL_REPLY_REJECTED;
    }
    if (st->requestKind == kOutputWrite && !(value >= -32268 && value <= 65535)) {
        SetProtocolErrorMessage(port, "Write Output Range Error. Range = -32268 ~ 65535");
        return PROTOCOL_REPLY_REJECTED;
    }
    // The address text's digits read as decimal name the point; a digit A-F has no decimal reading
    // (the panel stopped at it and wrote another point).
    int32_t code = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), code)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    if (station < 0 || station > kMaxUnit) return drv::RefuseStationNumber(port, station, kMaxUnit);
    char six[8];
    std::snprintf(six, sizeof six, "%6d", static_cast<int>(drv::TruncToInt64(value)));
    uint8_t f[kTelegram];
    BuildTelegram(f, '!', station, code, six);
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::Exchange(port, f, kTelegram, kAckRule, reply,
                                    {.clearInputFirst = true, .minLength = kTelegram, .timeoutSec = port->readTimeoutSec});
    return r == drv::kFrameComplete ? PROTOCOL_OK : r;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "SABROE Protocol 0178-400"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, index);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    if (m->station > kMaxUnit) return drv::RefuseStationNumber(port, m->station, kMaxUnit);
    const bool cop = strncasecmp(m->typeText, "COP", 3) == 0;
    uint8_t* request = port->requestFrame;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        st->requestKind = cop ? kCopRead : kRead;
        BuildTelegram(request, cop ? 0x22 : 0x20, m->station, m->startAddress & 0xFF, "      ");
        return drv::StartRead(port, request, kTelegram, reply, kTelegram, true);
    }
    // A telegram of another conversation is passed over and the response timer restarted (within
    // four time-outs); the read waits on, from then on for any telegram of three bytes or more.
    auto take = [&](const uint8_t* rx, int32_t n) -> int32_t {
        if (n < kTelegram) {
            SetProtocolErrorText(port, "Received Data Size Too Short. Recv Size = %d, Need Size >= 11", n);
            return PROTOCOL_REPLY_REJECTED;
        }
        if (rx[4] == 'F' || rx[4] == 'f') return RefuseErrorReply(port, rx);
        if (std::memcmp(rx + 1, request + 1, 3) != 0) return drv::kDropFrame;
        return drv::kFrameComplete;
    };
    const int32_t r = drv::CollectReplyUntil(port, kReplyRule, reply, 3, drv::AfterDroppedFrame::RestartTimer, take);
    if (r != drv::kFrameComplete) return r;
    PokeWordDwordFloatFromDouble(port, m->bufferAddress, TextNumber(reply.area, 4));
    return PROTOCOL_OK;
}

// The whole address is checked against the point range: cut to 16 bits first, 10065h would
// write point 65.
int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    return WriteTransaction(port, station, address, value, extra1);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    return WriteTransaction(port, station, address, value ? 1.0 : 0.0, extra1);
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char* addressHex) {
    return WriteBlockArrayTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}

namespace {
drv::ColumnLayout Columns() {
    drv::ColumnLayout l = drv::ColumnLayout::Widths(12, 20, 15, 15, 50);
    l.unit = drv::UnitRule::AveWidthPlusLeading;
    return l;
}
}  // namespace

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read Command,", "start address,", "buf address,",
                                            "read Size(SABROE Protocol 0178-400)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, Columns());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    // The captions' own columns: the read size under its caption, not indented.
    drv::DrawMethodRow(dc, x, y, method, Columns().LastCellInColumn());
}
