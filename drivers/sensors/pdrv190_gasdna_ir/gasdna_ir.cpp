// GasDna IR-series gas detectors, one item per request:
//
//   read     STX s1 s2 "R" item ETX bcc                 s1 s2: the station's nibbles + 30h
//   answer   STX s1 s2 D2h item v1 v2 v3 v4 ETX bcc     v: a 16-bit value, nibbles + 30h
//   write    STX s1 s2 "W" item v1 v2 v3 v4 ETX bcc     answered by ACK
//
// bcc is the XOR of the bytes before it, with 80h added when it falls below 20h so that it never
// looks like a control character. Answers of another station or item are passed over while the
// read's time-out runs.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "drivers/process/common/driver_checks.h"
#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kReadMark = 'R' + 0x80;
constexpr int32_t kEndTestFrom = 6;
constexpr int32_t kValueAnswerLength = 11;  // STX, station, mark, item, four value characters, ETX, bcc

enum class Range : uint8_t { None, Whole, Hundredths, Tenths };

struct Item {
    const char* keyword;
    char code;
    double readScale;
    Range write;
};

// Keywords are tried before the one-character codes, so "ARM1" is not read as code "A".
constexpr Item kItems[] = {
    {"TEMP", '0', 10, Range::None},      {"ATEMP", '1', 10, Range::None},   {"RADI", '2', 100, Range::Hundredths},
    {"LASE", '3', 1, Range::Whole},      {"LOW", '4', 10, Range::Tenths},   {"HIGH", '5', 10, Range::Tenths},
    {"ATYPE", '6', 1, Range::Whole},     {"ARM1", '7', 10, Range::Tenths},  {"ARM2", '8', 10, Range::Tenths},
    {"DARM", '9', 1, Range::Whole},      {"RARM", 'A', 1, Range::Whole},    {"CORR", 'B', 10, Range::Tenths},
    {"STNO", 'C', 1, Range::Whole},      {"BAUD", 'D', 1, Range::Whole},    {"TRADI", 'E', 1, Range::Whole},
};

const Item* FindItem(const char* text) {
    if (!text) return nullptr;
    for (const Item& item : kItems)
        if (strncasecmp(text, item.keyword, std::strlen(item.keyword)) == 0) return &item;
    for (const Item& item : kItems)
        if (std::toupper(static_cast<unsigned char>(text[0])) == item.code) return &item;
    return nullptr;
}

const Item* ItemOfCode(char code) {
    for (const Item& item : kItems)
        if (item.code == code) return &item;
    return nullptr;
}

struct PortState {
    char item = '0';
};

uint8_t BlockCheck(const uint8_t* a, int32_t n) {
    uint8_t x = 0;
    for (int32_t i = 0; i < n && i < 256; ++i) x ^= a[i];
    return x < 0x20 ? static_cast<uint8_t>(x + 0x80) : x;
}

void StationCharacters(int32_t station, uint8_t* out) {
    const auto s = static_cast<uint8_t>(station);
    out[0] = static_cast<uint8_t>(0x30 + (s >> 4));
    out[1] = static_cast<uint8_t>(0x30 + (s & 0x0F));
}

int32_t BuildRequest(uint8_t* f, int32_t station, char mark, char item, const uint16_t* value) {
    int32_t n = 0;
    f[n++] = kStx;
    StationCharacters(station, f + n);
    n += 2;
    f[n++] = static_cast<uint8_t>(mark);
    f[n++] = static_cast<uint8_t>(item);
    if (value) {
        for (int shift = 12; shift >= 0; shift -= 4) f[n++] = static_cast<uint8_t>(0x30 + ((*value >> shift) & 0x0F));
    }
    f[n++] = kEtx;
    f[n] = BlockCheck(f, n);
    return n + 1;
}

// A value character outside 30h..3Fh makes the whole value 0.
int16_t ValueAt(const uint8_t* v) {
    uint16_t value = 0;
    for (int i = 0; i < 4; ++i) {
        if (v[i] < 0x30 || v[i] > 0x3F) return 0;
        value = static_cast<uint16_t>((value << 4) | (v[i] - 0x30));
    }
    return static_cast<int16_t>(value);
}

constexpr drv::FrameRule kAnswer{.start = drv::StartFilter::Byte(kStx),
                                 .end = drv::EndRule::TerminatorPlusCheck(kEtx, 1)};
constexpr drv::FrameRule kAcknowledge{.end = drv::EndRule::Terminator(kAck)};

int32_t CheckAnswer(LOCAL_PORT_STRUCT* port, const uint8_t* a, int32_t n, int32_t station, char item) {
    if (n <= 5) {
        SetProtocolErrorText(port, "Received size too short. Needed size >= 7, Received size = %d.", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    uint8_t s[2];
    StationCharacters(station, s);
    if (std::toupper(a[1]) != std::toupper(s[0]) || std::toupper(a[2]) != std::toupper(s[1]) || a[3] != kReadMark ||
        a[4] != static_cast<uint8_t>(item))
        return drv::kDropFrame;
    const uint8_t computed = BlockCheck(a, n - 1);
    if (computed != a[n - 1]) {
        SetProtocolErrorText(port, "Received bcc code Error. Needed Bcc = %02Xh, Received Bcc = %02Xh", computed,
                             a[n - 1]);
        return PROTOCOL_REPLY_REJECTED;
    }
    // The value's four characters must be there: a shorter answer would be read into its ETX and
    // beyond the bytes received.
    if (n < kValueAnswerLength) {
        SetProtocolErrorText(port, "Received size too short. Needed size >= %d, Received size = %d.",
                             kValueAnswerLength, n);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

// The whole number a product stands for when it lies within its rounding error of it.
double WholeIfNear(double x) {
    const double whole = std::nearbyint(x);
    return std::fabs(x - whole) <= 1e-9 * std::max(1.0, std::fabs(x)) ? whole : x;
}

int32_t RefuseRange(LOCAL_PORT_STRUCT* port) {
    SetProtocolErrorText(port, "Write value setting range error. Please input correct setting range.");
    return PROTOCOL_DRIVER_ERROR;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, double v, const char* extra1) {
    if (!DriverStateOf<PortState>(port)) return PROTOCOL_BAD_COMMAND;
    const Item* item = FindItem(extra1);
    if (!item || item->write == Range::None) {
        SetProtocolErrorText(port, "Write command setting error. \nWrite command = RADI, LASE, LOW, HIGH, ATYPE, ARM1, "
                                   "ARM2, DARM, RARM, CORR, STNO, BAUD, TRADI.");
        return PROTOCOL_DRIVER_ERROR;
    }
    // The wire value is the scaled value truncated toward zero, negative tenths as the two's
    // complement of (v + 65536) x 10. A product whose binary form falls a hair off the whole
    // number it stands for (a decimal step times 10 or 100) is taken as that number first, so a
    // step the operator typed is never cut to the one below it; the range is tested on it too.
    int64_t wire = 0;
    if (item->write == Range::Whole) {
        if (!(v >= 0 && v < 32768)) return RefuseRange(port);
        wire = static_cast<int64_t>(v);
    } else if (item->write == Range::Hundredths) {
        const double scaled = WholeIfNear(v * 100);
        if (!(scaled >= 0 && scaled < 32768)) return RefuseRange(port);
        wire = static_cast<int64_t>(scaled);
    } else {
        const double scaled = WholeIfNear(v * 10);
        if (!(scaled > -32768 && scaled < 32768)) return RefuseRange(port);
        wire = static_cast<int64_t>(WholeIfNear((v < 0 ? v + 65536 : v) * 10));
    }
    const auto value = static_cast<uint16_t>(wire & 0xFFFF);
    uint8_t frame[16];
    const int32_t n = BuildRequest(frame, station, 'W', item->code, &value);
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::Exchange(port, frame, n, kAcknowledge, reply, {.clearInputFirst = true, .minLength = 1});
    return r == drv::kFrameComplete ? PROTOCOL_OK : r;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "GasDna IR-Series"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        const Item* item = FindItem(drv::TypeText(m).c_str());
        st->item = item ? item->code : '0';
        const int32_t n = BuildRequest(port->requestFrame, m->station, 'R', st->item, nullptr);
        return drv::StartRead(port, port->requestFrame, n, reply, kEndTestFrom, true);
    }
    const int32_t r = drv::CollectReplyUntil(port, kAnswer, reply, kEndTestFrom, drv::AfterDroppedFrame::KeepDeadline, [&](const uint8_t* a, int32_t n) {
        return CheckAnswer(port, a, n, m->station, st->item);
    });
    if (r != PROTOCOL_OK) return r;
    const Item* item = ItemOfCode(st->item);
    const double scale = item ? item->readScale : 1;
    PokeWordDwordFloatDoubleFromDouble(port, m->bufferAddress, ValueAt(reply.area + 5) / scale);
    return PROTOCOL_OK;
}

// A bit write sets its item to 0 or 1.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, uint16_t value, const char* extra1, uint16_t,
                       const char*) {
    return WriteTransaction(port, station, value != 0 ? 1.0 : 0.0, extra1);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, double value, const char* extra1, uint16_t,
                        const char*) {
    return WriteTransaction(port, station, value, extra1);
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char* addressHex) {
    return WriteBlockProperTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Command,", "Start Address,", "Buf address,",
                                            "Read Size(Gasdna IR-Series)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(12, 15, 12, 12, 50));
}
