// SATEC RPT091 power meters: the read methods in either framing (see satec_link.h) and the
// plug-in's hooks. The write commands are in satec_writes.cpp.
#include <cstdio>
#include <cstring>

#include "common/hex_text.h"
#include "common/text_number.h"
#include "drivers/modbus/common/modbus_crc.h"
#include "satec_link.h"

int32_t SatecWriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, uint32_t address, double value,
                              const char* extra1, uint16_t extra2);

namespace {

using satec::PortState;

enum class Request : uint8_t { None, Setup, Channel, AddressCount };
enum class Layout : uint8_t { Data, Setup, Status, Version, Hex8s, Hex2s, Hex4s, Channel, Inputs, Pulse, Clock };

constexpr int32_t kNone = -1;  // an area without a size limit

struct ReadKind {
    char type;
    Request request;
    int32_t asciiBase, asciiSize;
    int32_t modbusBase, modbusSize;
    Layout layout;
};

// In table order; each compared over the characters the entry names, letter case aside (ALARM
// as a whole word, RELAY as "RE", VARIABLE as "VARIABL"); anything else reads DATA.
constexpr ReadKind kKinds[] = {
    {'0', Request::None, 0, 0, 256, 53, Layout::Data},                          // DATA
    {'1', Request::Setup, 0, 0, 2304, 15, Layout::Setup},                       // SETUP
    {'3', Request::None, 0, 0, 2560, 8, Layout::Status},                        // STATUS
    {'9', Request::None, 0, 0, 2565, 3, Layout::Version},                       // VER
    {'A', Request::AddressCount, 0, kNone, 0, kNone, Layout::Hex8s},            // DIRECT
    {'B', Request::Channel, 0, 0, 3148, 48, Layout::Channel},                   // AO
    {'C', Request::Channel, 0, 0, 3196, 42, Layout::Channel},                   // ACH
    {'D', Request::Channel, 0, 0, 3292, 4, Layout::Inputs},                     // DI
    {'G', Request::Channel, 0, 0, 2892, 4, Layout::Pulse},                      // PULSE
    {'S', Request::None, 0, 0, 4352, 7, Layout::Clock},                         // RTC
    {'X', Request::AddressCount, 0, kNone, 0, kNone, Layout::Hex2s},            // VARIABLE
    {'X', Request::AddressCount, 0x8400, 2, 3244, 2, Layout::Hex4s},            // RELAY
    {'A', Request::AddressCount, 0x8000, 120, 0, 120, Layout::Hex8s},           // DEFINE
    {'X', Request::AddressCount, 0x8100, 120, 120, 120, Layout::Hex4s},         // MAP
    {'A', Request::AddressCount, 0x8200, 96, 2576, 128, Layout::Hex8s},         // ALARM
    {'X', Request::AddressCount, 0x8500, 5, 2344, 5, Layout::Hex4s},            // COMM
    {'X', Request::AddressCount, 0x7F00, 2, 2566, 2, Layout::Hex4s},            // OPTION
    {'X', Request::AddressCount, 0x7D00, 4, 3452, 24, Layout::Hex4s},           // ESR
    {'X', Request::AddressCount, 0x7E00, 2, 3474, 2, Layout::Hex4s},            // ASR
};
constexpr drv::Keyword kReadWords[] = {
    {"DATA", 0},   {"SETUP", 1},  {"STATUS", 2},    {"VER", 3},      {"DIRECT", 4},   {"AO", 5},
    {"ACH", 6},    {"DI", 7},     {"PULSE", 8},     {"RTC", 9},      {"VARIABLE", 10, 7},
    {"RELAY", 11, 2}, {"DEFINE", 12}, {"MAP", 13}, {"ALARM", 14, 0, true}, {"COMM", 15}, {"OPTION", 16},
    {"ESR", 17},   {"ASR", 18},
};
constexpr drv::KeywordTable kReadTable(kReadWords, drv::KeywordCase::IgnoreCase);

// The count cut to the area when it would run past it.
int32_t CutToArea(int32_t start, int32_t count, int32_t size) {
    return (size != kNone && start + count > size && size > start) ? size - start : count;
}

int32_t BuildAsciiRead(LOCAL_PORT_STRUCT* port, SCAN_METHOD_STRUCT* m, const ReadKind& k) {
    const int32_t start = m->startAddress & 0xFFFF;
    char data[16] = {};
    switch (k.request) {
        case Request::None: break;
        case Request::Setup: std::snprintf(data, sizeof data, "%s", satec::SetupCode(start)); break;
        case Request::Channel: std::snprintf(data, sizeof data, "%02X", start & 0xFF); break;
        case Request::AddressCount: {
            int32_t count = CutToArea(start, m->readSize, k.asciiSize);
            count = std::min(count, k.type == 'A' ? 30 : 61);
            drv::StoreMethodField(m->readSize, static_cast<uint16_t>(count));
            // The area's address must not wrap onto another area.
            if (k.asciiBase + start > 0xFFFF) return -drv::RefuseTooLong(port, "Read Address", k.asciiBase + start, 0xFFFF);
            std::snprintf(data, sizeof data, "%04X%02X", k.asciiBase + start, count & 0xFF);
            break;
        }
    }
    return satec::BuildAscii(port, m->station, k.type, data);
}

int32_t BuildModbusRead(LOCAL_PORT_STRUCT* port, SCAN_METHOD_STRUCT* m, const ReadKind& k) {
    const int32_t start = m->startAddress & 0xFFFF;
    int32_t count = m->readSize;
    if (k.modbusSize != kNone) count = std::min(CutToArea(start, count, k.modbusSize), 125);
    drv::StoreMethodField(m->readSize, static_cast<uint16_t>(count));
    const int32_t reg = k.modbusBase + start;
    if (reg > 0xFFFF) return -drv::RefuseTooLong(port, "Read Register", reg, 0xFFFF);
    // The reply of 2 x count + 5 bytes must fit the receive area.
    constexpr int32_t kMostRegisters = (satec::kReceiveLimit - 5) / 2;
    if (count > kMostRegisters) return -drv::RefuseTooLong(port, "Read Size", count, kMostRegisters);
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(static_cast<uint8_t>(m->station)).RawByte(0x03).Word(static_cast<uint32_t>(reg)).Word(static_cast<uint32_t>(count));
    return mb::AppendCrc(port->requestFrame, f.Length());
}

// ---- Storing an ASCII reply -----------------------------------------------------------------------

enum class Field : uint8_t { Decimal, Hex };
struct Run {
    Field field;
    uint8_t width;
    uint8_t count;
};

class Walker {
public:
    Walker(LOCAL_PORT_STRUCT* port, const uint8_t* f, int32_t at, int32_t cell) : port_(port), f_(f), at_(at), cell_(cell) {}
    void Walk(const Run* runs, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            for (int k = 0; k < runs[i].count; ++k) One(runs[i]);
        }
    }
    void Skip(int32_t n) { at_ += n; }

private:
    void One(const Run& r) {
        const char* p = reinterpret_cast<const char*>(f_ + at_);
        float v = 0;
        if (r.field == Field::Decimal) {
            char text[12] = {};
            std::memcpy(text, p, r.width);
            v = static_cast<float>(textnum::ReadDouble(text));
        } else if (r.width == 2) {
            v = HexToByte(p);
        } else if (r.width == 4) {
            v = HexToWord(p);
        } else {
            v = static_cast<float>(static_cast<uint32_t>(HexToWord(p)) << 16 | HexToWord(p + 4));
        }
        PokeWordDwordFloatFromFloat(port_, cell_++, v);
        at_ += r.width;
    }
    LOCAL_PORT_STRUCT* port_;
    const uint8_t* f_;
    int32_t at_;
    int32_t cell_;
};

constexpr Run kDataBlock[] = {{Field::Decimal, 4, 3}, {Field::Decimal, 5, 3}, {Field::Decimal, 6, 3},
                              {Field::Decimal, 4, 3}, {Field::Decimal, 6, 1}, {Field::Decimal, 4, 1},
                              {Field::Decimal, 6, 1}, {Field::Decimal, 5, 1}, {Field::Decimal, 4, 1},
                              {Field::Decimal, 6, 11}, {Field::Decimal, 5, 3}, {Field::Decimal, 2, 1},
                              {Field::Decimal, 6, 2}, {Field::Decimal, 4, 6}, {Field::Decimal, 8, 1},
                              {Field::Decimal, 6, 2}, {Field::Decimal, 4, 4}};
constexpr Run kSetupValue[] = {{Field::Decimal, 6, 1}};
constexpr Run kStatusByte[] = {{Field::Hex, 2, 1}};
constexpr Run kVersion[] = {{Field::Decimal, 3, 1}};
constexpr Run kChannel[] = {{Field::Hex, 2, 1}, {Field::Hex, 8, 3}};
constexpr Run kInputs[] = {{Field::Hex, 2, 2}};
constexpr Run kPulse[] = {{Field::Hex, 2, 2}, {Field::Hex, 4, 1}};
constexpr Run kClock[] = {{Field::Decimal, 2, 7}};

struct FixedLayout {
    int32_t at;
    const Run* runs;
    size_t count;
};
template <size_t N>
constexpr FixedLayout At(int32_t at, const Run (&r)[N]) { return FixedLayout{at, r, N}; }

int32_t Width(const FixedLayout& l) {
    int32_t n = 0;
    for (size_t i = 0; i < l.count; ++i) n += l.runs[i].width * l.runs[i].count;
    return n;
}

int32_t StoreAscii(LOCAL_PORT_STRUCT* port, const uint8_t* f, int32_t n, Layout layout, int32_t cell, int32_t asked) {
    const int32_t end = n - 3;  // the check character
    uint8_t width = 0;
    switch (layout) {
        case Layout::Hex8s: width = 8; break;
        case Layout::Hex2s: width = 2; break;
        case Layout::Hex4s: width = 4; break;
        default: break;
    }
    if (width) {
        // As many values as the reply's length holds, from offset 9, but no more than were asked
        // for: a longer answer would store into the cells of other methods.
        const int32_t count = std::min(std::max(0, (n - 12) / width), asked);
        Walker w(port, f, 9, cell);
        for (int32_t i = 0; i < count; ++i) {
            const Run one{Field::Hex, width, 1};
            w.Walk(&one, 1);
        }
        return PROTOCOL_OK;
    }
    FixedLayout l = At(7, kDataBlock);
    switch (layout) {
        case Layout::Setup: l = At(14, kSetupValue); break;
        case Layout::Status: l = At(15, kStatusByte); break;
        case Layout::Version: l = At(7, kVersion); break;
        case Layout::Channel: l = At(7, kChannel); break;
        case Layout::Inputs: l = At(7, kInputs); break;
        case Layout::Pulse: l = At(7, kPulse); break;
        case Layout::Clock: l = At(7, kClock); break;
        default: break;
    }
    // A reply too short for its fields is refused before anything is stored.
    if (l.at + Width(l) > end) return drv::RefuseSize(port, n, l.at + Width(l) + 3);
    Walker(port, f, l.at, cell).Walk(l.runs, l.count);
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "SATEC RPT091"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    // 1 selects the Modbus RTU framing; anything else (or nothing) the ASCII one.
    static constexpr drv::OptionField kOptions[] = {{"Modbus framing", 0, 0, 1}};
    int32_t values[1];
    drv::ReadOptions(port, kOptions, values);
    st->modbus = values[0] == 1;
    return 1;
}

int32_t DriverConfigOption(VlHostWindow*, intptr_t, intptr_t, intptr_t) { return 1; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st || !MethodAt(port, methodIndex)) return PROTOCOL_BAD_COMMAND;
    SCAN_METHOD_STRUCT* m = port->readMethods + methodIndex;
    const ReadKind& kind = kKinds[kReadTable.Lookup(drv::TypeText(m).c_str(), 0)];
    const drv::ReplyState reply = drv::PortReply(port);
    const bool modbus = st->modbus;
    int32_t r = drv::ReadStep(port, modbus ? satec::kModbusRule : satec::kAsciiRule, reply,
                              {.frame = port->requestFrame, .minLength = satec::kAsciiHeader, .clearInputFirst = true},
                              [&](uint8_t*, int32_t) {
                                  if (int32_t refused = satec::CheckStation(port, *st, m->station); refused != PROTOCOL_OK) {
                                      return -refused;
                                  }
                                  return modbus ? BuildModbusRead(port, m, kind) : BuildAsciiRead(port, m, kind);
                              });
    // A Modbus reply is 2 x count + 5 bytes long.
    if (r == PROTOCOL_PENDING && modbus && *reply.count == 0) *reply.expected = 2 * m->readSize + 5;
    if (r != drv::kFrameComplete) return r;
    const uint8_t* f = reply.area;
    const int32_t n = *reply.count;
    if (!modbus) {
        r = satec::CheckAsciiReply(port, f, n, m->station);
        return r == PROTOCOL_OK ? StoreAscii(port, f, n, kind.layout, m->bufferAddress, m->readSize) : r;
    }
    if (int32_t e = satec::ModbusException(port, f, n)) return e;
    r = satec::CheckModbusReply(port, f, n, m->station);
    if (r != PROTOCOL_OK) return r;
    for (int32_t i = 0; i < m->readSize; ++i) {
        PokeValueFromInt64(port, m, m->bufferAddress + i, drv::GetBigEndianWord(f + 3 + 2 * i));
    }
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return SatecWriteTransaction(port, station, static_cast<uint32_t>(address), value, extra1, extra2);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return SatecWriteTransaction(port, station, static_cast<uint32_t>(address), value != 0 ? 1.0 : 0.0, extra1, extra2);
}

// The caption line goes into a rectangle from (x, y), left-aligned.
void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    const VL_RECT line{x, y, x + 130 * drv::CharacterUnit(dc), y + drv::FontHeight(dc)};
    DrawTextInRect(dc, "station,           type,      address,   buf address,   read size (SATEC RPT091)", &line,
                   VL_DT_LEFT);
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawOneLineRow(dc, x, y, method);
}
