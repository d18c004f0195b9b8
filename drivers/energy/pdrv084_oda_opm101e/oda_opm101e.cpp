// ODA OPM 101E DC power supply: one-character commands addressed to a station.
//
//   request  'O' 'D' 'A' station n command data(n) 0A        (n = 0, 1 or 2)
//   answer   m command data(m) 0A
//
// An answer is complete when at least m + 3 bytes are in and the last one is 0Ah, so a data byte
// 0Ah does not end it early. Its command byte must echo the request's; another answer is dropped
// and the wait goes on. A read method reads the command its type text's first character names; a
// write sends the command the first character of its extra text names, with 0, 1 or 2 data bytes
// from the written value. Both are compared case-sensitively.
#include <cmath>
#include <cstring>

#include "drivers/energy/common/command_captions.h"
#include "drivers/energy/common/option_flag.h"
#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kLineFeed = 0x0A;

// Where the values of an answer lie and how they read (positions from the answer's byte 0).
enum class Field : uint8_t { Byte, Word, Scaled, Value24 };
struct FieldAt {
    Field field;
    uint8_t position;
};

int FieldWidth(Field f) {
    switch (f) {
        case Field::Byte: return 1;
        case Field::Word: return 2;
        case Field::Scaled: return 4;
        case Field::Value24: return 3;
    }
    return 1;
}

struct Layout {
    FieldAt fields[5];
    int count;
};

constexpr Layout kStatus{{{Field::Word, 2}, {Field::Scaled, 4}, {Field::Word, 8}, {Field::Scaled, 10}}, 4};
constexpr Layout kSetting{{{Field::Scaled, 2}, {Field::Byte, 4}}, 2};
constexpr Layout kOneByte{{{Field::Byte, 2}}, 1};
constexpr Layout kOneWord{{{Field::Word, 2}}, 1};
constexpr Layout kMemory{{{Field::Scaled, 2}, {Field::Scaled, 4}, {Field::Byte, 6}, {Field::Byte, 7}, {Field::Byte, 8}}, 5};
constexpr Layout kValue24{{{Field::Value24, 2}}, 1};
constexpr Layout kNothing{{}, 0};

// A command as it goes on the wire and what its answer carries.
struct Command {
    int32_t kind = 0;         // the device's command number, kept for the answer's store
    char character = 'B';     // sent
    int dataBytes = 0;        // 0, 1 or 2
    bool fixedData02 = false; // reads of G, H, O, P carry the data byte 02h
    bool flagByte = false;    // one byte: 1 when the low 16 bits of the value are 1, else 0
    const Layout* layout = &kNothing;
};

struct ReadEntry {
    char character;
    int32_t kind;
    const Layout* layout;
    bool data02;
};
constexpr ReadEntry kReads[] = {
    {'B', 0, &kStatus, false},  {'C', 1, &kSetting, false}, {'E', 2, &kOneByte, false},
    {'F', 3, &kOneByte, false}, {'I', 6, &kOneByte, false}, {'J', 7, &kOneByte, false},
    {'G', 4, &kOneByte, true},  {'H', 5, &kOneByte, true},  {'O', 10, &kOneByte, true},
    {'P', 11, &kOneByte, true}, {'M', 8, &kOneWord, false}, {'N', 9, &kOneWord, false},
    {'T', 12, &kOneWord, false}, {'U', 13, &kOneWord, false}, {'X', 14, &kOneWord, false},
    {'Y', 15, &kOneWord, false}, {'a', 16, &kMemory, false}, {'9', 17, &kOneWord, false},
    {'0', 18, &kOneWord, false}, {'!', 19, &kOneWord, false}, {'@', 20, &kOneWord, false},
};

// Any other first character is sent as it is and its answer read as the status (kind 0); an
// empty type text asks B.
Command ParseReadCommand(const char* typeText) {
    Command c;
    c.character = typeText[0] ? typeText[0] : 'B';
    c.layout = &kStatus;
    for (const ReadEntry& e : kReads) {
        if (e.character != c.character) continue;
        c.kind = e.kind;
        c.layout = e.layout;
        c.fixedData02 = e.data02;
        c.dataBytes = e.data02 ? 1 : 0;
    }
    return c;
}

struct WriteEntry {
    char character;
    int32_t kind;
    char sent;  // D sends C
    int dataBytes;
    bool flagByte;
};
constexpr int32_t kUnknownWrite = 45;
constexpr WriteEntry kWrites[] = {
    {'D', 21, 'C', 0, false}, {'G', 4, 'G', 1, true},   {'H', 5, 'H', 1, true},   {'O', 10, 'O', 1, true},
    {'P', 11, 'P', 1, true},  {'K', 22, 'K', 2, false}, {'L', 23, 'L', 2, false}, {'V', 27, 'V', 2, false},
    {'W', 28, 'W', 2, false}, {'Q', 24, 'Q', 0, false}, {'R', 25, 'R', 0, false}, {'S', 26, 'S', 1, false},
    {'Z', 29, 'Z', 1, false}, {'1', 30, '1', 0, false}, {'3', 32, '3', 0, false}, {'5', 34, '5', 0, false},
    {'7', 36, '7', 0, false}, {'2', 31, '2', 2, false}, {'4', 33, '4', 2, false}, {'6', 35, '6', 2, false},
    {'8', 37, '8', 2, false}, {'#', 38, '#', 1, true},  {'$', 39, '$', 1, true},  {'%', 40, '%', 0, false},
    {'^', 41, '^', 0, false}, {'&', 42, '&', 0, false}, {'*', 43, '*', 0, false}, {'(', 44, '(', 0, false},
};

Command ParseWriteCommand(const char* extra1) {
    Command c;
    c.kind = kUnknownWrite;
    for (const WriteEntry& e : kWrites) {
        if (e.character != extra1[0]) continue;
        c.kind = e.kind;
        c.character = e.sent;
        c.dataBytes = e.dataBytes;
        c.flagByte = e.flagByte;
    }
    return c;
}

// The set-and-read commands 2, 4, 6 and 8 answer with a 24-bit value.
bool WriteReturnsValue(int32_t kind) { return kind == 31 || kind == 33 || kind == 35 || kind == 37; }

struct PortState {
    int32_t commandKind = 0;
    const Layout* answerLayout = &kNothing;
    char sentCharacter = 0;
    bool awaitWriteReply = false;
};

// Complete at the first 0Ah once m + 3 bytes are in.
int32_t AnswerLength(const uint8_t* a, int32_t count, void*) {
    const int32_t total = a[0] + 3;
    return count >= total && a[count - 1] == kLineFeed ? count : -1;
}
constexpr drv::FrameRule kAnswerRule{.end = drv::EndRule::LengthFrom(1, AnswerLength)};
constexpr drv::FrameRule kLineFeedRule{.end = drv::EndRule::Terminator(kLineFeed)};

// The station byte is the station's low 8 bits (300 goes as 2Ch), for reads and writes alike; the
// answer carries no station.
int32_t BuildRequest(uint8_t* frame, int32_t room, uint8_t station, const Command& c, uint32_t v) {
    drv::FrameWriter f(frame, room);
    f.Text("ODA").RawByte(station).Byte(static_cast<uint32_t>(c.dataBytes)).RawByte(static_cast<uint8_t>(c.character));
    if (c.fixedData02) {
        f.RawByte(0x02);
    } else if (c.dataBytes == 1) {
        f.RawByte(c.flagByte ? ((v & 0xFFFF) == 1 ? 1 : 0) : static_cast<uint8_t>(v));
    } else if (c.dataBytes == 2) {
        f.Word(v & 0xFFFF);
    }
    return f.RawByte(kLineFeed).LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

void Remember(PortState& st, const Command& c, const Layout* layout) {
    st.commandKind = c.kind;
    st.sentCharacter = c.character;
    st.answerLayout = layout;
}

// The bytes the layout's fields reach, plus the closing 0Ah.
int32_t NeededLength(const Layout& layout) {
    int32_t end = 0;
    for (int i = 0; i < layout.count; ++i) {
        const int32_t e = layout.fields[i].position + FieldWidth(layout.fields[i].field);
        if (e > end) end = e;
    }
    return end + 1;
}

// Mantissa in the first two bytes, a power of ten down in the fourth (at most 4); the third is
// not part of it.
double GetDecimalScaledValue(const uint8_t* p) {
    static const double kDown[] = {1, 10, 100, 1000, 10000};
    return drv::GetBigEndianWord(p) / kDown[p[3] > 4 ? 4 : p[3]];
}

double FieldValue(const uint8_t* a, const FieldAt& f) {
    const uint8_t* p = a + f.position;
    switch (f.field) {
        case Field::Byte: return p[0];
        case Field::Word: return drv::GetBigEndianWord(p);
        case Field::Scaled: return GetDecimalScaledValue(p);
        case Field::Value24: return drv::GetBigEndianWord(p) * 256.0 + p[2];
    }
    return 0;
}

// An answer shorter than 4 bytes carries nothing to store. A longer one must reach every field
// its command carries: the fields lie at fixed positions, and one past the answer's bytes would
// be stale bytes of an earlier answer.
int32_t StoreReplyValues(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* a, int32_t n, int32_t cell) {
    if (n < 4) return PROTOCOL_OK;
    const Layout& layout = *st.answerLayout;
    const int32_t needed = NeededLength(layout);
    if (n < needed) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Recv Size = %d, Need Size >= %d", n, needed);
        return PROTOCOL_REPLY_REJECTED;
    }
    for (int i = 0; i < layout.count; ++i) PokeWordDwordFloatFromDouble(port, cell + i, FieldValue(a, layout.fields[i]));
    return PROTOCOL_OK;
}

// The answer of another command is dropped; the wait starts again with a full time-out.
int32_t TakeEcho(const PortState& st, const uint8_t* a) {
    return a[1] == static_cast<uint8_t>(st.sentCharacter) ? drv::kFrameComplete : drv::kDropFrame;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const Command c = ParseWriteCommand(extra1 ? extra1 : "");
    if (c.kind == kUnknownWrite) {
        SetProtocolErrorText(port, "Write Command Input Error. Command = C, G, H, k, L, O, P, Q, R, S, Y, W, 1 ~ 8, "
                                   "#, $, %%, ^, &, *, (");
        return PROTOCOL_REPLY_REJECTED;
    }
    if ((c.kind == 26 || c.kind == 29) && !(value >= 0 && value <= 9)) {
        SetProtocolErrorText(port, "Setting Room Number Range Error. Room Number(Value) = 0 ~ 9");
        return PROTOCOL_REPLY_REJECTED;
    }
    // A two-byte datum is the value's low 16 bits, which NaN and the infinities have not; a flag
    // byte only asks whether the value is 1.
    if (c.dataBytes == 2 && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    const bool returnsValue = WriteReturnsValue(c.kind);
    // The value comes back into the cell the write tag's digits name in decimal; a tag whose
    // digits hold A-F, or name a cell past 65535, names no such cell and is refused unsent.
    int32_t cell = 0;
    if (returnsValue && (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), cell) || cell > 0xFFFF)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }

    const int32_t length = BuildRequest(port->requestFrame, LOCAL_PORT_REQUEST_FRAME, static_cast<uint8_t>(station), c,
                                        drv::WrapToU32(value));
    Remember(*st, c, returnsValue ? &kValue24 : &kNothing);
    const drv::ReplyState reply = drv::PortReply(port);
    if (!returnsValue) {
        if (!st->awaitWriteReply) {
            drv::SendFrame(port, port->requestFrame, length, true);
            return PROTOCOL_OK;
        }
        int32_t r = drv::Exchange(port, port->requestFrame, length, kLineFeedRule, reply, {.clearInputFirst = true});
        return r == drv::kFrameComplete ? PROTOCOL_OK : r;
    }
    int32_t r = drv::ExchangeUntil(port, port->requestFrame, length, kAnswerRule, reply, {.clearInputFirst = true},
                                   drv::AfterDroppedFrame::RestartTimer,
                                   [&](const uint8_t* a, int32_t) { return TakeEcho(*st, a); });
    if (r != drv::kFrameComplete) return r;
    return StoreReplyValues(port, *st, reply.area, *reply.count, cell);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "ODA DC-Power Supply OPM 101E"); }

// Option text: 1 makes a write of a command without a value wait for the device's 0Ah.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    st->awaitWriteReply = energy::FirstOptionField(port, 0) == 1;
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!st || !method) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        const Command c = ParseReadCommand(drv::TypeText(method).c_str());
        const int32_t length = BuildRequest(port->requestFrame, LOCAL_PORT_REQUEST_FRAME,
                                            static_cast<uint8_t>(method->station), c, 0);
        Remember(*st, c, c.layout);
        return drv::StartRead(port, port->requestFrame, length, reply, 1, true);
    }
    int32_t r = drv::CollectReplyUntil(port, kAnswerRule, reply, 1, drv::AfterDroppedFrame::RestartTimer, [&](const uint8_t* a, int32_t) { return TakeEcho(*st, a); });
    if (r != drv::kFrameComplete) return r;
    return StoreReplyValues(port, *st, reply.area, *reply.count, method->bufferAddress);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    return WriteTransaction(port, station, address, static_cast<double>(value), extra1);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    return WriteTransaction(port, station, address, value, extra1);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    energy::DrawCommandCaptions(dc, x, y, "read Size(ODA DC-Power Supply OPM 101E)", drv::ColumnLayout::OldFrameworkRow());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::OldFrameworkRow());
}
