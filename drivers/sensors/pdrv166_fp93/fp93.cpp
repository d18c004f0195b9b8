// FP-93 flow processors over their ASCII lines:
//
//   data request     ":" uuu "#" rr CR             uuu unit, rr register (two decimal digits)
//   config request   ":" uuu "@" CR
//   answer           ":" unit command rr t value x cc CR LF
//
// t is the value's type ('a' real, 'e' integer, 'h' four hexadecimal digits, else raw bytes) and
// cc the low byte of CRC-16/XMODEM or of the byte sum (by option) of everything before it, in
// hexadecimal. A configuration answer is checked and nothing is stored; writes fetch the register
// again and store its value at the address the second extra value names (the written value itself
// is not sent).
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/checksum.h"
#include "common/hex_text.h"
#include "drivers/framework/support/check_codes.h"
#include "drivers/process/common/driver_checks.h"
#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr uint8_t kCr = 0x0D;
constexpr int32_t kLargestUnit = 999;
constexpr int32_t kLargestRegister = 99;

enum Kind : int16_t { kDataRequest = 0, kConfigRequest = 1 };

struct PortState {
    int16_t kind = kDataRequest;
    bool useCrc = false;
    int32_t dataStart = 0;
};

constexpr drv::FrameRule kAnswer{.end = drv::EndRule::CrLf()};
// A write tests the full receive area before its time-out.
constexpr drv::FrameRule kWriteAnswer{.end = drv::EndRule::CrLf(), .limitBeforeTimeout = true};

bool BeginsWith(const char* text, const char* word) {
    for (size_t i = 0; word[i]; ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != word[i]) return false;
    return true;
}

int16_t KindOf(const char* text) {
    if (!text || BeginsWith(text, "DATA")) return kDataRequest;
    return BeginsWith(text, "CONFIG") ? kConfigRequest : kDataRequest;
}

// The unit goes as three digits and the register as two: one they cannot carry would reach
// another unit or register, so the request is refused and nothing is sent.
int32_t BuildRequest(LOCAL_PORT_STRUCT* port, uint8_t* f, int32_t room, int16_t kind, int32_t unit, int32_t reg) {
    if (unit < 0 || unit > kLargestUnit) return -drv::RefuseStationNumber(port, unit, kLargestUnit);
    if (kind == kDataRequest && (reg < 0 || reg > kLargestRegister)) {
        SetProtocolErrorText(port, "FP-93 Flow Processor Data Register Input Error. Register = %d, Need 0 ~ %d.", reg,
                             kLargestRegister);
        return -PROTOCOL_DRIVER_ERROR;
    }
    char text[16];
    const int n = kind == kConfigRequest ? std::snprintf(text, sizeof text, ":%03d@\r", static_cast<int>(unit))
                                         : std::snprintf(text, sizeof text, ":%03d#%02d\r", static_cast<int>(unit),
                                                         static_cast<int>(reg));
    return drv::FrameWriter(f, room).Bytes(text, n).LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

// A decimal reading of at most `width` characters from `at`, none at or past `end`.
int32_t DecimalAt(const uint8_t* a, int32_t at, int width, int32_t end) {
    int32_t v = 0;
    for (int32_t i = at; i < at + width && i < end && std::isdigit(a[i]); ++i) v = v * 10 + (a[i] - '0');
    return v;
}

int32_t CheckAnswer(LOCAL_PORT_STRUCT* port, PortState& st, const uint8_t* a, int32_t n, int32_t unit, int32_t reg) {
    if (n <= 3) {
        SetProtocolErrorText(port, "FP-93 Flow Processor Receive Size Error (Recv Size > 4). Current Size = %d.", n);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (a[0] != ':') {
        SetProtocolErrorText(port, "FP-93 Flow Processor Start Receive Code Error. Need = :  Recv = %c ", a[0]);
        return PROTOCOL_DRIVER_ERROR;
    }
    int32_t d = 0;
    while (d < 5 && 1 + d < n && std::isxdigit(a[1 + d])) ++d;
    const auto received = static_cast<uint16_t>(DecimalAt(a, 1, d, n));
    if (received != static_cast<uint16_t>(unit)) {
        SetProtocolErrorText(port, "FP-93 Flow Processor Unit Number Receive Code Error. Need = %d  Recv = %d.",
                             static_cast<uint16_t>(unit), received);
        return PROTOCOL_DRIVER_ERROR;
    }
    st.dataStart = d + 4;
    if (st.kind == kDataRequest) {
        // The register field must lie before the check value: nothing past it is read as digits.
        const int32_t value = DecimalAt(a, d + 2, 2, n - 4);
        if (value != reg) {
            SetProtocolErrorText(port, "FP-93 Flow Processor Data Register Receive Code Error. Need = %d  Recv = %d.",
                                 reg, value);
            return PROTOCOL_DRIVER_ERROR;
        }
    }
    const uint16_t check = st.useCrc ? drv::Crc16Xmodem(a, n - 4) : Checksum16(a, n - 4);
    char need[3];
    std::snprintf(need, sizeof need, "%02X", check & 0xFF);
    if (need[0] != a[n - 4] || need[1] != a[n - 3]) {
        SetProtocolErrorText(port, "FP-93 Flow Processor Receive CRC Code Error. Need : %02X, Recv : %c%c.",
                             check & 0xFF, a[n - 4], a[n - 3]);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

// The value of a checked data answer: its type character at dataStart and the text after it up to
// the character before the check value. Nothing is decoded when the answer holds no value text.
template <typename StoreNumber, typename StoreInteger, typename StoreHex, typename StoreByte>
void DecodeValue(const PortState& st, const uint8_t* a, int32_t n, StoreNumber number, StoreInteger integer,
                 StoreHex hex, StoreByte byte) {
    const int32_t s = st.dataStart;
    if (s >= n - 6) return;
    const int32_t length = n - s - 6;
    std::string text(reinterpret_cast<const char*>(a + s + 1), static_cast<size_t>(length));
    switch (a[s]) {
        case 'a': number(textnum::ReadDouble(text.c_str())); break;
        case 'e': integer(static_cast<int32_t>(textnum::ReadDecimal(text.c_str()))); break;
        case 'h':
            // HexToWord takes four characters: a shorter value text is padded with its terminator.
            text.resize(text.size() < 4 ? 4 : text.size(), '\0');
            hex(HexToWord(text.c_str()));
            break;
        default:
            for (int32_t i = 0; i < length; ++i) byte(i, a[s + 1 + i]);
    }
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double, const char* extra1,
                         uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    st->kind = KindOf(extra1);
    // The register as typed: a number past 99 is refused whole rather than cut to its low byte
    // or its last two digits, which named another register. A configuration request carries no
    // register, so its address plays no part.
    int32_t reg = 0;
    if (st->kind == kDataRequest && !drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), reg))
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    uint8_t frame[16];
    const int32_t length = BuildRequest(port, frame, sizeof frame, st->kind, station, reg);
    if (length < 0) return -length;
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::Exchange(port, frame, length, kWriteAnswer, reply,
                                    {.clearInputFirst = true, .minLength = 2});
    if (r != drv::kFrameComplete) return r;
    const int32_t n = *reply.count;
    const int32_t checked = CheckAnswer(port, *st, reply.area, n, station, reg);
    if (checked != PROTOCOL_OK || st->kind != kDataRequest) return checked;
    DecodeValue(
        *st, reply.area, n, [&](double v) { PokeFloat(port, extra2, static_cast<float>(v)); },
        [&](int32_t v) { PokeDword(port, extra2, static_cast<uint32_t>(v)); },
        [&](uint16_t v) { PokeWord(port, extra2, v); },
        [&](int32_t i, uint8_t b) {
            if (proc::CellInRange(int64_t{extra2} + i)) PokeWord(port, extra2 + i, b);
        });
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "FP93 Flow Processor"); }

// The option's first field 1 checks answers by CRC-16/XMODEM, anything else by the byte sum.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    st->useCrc = proc::FirstOptionField(port) == 1;
    return 1;
}

int32_t DriverConfigOption(VlHostWindow*, intptr_t, intptr_t, intptr_t) { return 1; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const int32_t reg = m->startAddress;
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::ReadStep(port, kAnswer, reply,
                                    {.frame = port->requestFrame, .minLength = 2, .clearInputFirst = true},
                                    [&](uint8_t* f, int32_t room) {
                                        st->kind = KindOf(drv::TypeText(m).c_str());
                                        return BuildRequest(port, f, room, st->kind, m->station, reg);
                                    });
    if (r != drv::kFrameComplete) return r;
    const int32_t n = *reply.count;
    const int32_t checked = CheckAnswer(port, *st, reply.area, n, m->station, reg);
    if (checked != PROTOCOL_OK || st->kind != kDataRequest) return checked;
    const int32_t cell = m->bufferAddress;
    DecodeValue(
        *st, reply.area, n, [&](double v) { PokeValueFromDouble(port, m, cell, v); },
        [&](int32_t v) { PokeValueFromInt64(port, m, cell, v); },
        [&](uint16_t v) { PokeValueFromInt64(port, m, cell, v); },
        [&](int32_t i, uint8_t b) {
            if (proc::CellInRange(int64_t{cell} + i)) PokeValueFromInt64(port, m, cell + i, b);
        });
    return PROTOCOL_OK;
}

// The address is the register as typed in decimal; one with a digit A-F is refused (2002).
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, value, extra1, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, value, extra1, extra2);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y,
                          "station,          type,    address,   buf address,  read size (FP-93 Flow Processor)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawOneLineRow(dc, x, y, method);
}
