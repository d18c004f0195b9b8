// TTS LDMS controllers over their ASCII line:
//
//   request   "#" st command [value] CR          st: station low 8 bits as two decimal digits
//   answer    "*" st text CR                     st: two hexadecimal digits; "?" also starts a
//                                                write's answer
//
// A read fetches one value (or the pressure unit's name); a write sends one setting and is
// confirmed by "PROGM OK", except the reset, which the controller does not answer.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/hex_text.h"
#include "drivers/process/common/driver_checks.h"
#include "drivers/process/common/driver_pattern.h"

namespace {

// Read codes run from 0 to 8 and also index `kReadNames`; write codes follow from 9, so one field
// can hold either kind.
enum Code : int32_t {
    // The order must match `kReadNames`: a code inserted or moved here without the same change
    // there would send another keyword.
    kRP = 0, kRA, kRIA, kRIB, kROA, kROB, kRH, kRL, kRU,
    // `kUnknownWrite` is no command; it is what the lookup of a write command returns when nothing
    // matches.
    kSA = 9, kSH, kSL, kSU, kSPO, kSB, kRST, kSF, kUnknownWrite,
};

// Each entry carries its own code, so the order here is independent of the enum's and of
// `kReadNames`.
constexpr drv::Keyword kReadKeywords[] = {{"RIA", kRIA}, {"RIB", kRIB}, {"ROA", kROA}, {"ROB", kROB}, {"RP", kRP},
                                          {"RA", kRA},   {"RH", kRH},   {"RL", kRL},   {"RU", kRU}};
// Type texts are typed by hand, so "ru" must find the same code as "RU".
constexpr drv::KeywordTable kReadTable(kReadKeywords, drv::KeywordCase::IgnoreCase);
constexpr drv::Keyword kWriteKeywords[] = {{"SA", kSA},   {"SH", kSH}, {"SL", kSL},   {"SU", kSU},
                                           {"SPO", kSPO}, {"SB", kSB}, {"RST", kRST}, {"SF", kSF}};
constexpr drv::KeywordTable kWriteTable(kWriteKeywords, drv::KeywordCase::IgnoreCase);
// The keyword a read code sends, by code.
constexpr const char* kReadNames[] = {"RP", "RA", "RIA", "RIB", "ROA", "ROB", "RH", "RL", "RU"};

// The start character, two address digits and CR. An answer this short passes the length check
// with no text, which a write then reports as NULL.
constexpr int32_t kShortestAnswer = 4;
// The request has two decimal digits for the station.
constexpr int32_t kLastStation = 99;
// Longest number text taken from an answer; whatever follows is ignored.
constexpr int kNumberText = 20;
// Also sets the size of `ValueText::text`, so no limit passed to `FindValue` may be larger.
constexpr int kUnitText = 80;
// Wait after a reset before the caller may go on.
constexpr uint32_t kResetPauseMs = 2000;
// Wait after a confirmed setting.
constexpr uint32_t kWritePauseMs = 50;

// Kept per port, because the answer does not repeat the command and may be taken in a later call
// than the one that built the request.
struct PortState {
    int32_t commandCode = kRP;
};

// A read accepts only '*'; bytes ahead of it are dropped.
constexpr drv::FrameRule kReadRule{.start = drv::StartFilter::Byte('*'), .end = drv::EndRule::Terminator('\r')};
// With '?' accepted too, a refused write reaches `CheckWriteReturn` and its text is reported,
// where the read rule would drop the marker and wait on.
constexpr drv::FrameRule kWriteRule{.start = drv::StartFilter::Bytes('*', '?'),
                                    .end = drv::EndRule::Terminator('\r')};

// Shared by reads and writes, and run before any text of the answer is used. The length comes
// first because the address is read from bytes 1 and 2.
int32_t CheckAnswer(LOCAL_PORT_STRUCT* port, const uint8_t* a, int32_t n, int32_t station) {
    if (n < kShortestAnswer) {
        SetProtocolErrorText(port, "Received Packet Size is Too Short. Need Size >= %d, Received Size = %d",
                             kShortestAnswer, n);
        return PROTOCOL_DRIVER_ERROR;
    }
    const char digits[3] = {static_cast<char>(a[1]), static_cast<char>(a[2]), '\0'};
    // Masked like the station in the request, so both sides compare the same low byte.
    const int need = station & 0xFF;
    // Hexadecimal, unlike the request: station 12 sends "12" and expects "0C".
    const int received = HexToByte(digits);
    if (received != need) {
        SetProtocolErrorText(port, "Received Address No. Error. Need Address = %02Xh, Received Address = %02Xh", need,
                             received);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

// The answer's value: from the first digit, point, letter or minus sign after the address up to
// the CR, at most `limit` characters.
struct ValueText {
    // One character longer than the largest limit and zeroed, so the text stays terminated after
    // the copy.
    char text[kUnitText + 1] = {};
    // Characters copied, 0 when the answer ends right after its address.
    int length = 0;
};

// In "*01 1.5E-03" with its CR, n is 12 and `end` 11. The blank at 3 is passed over, `start`
// becomes 4 and seven characters are copied. If nothing matches, `start` stays at 3, so an answer
// of blanks gives those blanks and not an empty text.
ValueText FindValue(const uint8_t* a, int32_t n, int limit) {
    const int32_t end = n - 1;  // the CR
    // Past the start character and the two address digits.
    int32_t start = 3;
    for (int32_t i = 3; i < end; ++i) {
        const unsigned char c = a[i];
        // The minus sign is in the list so that "-2.5" keeps its sign; a plus sign is skipped,
        // which does not change the number.
        if (std::isalnum(c) || c == '.' || c == '-') {
            start = i;
            break;
        }
    }
    ValueText v;
    // A four-byte answer has `end` 3 and `start` 3, so the length is 0.
    v.length = std::min<int32_t>(end - start, limit);
    if (v.length > 0) std::memcpy(v.text, a + start, static_cast<size_t>(v.length));
    else v.length = 0;
    return v;
}

// Only `text` is folded, so `prefix` must be given in capitals. A text shorter than the prefix
// fails at its terminator, before anything past it is read.
bool StartsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix) {
        if (std::toupper(static_cast<unsigned char>(*text)) != *prefix) return false;
    }
    return true;
}

// Turns the unit's name into the number stored beside it; 128 stands for any name not matched
// here.
float UnitCode(const ValueText& v) {
    if (v.length <= 3) return 128;
    if (StartsWithNoCase(v.text, "MBAR")) return 1;
    // Five letters are enough, so "Pascal" matches whatever follows them.
    if (StartsWithNoCase(v.text, "PASCA")) return 2;
    if (StartsWithNoCase(v.text, "TORR")) return 4;
    return 128;
}

// Uses the code saved with the request to tell a unit name from a number. The caller must have
// checked the answer first.
void StoreAnswer(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* a, int32_t n, int32_t address) {
    if (st.commandCode == kRU) {
        const ValueText unit = FindValue(a, n, kUnitText);
        // The name and its code share one address: the string goes to the string area, the code to
        // the numeric ones.
        PokeString(port, address, unit.text);
        PokeWordDwordFloatFromFloat(port, address, UnitCode(unit));
        return;
    }
    const ValueText number = FindValue(a, n, kNumberText);
    // Text without a number is stored as 0.
    PokeWordDwordFloatFromFloat(port, address, textnum::NarrowToFloat(textnum::ReadDouble(number.text)));
}

// 0 as "0"; any other value as sign, d.dddd, "E", the exponent's sign and its last two digits.
bool FormatExponent(double value, char (&out)[16]) {
    // Also true for negative zero, so no sign is sent with it.
    if (value == 0) {
        std::strcpy(out, "0");
        return true;
    }
    // Infinity and NaN have no mantissa or exponent to send; the caller turns false into a
    // refusal.
    if (!std::isfinite(value)) return false;
    char digits[32];
    // Formatted without its sign, because the sign must be written even when it is a plus.
    std::snprintf(digits, sizeof digits, "%.4E", std::fabs(value));  // d.ddddE±xx[x]
    const char* e = std::strchr(digits, 'E');
    if (!e) return false;
    // Read as a number, since the printed exponent has two digits or three.
    const long exponent = std::strtol(e + 1, nullptr, 10);
    // `%.6s` takes the mantissa "2.5000" out of "2.5000E-04", so 0.00025 becomes "+2.5000E-04".
    // With the exponent's sign written apart, `labs` keeps a second one out. An exponent of 120
    // leaves as 20.
    std::snprintf(out, sizeof out, "%c%.6sE%c%02ld", value < 0 ? '-' : '+', digits, exponent < 0 ? '-' : '+',
                  std::labs(exponent) % 100);
    return true;
}

// For fixed texts; messages that carry values are formatted by `SetProtocolErrorText` where they
// arise.
int32_t Refuse(LOCAL_PORT_STRUCT* port, const char* text) {
    SetProtocolErrorMessage(port, text);
    return PROTOCOL_REPLY_REJECTED;
}

// Runs after the address check. The setting counts as accepted only if the text starts with the
// eight characters "PROGM OK" in either case.
int32_t CheckWriteReturn(LOCAL_PORT_STRUCT* port, const uint8_t* a, int32_t n) {
    // Eight is the length of "PROGM OK", so anything after it is neither compared nor shown in the
    // error.
    const ValueText v = FindValue(a, n, 8);
    if (v.length == 0) return Refuse(port, "Write Data Return Code Error. Received Data = NULL");
    if (v.length < 8 || !StartsWithNoCase(v.text, "PROGM OK")) {
        SetProtocolErrorText(port, "Write Data Return Code Error. Need Code = PROGM OK, Received Code = %s", v.text);
        return PROTOCOL_REPLY_REJECTED;
    }
    // Blocks the caller, and only after a confirmed write; refusals return at once.
    plat::SleepMs(kWritePauseMs);
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "LDMS Controler"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

// Called again until the answer is whole: any other result of `ReadStep` goes straight back to the
// caller. Only a complete answer with the right address is stored.
int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    // Two decimal digits carry the station: 100 to 255 would name another controller.
    if (!port->readPending && (m->station & 0xFF) > kLastStation) {
        return drv::RefuseStationNumber(port, m->station & 0xFF, kLastStation);
    }
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::ReadStep(
        port, kReadRule, reply, {.frame = port->requestFrame, .minLength = kShortestAnswer, .clearInputFirst = true},
        [&](uint8_t* f, int32_t room) {
            // Saved for `StoreAnswer`. An unknown type text asks for RP, so the index into
            // `kReadNames` below stays within 0 to 8.
            st->commandCode = kReadTable.Lookup(drv::TypeText(m).c_str(), kRP);
            return drv::FrameWriter(f, room)
                .RawByte('#')
                .Decimal(m->station & 0xFF, 2)
                .Text(kReadNames[st->commandCode])
                .RawByte('\r')
                .LengthOr(PROTOCOL_BAD_STATION);
        });
    if (r != drv::kFrameComplete) return r;
    // An answer from another station must not reach the cells of this method.
    const int32_t checked = CheckAnswer(port, reply.area, *reply.count, m->station);
    if (checked != PROTOCOL_OK) return checked;
    StoreAnswer(port, *st, reply.area, *reply.count, m->bufferAddress);
    return PROTOCOL_OK;
}

// Refuses unknown commands and bad ranges first, then builds the field, then sends, so a refusal
// leaves the line untouched. Unlike a read, it waits for the answer within the call. The address
// parameter is unnamed because the command alone selects the setting.
int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, double value, const char* extra1, uint16_t,
                        const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    st->commandCode = kWriteTable.Lookup(extra1 ? extra1 : "", kUnknownWrite);
    // 266 becomes 10. Range checks must use `value` itself, since 257 would pass as 1 here.
    const uint8_t v = static_cast<uint8_t>(drv::WrapToU16(value));  // the value's whole part modulo 256
    switch (st->commandCode) {
        case kUnknownWrite: return Refuse(port, "Write Command Input Error. Command = SA, SH, SL, SU, SPO, SB, RST, SF");
        // NaN is in no range: it would have gone out as the default or as 00.
        case kSB:
            // Written as a negated "in range" so that NaN, for which both comparisons are false,
            // is refused.
            if (!(value >= 1 && value <= 10)) {
                return Refuse(port, "Write Baudrate Range Input Error. Input Range : 1(300 bps) ~ 10(115,200 bps).");
            }
            break;
        case kSF:
            // The same negated form, for the same reason.
            if (!(value >= 1 && value <= 5)) {
                return Refuse(port, "Write Baudrate Range Input Error. \nInput Range : 1 = 10,  2 = 50,  3 = 100,  "
                                    "4 = 200,  5 = 500.");
            }
            break;
        default: break;
    }
    // The longest content is an SH or SL field such as "SH+2.5000E-04", 13 characters and the
    // terminator.
    char field[16] = {};
    switch (st->commandCode) {
        case kSA:
            // SA has no range check above, so a value that is not finite is stopped here.
            if (!std::isfinite(value)) return proc::RefuseValueField(port, value, 2, PROTOCOL_REPLY_REJECTED);
            // Two hexadecimal digits, as in the address of an answer: 10 is sent as "0A".
            std::snprintf(field, sizeof field, "SA%02X", v);
            break;
        case kSH:
        case kSL: {
            char exponent[16];
            // The 11 is the length of the exponent form, as in "+2.5000E-04".
            if (!FormatExponent(value, exponent)) return proc::RefuseValueField(port, value, 11, PROTOCOL_REPLY_REJECTED);
            std::snprintf(field, sizeof field, "%s%s", st->commandCode == kSH ? "SH" : "SL", exponent);
            break;
        }
        // 1, 2 and 4 are the codes that `UnitCode` gives for MBAR, PASCA and TORR, so a code read
        // by RU can be written back. Any other value sends "SU" without a letter.
        case kSU: std::snprintf(field, sizeof field, "SU%s", v == 1 ? "M" : v == 2 ? "P" : v == 4 ? "T" : ""); break;
        case kSPO:
            if (!std::isfinite(value)) return proc::RefuseValueField(port, value, 3, PROTOCOL_REPLY_REJECTED);
            // Decimal without padding; the byte keeps it within three digits.
            std::snprintf(field, sizeof field, "SPO%d", v);
            break;
        case kSB: std::snprintf(field, sizeof field, "SB%02d", v >= 1 && v <= 10 ? v : 7); break;
        case kRST: std::strcpy(field, "RST"); break;
        case kSF: std::snprintf(field, sizeof field, "SF%02d", v); break;
        default: break;
    }
    uint8_t frame[32];
    const int32_t length = drv::FrameWriter(frame, sizeof frame)
                               .RawByte('#')
                               .Decimal(station & 0xFF, 2)
                               .Text(field)
                               .RawByte('\r')
                               .LengthOr(PROTOCOL_BAD_STATION);
    // A station of 100 to 255 does not fit its two digits, so the writer gives a negative code
    // instead of a length and nothing is sent.
    if (length < 0) return drv::RefuseStationNumber(port, station & 0xFF, kLastStation);
    // Must leave before the exchange, which would wait for an answer until it timed out.
    if (st->commandCode == kRST) {
        // The controller restarts without answering.
        drv::SendFrame(port, frame, length, true);
        // Holds the caller for two seconds, so the next request does not meet the controller while
        // it restarts.
        plat::SleepMs(kResetPauseMs);
        return PROTOCOL_OK;
    }
    const drv::ReplyState reply = drv::PortReply(port);
    // Input is cleared first, so that a late answer to an earlier request is not taken as this
    // write's confirmation.
    int32_t r = drv::Exchange(port, frame, length, kWriteRule, reply,
                              {.clearInputFirst = true, .minLength = kShortestAnswer});
    if (r != drv::kFrameComplete) return r;
    // The address goes first: "PROGM OK" from another station confirms nothing here.
    r = CheckAnswer(port, reply.area, *reply.count, station);
    if (r != PROTOCOL_OK) return r;
    return CheckWriteReturn(port, reply.area, *reply.count);
}

// The bit goes through as the number it is, so SPO with 1 sends "SPO1", under the same checks as a
// word write.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char* addressText) {
    return DriverWriteWord(port, station, address, static_cast<double>(value), extra1, extra2, addressText);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Command,", "start address,", "buf address,",
                                            "read size(TTS LDMS Controler)"};
    // These widths must stay equal to those in `DriverDrawMethod`, or the captions no longer stand
    // over their columns.
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}

// Draws one method under the captions, with the start address in hexadecimal when the method is
// marked so.
void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}
