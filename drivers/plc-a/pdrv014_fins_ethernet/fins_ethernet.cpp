// Omron SYSMAC CS/CJ (and, by option, CV) controllers over Ethernet with FINS: bare FINS frames
// (the 10-byte header, then the command), as FINS travels in UDP datagrams. Reads use MEMORY AREA
// READ (01 01), writes MEMORY AREA WRITE (01 02); a bit write into a word-organised area reads the
// word first and writes it back with the bit changed.
//
// A reply is complete at the length its request asks for, or at 14 bytes when its end code
// (MRES and SRES) is an error. A read passes over a few replies whose SID is not its own (late
// answers to an earlier request) before it gives up.
//
// The code view: a whole reply ends its received line before its header is checked; one cut
// short by an error end code ends none. A reply passed over for its SID ends the sent line (the
// request is not sent again), as does the error end code of the read before a bit write.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "drivers/framework/driver.h"

namespace {

constexpr int32_t kAreaSize = 5000;
constexpr int32_t kHeaderLength = 14;  // FINS header, command and end code
constexpr int32_t kBlockFrameSize = 600;
constexpr int32_t kMaxBlockValues = 256;
constexpr uint8_t kNotWritable = 0xFF;

struct Area {
    uint8_t code = kNotWritable;
    uint8_t size = 2;        // bytes per element
    uint16_t offset = 0;     // added to the element address
    bool readsWord = false;  // a bit write reads, changes and writes the word
};

// The area tables: a keyword matches the beginning of a text (letter case ignored), first in
// table order, so EM0 comes before EM and TKB before TK.
struct AreaEntry {
    const char* keyword;
    Area area;
};

constexpr AreaEntry kCsWordAreas[] = {
    {"CIO", {0xB0, 2, 0}},      {"WR", {0xB1, 2, 0}},         {"HR", {0xB2, 2, 0}},
    {"AR", {0xB3, 2, 0}},       {"TF", {0x09, 1, 0}},         {"CF", {0x09, 1, 0x8000}},
    {"TIM", {0x89, 2, 0}},      {"CNT", {0x89, 2, 0x8000}},   {"DM", {0x82, 2, 0}},
    {"EM0", {0xA0, 2, 0}},      {"EM1", {0xA1, 2, 0}},        {"EM2", {0xA2, 2, 0}},
    {"EM3", {0xA3, 2, 0}},      {"EM4", {0xA4, 2, 0}},        {"EM5", {0xA5, 2, 0}},
    {"EM6", {0xA6, 2, 0}},      {"EM7", {0xA7, 2, 0}},        {"EM8", {0xA8, 2, 0}},
    {"EM9", {0xA9, 2, 0}},      {"EMA", {0xAA, 2, 0}},        {"EMB", {0xAB, 2, 0}},
    {"EMC", {0xAC, 2, 0}},      {"EM_CURR", {0xBC, 2, 0x0F00}}, {"EM", {0x98, 2, 0}},
    {"TKB", {0x06, 1, 0}},      {"TK", {0x46, 1, 0}},         {"IR", {0xDC, 4, 0x0100}},
    {"DR", {0xBC, 2, 0x0200}},  {"CLOCK", {0x07, 1, 0}},      {"CONDITION", {0x07, 1, 0x1000}},
};
constexpr AreaEntry kCvWordAreas[] = {
    {"CIO", {0x80, 2, 0}},      {"AR", {0x80, 2, 0x0B00}},    {"TF", {0x01, 1, 0}},
    {"CF", {0x01, 1, 0x0B00}},  {"TIM", {0x81, 2, 0}},        {"CNT", {0x81, 2, 0x0B00}},
    {"DM", {0x82, 2, 0}},       {"EM0", {0x90, 2, 0}},        {"EM1", {0x91, 2, 0}},
    {"EM2", {0x92, 2, 0}},      {"EM3", {0x93, 2, 0}},        {"EM4", {0x94, 2, 0}},
    {"EM5", {0x95, 2, 0}},      {"EM6", {0x96, 2, 0}},        {"EM7", {0x97, 2, 0}},
    {"EM_CURR", {0x9C, 2, 0x0006}}, {"EM", {0x98, 2, 0}},     {"DR", {0x9C, 2, 0x0003}},
};
constexpr AreaEntry kCsBitAreas[] = {
    {"CIO", {0x30, 1, 0}},       {"WR", {0x31, 1, 0}},               {"HR", {0x32, 1, 0}},
    {"AR", {0x33, 1, 0}},        {"TIM", {0x89, 2, 0, true}},        {"CNT", {0x89, 2, 0x8000, true}},
    {"DM", {0x02, 1, 0}},        {"EM0", {0x20, 1, 0}},              {"EM1", {0x21, 1, 0}},
    {"EM2", {0x22, 1, 0}},       {"EM3", {0x23, 1, 0}},              {"EM4", {0x24, 1, 0}},
    {"EM5", {0x25, 1, 0}},       {"EM6", {0x26, 1, 0}},              {"EM7", {0x27, 1, 0}},
    {"EM8", {0x28, 1, 0}},       {"EM9", {0x29, 1, 0}},              {"EMA", {0x2A, 1, 0}},
    {"EMB", {0x2B, 1, 0}},       {"EMC", {0x2C, 1, 0}},              {"EM", {0x98, 2, 0, true}},
    {"IR", {0xDC, 4, 0x0100}},   {"DR", {0xBC, 1, 0x0200}},
};
constexpr AreaEntry kCvBitAreas[] = {
    {"CIO", {0x00, 1, 0}},             {"AR", {0x00, 1, 0x0B00}},         {"TIM", {0x81, 2, 0, true}},
    {"CNT", {0x81, 2, 0x0B00, true}},  {"DM", {0x82, 2, 0, true}},        {"EM0", {0x90, 2, 0, true}},
    {"EM1", {0x91, 2, 0, true}},       {"EM2", {0x92, 2, 0, true}},       {"EM3", {0x93, 2, 0, true}},
    {"EM4", {0x94, 2, 0, true}},       {"EM5", {0x95, 2, 0, true}},       {"EM6", {0x96, 2, 0, true}},
    {"EM7", {0x97, 2, 0, true}},       {"EM", {0x98, 2, 0, true}},        {"DR", {0x9C, 2, 0x0003, true}},
};

template <size_t N>
Area FindArea(const AreaEntry (&table)[N], const char* text, const Area& unknown) {
    for (const AreaEntry& e : table) {
        if (strncasecmp(text, e.keyword, std::strlen(e.keyword)) == 0) return e.area;
    }
    return unknown;
}

struct PortState {
    bool cvAreaSet = false;
    uint8_t sid = 0;
    uint8_t dna = 1, da1 = 1, sna = 1, sa1 = 100;
    Area area;  // of the last lookup
    int32_t heldWord = 0;
    uint8_t command[2] = {0x01, 0x01};  // MRC and SRC of the request in flight
    uint16_t sidRetries = 0;
    uint16_t sidRetryLimit = 2;
    bool roundOnWrite = false;
    int32_t blockCount = 0;
    double blockValues[kMaxBlockValues] = {};
    uint8_t blockFrame[kBlockFrameSize] = {};
    drv::ReplyBuffer<kAreaSize> reply;
};

// A reply whose end code is an error is complete at 14 bytes, whatever length was asked for.
drv::ByteVerdict EndCodeByte(const uint8_t* a, int32_t count, void*) {
    return count >= kHeaderLength && a[12] != 0 && a[13] != 0 ? drv::ByteVerdict::CompleteNow()
                                                                : drv::ByteVerdict::Next();
}
constexpr drv::FrameRule kReplyRule{.capacity = kAreaSize, .onByte = {EndCodeByte, nullptr}, .lineEnd = false};

// Seven fields: area set, DNA, DA1, SNA, SA1, SID retry limit, rounding of write values.
void ParseDriverOptions(LOCAL_PORT_STRUCT* port, PortState* st) {
    const auto text = drv::OptionText(port);
    if (text.empty()) return;
    CommaBlockString t(text.c_str());
    uint8_t v = 0;
    uint8_t* const fields[] = {nullptr, &st->dna, &st->da1, &st->sna, &st->sa1};
    const uint8_t lows[] = {0, 0, 1, 0, 1}, highs[] = {0, 127, 126, 127, 126}, defaults[] = {0, 1, 1, 1, 1};
    for (int i = 0; i < 7; ++i) {
        t.GetByte(v);
        if (i == 0) st->cvAreaSet = v == 1;
        else if (i < 5) *fields[i] = v >= lows[i] && v <= highs[i] ? v : defaults[i];
        else if (i == 5) st->sidRetryLimit = v;
        else st->roundOnWrite = v == 1;
        if (t.IsEnd()) return;
    }
}

Area LookupWordArea(PortState* st, const char* keyword, bool unknownAsDm) {
    const Area unknown{static_cast<uint8_t>(unknownAsDm ? 0x82 : kNotWritable), 2, 0};
    st->area = st->cvAreaSet ? FindArea(kCvWordAreas, keyword, unknown) : FindArea(kCsWordAreas, keyword, unknown);
    return st->area;
}

Area LookupBitArea(PortState* st, const char* keyword) {
    const Area unknown{};
    st->area = st->cvAreaSet ? FindArea(kCvBitAreas, keyword, unknown) : FindArea(kCsBitAreas, keyword, unknown);
    return st->area;
}

// The header and command of a request: SID counted on first.
void BeginFrame(drv::FrameWriter& f, PortState* st, int32_t station, uint8_t src) {
    ++st->sid;
    st->command[0] = 0x01;
    st->command[1] = src;
    f.RawByte(0x80).RawByte(0x00).RawByte(0x02).RawByte(st->dna).RawByte(st->da1).RawByte(station & 0xFF);
    f.RawByte(st->sna).RawByte(st->sa1).RawByte(0x00).RawByte(st->sid).RawByte(0x01).RawByte(src);
}

// An element address with the area's offset: the protocol's 16 bits, past which the element the
// operator named cannot be reached (it would wrap to another one).
bool ElementInRange(LOCAL_PORT_STRUCT* port, int64_t element) {
    if (element >= 0 && element <= 0xFFFF) return true;
    SetProtocolErrorText(port, "Address Range Error. Address = %lld, Need 0 ~ 65535", static_cast<long long>(element));
    return false;
}

// The read request of count elements from start: its length, or minus a refusal. expected gets
// the reply's length.
int32_t BuildReadRequest(LOCAL_PORT_STRUCT* port, PortState* st, int32_t station, const char* keyword,
                         int64_t start, int64_t count, bool asFloat, int32_t& expected) {
    const Area a = LookupWordArea(st, keyword, true);
    if (!ElementInRange(port, start)) return -PROTOCOL_BAD_ADDRESS;
    const bool pairs = a.size == 2 && asFloat;
    const int64_t elements = pairs ? 2 * count : count;
    const int64_t length = kHeaderLength + (pairs ? 4 * count : count * a.size);
    if (length > kAreaSize) return -drv::RefuseTooLong(port, "Reply Length", length, kAreaSize);
    uint16_t address = static_cast<uint16_t>(start + a.offset);
    if (a.code == 0x07 && start == 16) address = 0x2001;
    uint8_t* frame = port->requestFrame;
    drv::FrameWriter f(frame, LOCAL_PORT_REQUEST_FRAME);
    BeginFrame(f, st, station, 0x01);
    f.RawByte(a.code).Word(address).RawByte(0x00).Word(static_cast<uint32_t>(elements));
    expected = static_cast<int32_t>(length);
    return f.LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

int32_t ReportEndCode(LOCAL_PORT_STRUCT* port, const uint8_t* a) {
    static const struct {
        uint8_t code;
        const char* name;
    } kCodes[] = {{0x01, "Local Node Error"},        {0x02, "Destination Node Error"},
                  {0x03, "Controller Error"},        {0x04, "Service Unexpected"},
                  {0x05, "Routing Table Error"},     {0x10, "Command Format Error"},
                  {0x11, "Parameter Error"},         {0x20, "Read Not Possible"},
                  {0x21, "Write Not Possible"},      {0x22, "Not Executable Current Mode"},
                  {0x23, "No Such Device"},          {0x24, "Cannot Start/Stop"},
                  {0x25, "Unit Error"},              {0x26, "Command Error"},
                  {0x30, "Access Error"},            {0x40, "Abort"}};
    const char* name = "New(Unknown) Error";
    for (const auto& c : kCodes) {
        if (c.code == (a[12] & 0x7F)) name = c.name;
    }
    SetProtocolErrorText(port, "%s. Main Error = %02X, Sub Error = %02X", name, a[12], a[13]);
    return PROTOCOL_REPLY_REJECTED;
}

bool IsEndCodeError(const uint8_t* a, int32_t count) { return count >= kHeaderLength && a[12] != 0 && a[13] != 0; }

// The header checks of a complete reply, in order; the expected value is printed first.
int32_t CheckReplyHeader(LOCAL_PORT_STRUCT* port, const PortState* st, const uint8_t* a, int32_t station) {
    if ((a[0] & 0x40) == 0) {
        SetProtocolErrorText(port, "Responce Error. Received Response Code = %02X", a[0]);
        return PROTOCOL_REPLY_REJECTED;
    }
    static const struct {
        int offset;
        const char* text;
    } kNodes[] = {{3, "Return PC Network No Error. Need Node = %02X, Received Node = %02X"},
                  {4, "Return PC Node No Error. Need Node = %02X, Received Node = %02X"},
                  {6, "Ethernet Network No Error. Need Node = %02X, Received Node = %02X"},
                  {7, "PLC Node No Error. Need Node = %02X, Received Node = %02X"},
                  {8, "PLC Unit No Error. Need Node = %02X, Received Node = %02X"}};
    const uint8_t need[] = {st->sna, st->sa1, st->dna, st->da1, static_cast<uint8_t>(station & 0xFF)};
    for (int i = 0; i < 5; ++i) {
        if (a[kNodes[i].offset] != need[i]) {
            SetProtocolErrorText(port, kNodes[i].text, need[i], a[kNodes[i].offset]);
            return PROTOCOL_REPLY_REJECTED;
        }
    }
    if (a[9] != st->sid) {
        SetProtocolErrorText(port, "Communication Tns Error. Need Tns = %02X, Received Tns = %02X", st->sid, a[9]);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (a[10] != st->command[0] || a[11] != st->command[1]) {
        SetProtocolErrorText(port, "FINS Command Error. Need Command = %02X%02X, Received Command = %02X%02X",
                             st->command[0], st->command[1], a[10], a[11]);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

// The end code, then the header of a complete reply. A reply whose SID is not the request's is
// passed over while the retries last: reads give up past the limit, the read before a bit write
// on reaching it (and its error end code ends the sent line).
int32_t TakeReply(LOCAL_PORT_STRUCT* port, PortState* st, const uint8_t* a, int32_t count, int32_t station,
                  bool beforeBitWrite) {
    if (IsEndCodeError(a, count)) {
        if (beforeBitWrite) CallDisplaySendCodeNextLine(port->portNumber);
        return ReportEndCode(port, a);
    }
    CallDisplayRecvCodeNextLine(port->portNumber);
    const int32_t r = CheckReplyHeader(port, st, a, station);
    if (r == PROTOCOL_OK) return drv::kFrameComplete;
    if (r != PROTOCOL_DRIVER_ERROR) return r;
    CallDisplaySendCodeNextLine(port->portNumber);
    ++st->sidRetries;
    const bool again = beforeBitWrite ? st->sidRetries < st->sidRetryLimit : st->sidRetries <= st->sidRetryLimit;
    if (!again) return r;
    ClearProtocolErrorText(port);
    return drv::kDropFrame;
}

void StoreReadValues(LOCAL_PORT_STRUCT* port, const PortState* st, const SCAN_METHOD_STRUCT* m) {
    const uint8_t* data = st->reply.bytes + kHeaderLength;
    const int32_t bytes = st->reply.count - kHeaderLength;
    const bool asFloat = m->extraParam[0] == 1;
    const int32_t width = st->area.size == 1 ? 1 : (asFloat || st->area.size == 4 ? 4 : 2);
    for (int32_t i = 0; i < bytes / width; ++i) {
        const uint8_t* p = data + i * width;
        const int32_t cell = static_cast<uint16_t>(m->bufferAddress + i);
        if (width != 1 && asFloat) PokeValueFromDouble(port, m, cell, drv::GetFloat(p, drv::ByteOrder::BigEndian));
        else if (width == 1) PokeValueFromInt64(port, m, cell, p[0]);
        else if (width == 2) PokeValueFromInt64(port, m, cell, drv::GetBigEndianWord(p));
        else PokeValueFromInt64(port, m, cell, drv::GetBigEndianDword(p));
    }
}

// A write value as an integer: rounded to the nearest (halves to even, as the C library prints
// them) with the rounding option, else truncated toward zero.
int64_t WriteInteger(const PortState* st, double value) {
    return drv::TruncToInt64(st->roundOnWrite ? std::nearbyint(value) : value);
}

// One value as an element of the area carries it: a byte, a word, a double word, or with the
// float switch the IEEE single of the value.
void PutElement(drv::FrameWriter& f, const PortState* st, const Area& a, double value, bool asFloat) {
    if (a.size == 1) f.RawByte(static_cast<uint8_t>(WriteInteger(st, value)));
    else if (asFloat) f.Float(static_cast<float>(value));
    else if (a.size == 2) f.Word(static_cast<uint16_t>(WriteInteger(st, value)));
    else f.Dword(static_cast<uint32_t>(WriteInteger(st, value)));
}

// Sends the frame and waits for its reply within the call; the end code, then the header.
int32_t Transact(LOCAL_PORT_STRUCT* port, PortState* st, const uint8_t* frame, int32_t length, int32_t station) {
    if (length < 0) return -length;
    st->sidRetries = 0;
    const int32_t r = drv::Exchange(port, frame, length, kReplyRule, st->reply.State(),
                                    {.clearInputFirst = true, .minLength = kHeaderLength});
    if (r != drv::kFrameComplete) return r;
    if (IsEndCodeError(st->reply.bytes, st->reply.count)) return ReportEndCode(port, st->reply.bytes);
    CallDisplayRecvCodeNextLine(port->portNumber);
    return CheckReplyHeader(port, st, st->reply.bytes, station);
}

// One element (word mode) or one bit (bit mode, a bit-organised area) at wordAddress.
int32_t BuildWriteRequest(LOCAL_PORT_STRUCT* port, PortState* st, int32_t station, int64_t wordAddress, int32_t bit,
                          double value, const char* keyword, bool asFloat, bool wordMode) {
    const Area a = wordMode ? LookupWordArea(st, keyword, false) : LookupBitArea(st, keyword);
    if (!ElementInRange(port, wordAddress)) return -PROTOCOL_BAD_ADDRESS;
    const bool pairs = wordMode && asFloat && a.size != 1;
    // Bytes, words and double words take the value's integer, which a NaN or an infinity has not.
    if (!pairs && !std::isfinite(value)) return -drv::RefuseNonFiniteValue(port, value);
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    BeginFrame(f, st, station, 0x02);
    f.RawByte(a.code).Word(static_cast<uint16_t>(wordAddress + a.offset)).RawByte(bit & 0x0F);
    f.Word(a.size == 2 && pairs ? 2 : 1);
    PutElement(f, st, a, value, pairs);
    return f.LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

// The element before a bit write into a word area, read into heldWord.
int32_t ReadHeldWord(LOCAL_PORT_STRUCT* port, PortState* st, int32_t station, const char* keyword,
                     int32_t wordAddress) {
    int32_t expected = 0;
    const int32_t length = BuildReadRequest(port, st, station, keyword, wordAddress, 1, false, expected);
    if (length < 0) return -length;
    st->sidRetries = 0;
    // The read before a bit write waits for a further reply within its one time-out.
    int32_t r = drv::ExchangeUntil(port, port->requestFrame, length, kReplyRule, st->reply.State(),
                                   {.clearInputFirst = true, .minLength = expected, .timeoutSec = port->readTimeoutSec},
                                   drv::AfterDroppedFrame::KeepDeadline,
                                   [&](const uint8_t* a, int32_t count) {
                                       return TakeReply(port, st, a, count, station, true);
                                   });
    if (r != drv::kFrameComplete) return r;
    const uint8_t* data = st->reply.bytes + kHeaderLength;
    const int32_t size = st->area.size;
    st->heldWord = size == 1 ? data[0]
                             : static_cast<int32_t>(size == 4 ? drv::GetBigEndianDword(data) : drv::GetBigEndianWord(data));
    return PROTOCOL_OK;
}

int32_t RefuseNotWritable(LOCAL_PORT_STRUCT* port) {
    SetProtocolErrorMessage(port,
                            "Write Device error.\n Writeable Device(CS/CJ CPU) = CIO, WR, HR, AR, TIM, CNT, DM, EM0 ~ "
                            "EMC, EM, IR, DR Etc.");
    return PROTOCOL_DRIVER_ERROR;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, PortState* st, int32_t station, int32_t word, int32_t bit,
                         double value, const char* keyword, uint16_t extra2, bool wordMode) {
    const Area a = LookupBitArea(st, keyword);
    if (a.code == kNotWritable) return RefuseNotWritable(port);
    if (wordMode) {
        return Transact(port, st, port->requestFrame,
                        BuildWriteRequest(port, st, station, word, 0, value, keyword, extra2 == 1, true), station);
    }
    if (a.size == 4) {
        SetProtocolErrorMessage(port, "IR Device is not Writeable to Bit Type. (4 Byte Data Area)");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (!a.readsWord) {
        return Transact(port, st, port->requestFrame,
                        BuildWriteRequest(port, st, station, word, bit, value, keyword, false, false), station);
    }
    const int32_t r = ReadHeldWord(port, st, station, keyword, word);
    if (r != PROTOCOL_OK) return r;
    if (value == 0) st->heldWord &= ~(1 << bit);
    else st->heldWord |= 1 << bit;
    // The word goes back as the one element it was read as: the float switch is not applied to it,
    // which would send the word's value as a float over two words and overwrite the next one.
    return Transact(port, st, port->requestFrame,
                    BuildWriteRequest(port, st, station, word, 0, st->heldWord, keyword, false, true), station);
}

// The values of a block by its element type, at most 256; false for strings, unknown types and a
// block too small for one value.
bool ConvertBlockValues(PortState* st, const uint8_t* block, int32_t size, uint8_t type) {
    int32_t width = 0;
    switch (type) {
        case BLOCK_WRITE_BYTE: width = 1; break;
        case BLOCK_WRITE_USHORT: width = 2; break;
        case BLOCK_WRITE_UINT:
        case BLOCK_WRITE_ULONG:
        case BLOCK_WRITE_FLOAT: width = 4; break;
        case BLOCK_WRITE_DOUBLE: width = 8; break;
        default: return false;
    }
    int32_t count = size / width;
    if (count < 1 || !block) return false;
    if (count > kMaxBlockValues) count = kMaxBlockValues;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* p = block + i * width;
        switch (type) {
            case BLOCK_WRITE_BYTE: st->blockValues[i] = p[0]; break;
            case BLOCK_WRITE_USHORT: st->blockValues[i] = drv::GetLittleEndianWord(p); break;
            case BLOCK_WRITE_FLOAT: st->blockValues[i] = drv::GetFloat(p, drv::ByteOrder::LittleEndian); break;
            case BLOCK_WRITE_DOUBLE: st->blockValues[i] = drv::GetDouble(p, drv::ByteOrder::LittleEndian); break;
            default: st->blockValues[i] = drv::GetLittleEndianDword(p); break;
        }
    }
    st->blockCount = count;
    return true;
}

int32_t BuildBlockWriteRequest(LOCAL_PORT_STRUCT* port, PortState* st, int32_t station, int32_t address,
                               const char* keyword, uint16_t extra2) {
    const Area a = LookupWordArea(st, keyword, false);
    if (!ElementInRange(port, address)) return -PROTOCOL_BAD_ADDRESS;
    const bool pairs = a.size != 1 && extra2 == 1;
    if ((a.size == 4 || pairs) && st->blockCount > 128) st->blockCount = 128;
    for (int32_t i = 0; !pairs && i < st->blockCount; ++i) {
        if (!std::isfinite(st->blockValues[i])) return -drv::RefuseNonFiniteValue(port, st->blockValues[i]);
    }
    drv::FrameWriter f(st->blockFrame, kBlockFrameSize);
    BeginFrame(f, st, station, 0x02);
    f.RawByte(a.code).Word(static_cast<uint16_t>(address + a.offset)).RawByte(0x00);
    f.Word(static_cast<uint32_t>(a.size == 2 && pairs ? 2 * st->blockCount : st->blockCount));
    for (int32_t i = 0; i < st->blockCount; ++i) PutElement(f, st, a, st->blockValues[i], pairs);
    return f.LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "OMRON SYSMAC Ethernet"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    ParseDriverOptions(port, st);
    return 1;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y,
                          "Unit ID, Device, Read Start Addr, Save Addr, Read Size, Is Float (OMRON SYSMAC CS/CJ Series "
                          "Ethernet)");
}

// The usual one-line row and the float switch at 47 units.
void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* m) {
    if (!m) return;
    drv::DrawOneLineRow(dc, x, y, m, {{0, 8, 18, 30, 40}});
    char isFloat[16];
    std::snprintf(isFloat, sizeof isFloat, "%3d", static_cast<int>(m->extraParam[0]));
    drv::TextOutString(dc, x + 47 * drv::CharacterUnit(dc), y, isFloat);
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    if (!port->readPending) {
        int32_t expected = 0;
        const int32_t length = BuildReadRequest(port, st, m->station, drv::TypeText(m).c_str(), m->startAddress,
                                                m->readSize,
                                                m->extraParam[0] == 1, expected);
        if (length < 0) return -length;
        st->sidRetries = 0;
        return drv::StartRead(port, port->requestFrame, length, st->reply.State(), expected, true);
    }
    const int32_t expected = st->reply.expected;
    // A reply with another SID gives the read its full time again.
    int32_t r = drv::CollectReplyUntil(port, kReplyRule, st->reply.State(), expected,
                                       drv::AfterDroppedFrame::RestartTimer,
                                       [&](const uint8_t* a, int32_t count) {
                                           return TakeReply(port, st, a, count, m->station, false);
                                       });
    if (r != drv::kFrameComplete) return r;
    StoreReadValues(port, st, m);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    int32_t word = 0, bit = 0;
    if (!drv::SplitBitAddress(static_cast<uint32_t>(address), word, bit)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    return WriteTransaction(port, st, station, word, bit, value, extra1 ? extra1 : "", extra2, false);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    int32_t word = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), word)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    return WriteTransaction(port, st, station, word, 0, value, extra1 ? extra1 : "", extra2, true);
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* keyword = extra1 ? extra1 : "";
    if (LookupBitArea(st, keyword).code == kNotWritable) return RefuseNotWritable(port);
    st->blockCount = 1;
    if (!ConvertBlockValues(st, static_cast<const uint8_t*>(block), count, blockType)) {
        return WriteBlockProperTypeError(port, station, address, block, count, blockType);
    }
    return Transact(port, st, st->blockFrame, BuildBlockWriteRequest(port, st, station, address, keyword, extra2),
                    station);
}
