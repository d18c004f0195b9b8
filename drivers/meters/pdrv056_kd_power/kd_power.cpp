// KD Power KEN-2000N and MCC 2060 power meters: short STX ... ETX frames with the station as two
// hexadecimal digits and a one-character file or item code, marked "C" (KEN-2000N) or "P"
// (MCC 2060). The read method's machine type (sixth field) and the write's Extra2 choose the
// form, so one port serves both meters.
//
//   KEN-2000N read   STX st st code 'C' sum sum ETX        reply  STX st st code 'B' data sum sum ETX
//   MCC 2060 read    STX st st file 'P' ETX                reply  STX st st file data [sum sum] ... ETX
// The sum is the 8-bit sum of every byte after STX before it, as two upper-case hexadecimal digits.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <strings.h>

#include "drivers/framework/driver.h"
#include "platform/clock.h"

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03;
constexpr int32_t kReceiveLimit = 2048;

enum class Machine { Ken2000n, MccB, MccA };

struct PortState {
    bool bugfix = false;
    int32_t fileCode = 0;  // KEN-2000N: the code character; MCC 2060: 0 data, 1 SET, 2 to 4 writes
    drv::ReplyBuffer<kReceiveLimit> reply;
};

Machine MachineOf(uint32_t type) { return type == 1 ? Machine::Ken2000n : type == 2 ? Machine::MccB : Machine::MccA; }

// ---- Codes -------------------------------------------------------------------------------------

// The code character a text names when it is one of the listed characters (either case).
char CodeOf(const char* text, const char* codes) {
    if (!text || text[0] == '\0' || text[1] != '\0') return 0;
    const char c = static_cast<char>(text[0] >= 'a' && text[0] <= 'z' ? text[0] - 'a' + 'A' : text[0]);
    return std::strchr(codes, c) ? c : 0;
}
constexpr const char* kKenReadCodes = "123456789BDEGHIJKLNOPQR";
constexpr const char* kKenWriteCodes = "23456789BCDEGHIJKLMNOPQR";

// How many value digits a KEN-2000N code carries.
int KenDigits(char code) {
    if (std::strchr("2367GH", code)) return 4;
    if (std::strchr("59BDJNP", code)) return 3;
    return 2;
}

// ---- Fields of a reply -------------------------------------------------------------------------

enum class Kind : uint8_t { Decimal, Scaled, Pair, Skip };
struct Field {
    Kind kind;
    uint8_t width;   // characters of one field
    uint8_t repeat;
};
using Layout = std::span<const Field>;

constexpr Field Dec(int width, int repeat = 1) { return {Kind::Decimal, static_cast<uint8_t>(width), static_cast<uint8_t>(repeat)}; }
constexpr Field Scaled(int width, int repeat = 1) { return {Kind::Scaled, static_cast<uint8_t>(width), static_cast<uint8_t>(repeat)}; }
constexpr Field kPair{Kind::Pair, 5, 1};
constexpr Field kSkip{Kind::Skip, 1, 1};

int32_t LayoutChars(Layout layout) {
    int32_t n = 0;
    for (const Field& f : layout) n += f.width * f.repeat;
    return n;
}

class Store {
public:
    Store(LOCAL_PORT_STRUCT* port, const char* data, int32_t cell, bool bugfix)
        : port_(port), p_(data), cell_(cell), bugfix_(bugfix) {}

    void Put(Layout layout) {
        for (const Field& f : layout) {
            for (int i = 0; i < f.repeat; ++i) One(f);
        }
    }

private:
    void Values(int64_t whole, double real) {
        PokeWord(port_, cell_, static_cast<uint16_t>(whole));
        PokeDword(port_, cell_, static_cast<uint32_t>(whole));
        PokeFloat(port_, cell_, static_cast<float>(real));
        ++cell_;
    }
    // w characters read as a decimal number.
    void Decimal(const char* at, int w) {
        char text[8] = {};
        std::memcpy(text, at, static_cast<size_t>(w));
        Values(std::atol(text), std::atof(text));
    }
    // The divisor of an exponent digit: 10^e for 2 to 5 (1 to 5 with the corrected rule), else 1.
    double Divisor(int e) const {
        const int lowest = bugfix_ ? 1 : 2;
        if (e < lowest || e > 5) return 1;
        double d = 1;
        for (int i = 0; i < e; ++i) d *= 10;
        return d;
    }
    void One(const Field& f) {
        switch (f.kind) {
            case Kind::Decimal: Decimal(p_, f.width); break;
            case Kind::Pair:
                Decimal(p_, 4);
                Decimal(p_ + 4, 1);
                break;
            case Kind::Scaled: {
                const int digits = f.width - 2;
                char text[8] = {}, exponent[2] = {p_[digits + 1], 0};
                std::memcpy(text, p_, static_cast<size_t>(digits));
                const double d = Divisor(std::atoi(exponent));
                Values(static_cast<int64_t>(static_cast<uint32_t>(std::atol(text)) / static_cast<uint32_t>(d)),
                       std::atof(text) / d);
                Decimal(p_ + digits, 1);
                break;
            }
            case Kind::Skip: break;
        }
        p_ += f.width;
    }

    LOCAL_PORT_STRUCT* port_;
    const char* p_;
    int32_t cell_;
    bool bugfix_;
};

Layout KenLayout(char code) {
    static constexpr Field kFirst[] = {Dec(5), Dec(2, 3)};
    static constexpr Field kFour[] = {Dec(4)};
    static constexpr Field kThree[] = {Dec(3)};
    static constexpr Field kTwo[] = {Dec(2)};
    if (code == '1') return kFirst;
    switch (KenDigits(code)) {
        case 4: return kFour;
        case 3: return kThree;
        default: return kTwo;
    }
}

// The MCC 2060 replies: the SET file, and the data file's common part and its two tails.
constexpr Field kSetFile[] = {Dec(3, 3), kPair, Dec(6, 2), Dec(3, 2)};
constexpr Field kDataFile[] = {Scaled(6, 32), Scaled(8, 2), Dec(4), Dec(2, 4)};
constexpr Field kDataTailB[] = {Scaled(6, 8), Dec(1, 15), Dec(4), Dec(2, 4)};
constexpr Field kDataTailA[] = {Scaled(6, 7), Dec(2, 2), kSkip, Dec(1), Scaled(6), Dec(1, 12), Dec(4), Dec(2, 4), Dec(1)};

// ---- Checks ------------------------------------------------------------------------------------

int32_t Refuse(LOCAL_PORT_STRUCT* port, const char* text) {
    SetProtocolErrorMessage(port, text);
    return PROTOCOL_DRIVER_ERROR;
}

constexpr const char* kItemDiffers = "읽은 항목 데이터가 다릅니다.";

// STX, the station digits and the code or file character against the request.
int32_t CheckHead(LOCAL_PORT_STRUCT* port, const uint8_t* r, const uint8_t* t, bool codeEcho) {
    if (r[0] != kStx) return Refuse(port, "Received STX Code Error.");
    if (r[1] != t[1] || r[2] != t[2]) return Refuse(port, "Received Station Error.");
    if (codeEcho && r[3] != t[3]) return Refuse(port, kItemDiffers);
    return PROTOCOL_OK;
}

// The two sum characters at `at` against the sum of the bytes before them.
bool SumMatches(const uint8_t* r, int32_t at, uint8_t& read, uint8_t& need) {
    read = HexToByte(reinterpret_cast<const char*>(r + at));
    need = drv::Checksum8SkipFirst(r, at);
    return read == need;
}

int32_t CheckKenReply(LOCAL_PORT_STRUCT* port, const PortState* st, const uint8_t* t, bool write) {
    const uint8_t* r = st->reply.bytes;
    const int32_t n = st->reply.count;
    // Head, identification code, sum and ETX must all be there to be checked.
    if (n < 8) return drv::RefuseSize(port, n, 8, PROTOCOL_DRIVER_ERROR);
    int32_t c = CheckHead(port, r, t, !write);
    if (c != PROTOCOL_OK) return c;
    if (write && r[3] != '0') {
        return Refuse(port, "쓰기 명령에러. 장비가 PC 출력가능 상태인지 등을 확인한 후에 다시 출력하세요.");
    }
    if (r[4] != 'B') return Refuse(port, "원하는 인식코드가( B ) 아닙니다.");
    // The meter marks a good reply with the sum characters "AA"; the true sum is taken as well.
    uint8_t read = 0, need = 0;
    if (!SumMatches(r, n - 3, read, need) && read != 0xAA) {
        SetProtocolErrorText(port, "Recvived BCC Data Error. Read Bcc = %02X, Need Bcc = %02X", read, need);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

int32_t CheckMccReply(LOCAL_PORT_STRUCT* port, const PortState* st, const uint8_t* t, Machine machine) {
    const uint8_t* r = st->reply.bytes;
    const int32_t n = st->reply.count;
    if (n < 5) return drv::RefuseSize(port, n, 5, PROTOCOL_DRIVER_ERROR);
    int32_t c = CheckHead(port, r, t, true);
    if (c != PROTOCOL_OK || st->fileCode != 0) return c;
    // Layout A carries one more byte between its sum and ETX.
    const int32_t at = machine == Machine::MccB ? n - 3 : n - 4;
    uint8_t read = 0, need = 0;
    if (at < 4 || !SumMatches(r, at, read, need)) {
        SetProtocolErrorText(port, "Recvived Data BCC Error. Read BCC = %02Xh, Need BCC = %02Xh", read, need);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

// Stores a good read reply by its layout; a reply too short for its fields is refused whole.
int32_t StoreReply(LOCAL_PORT_STRUCT* port, const PortState* st, const SCAN_METHOD_STRUCT* m, Machine machine) {
    const auto* r = reinterpret_cast<const char*>(st->reply.bytes);
    const int32_t n = st->reply.count;
    const int32_t cell = m->bufferAddress;
    if (machine == Machine::Ken2000n) {
        const Layout layout = KenLayout(static_cast<char>(st->fileCode));
        const int32_t need = 5 + LayoutChars(layout) + 3;
        if (n < need) return drv::RefuseSize(port, n, need, PROTOCOL_DRIVER_ERROR);
        Store(port, r + 5, cell, st->bugfix).Put(layout);
        return PROTOCOL_OK;
    }
    const bool a = machine == Machine::MccA;
    if (st->fileCode == 1) {
        const Layout layout = Layout(kSetFile).first(a ? 4 : 3);
        const int32_t need = 4 + LayoutChars(layout) + 1;
        if (n < need) return drv::RefuseSize(port, n, need, PROTOCOL_DRIVER_ERROR);
        Store(port, r + 4, cell, st->bugfix).Put(layout);
        return PROTOCOL_OK;
    }
    const Layout common = kDataFile;
    const Layout tail = a ? Layout(kDataTailA) : Layout(kDataTailB);
    const int32_t need = 4 + LayoutChars(common) + LayoutChars(tail) + 3 + (a ? 1 : 0);
    if (n < need) return drv::RefuseSize(port, n, need, PROTOCOL_DRIVER_ERROR);
    Store store(port, r + 4, cell, st->bugfix);
    store.Put(common);
    store.Put(tail);
    return PROTOCOL_OK;
}

// ---- Requests ----------------------------------------------------------------------------------

// STX and the station's low byte as two hexadecimal digits.
drv::FrameWriter& Begin(drv::FrameWriter& f, int32_t station) {
    return f.RawByte(kStx).Hex(static_cast<uint8_t>(station), 2);
}
int32_t Finish(drv::FrameWriter& f, bool sum) {
    if (sum) f.Sum8Hex(1);
    return f.RawByte(kEtx).LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

constexpr drv::FrameRule kReadRule{.start = drv::StartFilter::Byte(kStx), .end = drv::EndRule::Terminator(kEtx),
                                   .capacity = kReceiveLimit};
constexpr drv::FrameRule kWriteRule{.end = drv::EndRule::Terminator(kEtx), .capacity = kReceiveLimit};

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                         uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* text = extra1 ? extra1 : "";
    const Machine machine = extra2 == 1 ? Machine::Ken2000n : Machine::MccA;
    const uint32_t v = drv::WrapToU32(value);
    uint8_t* tx = port->requestFrame;
    drv::FrameWriter f(tx, LOCAL_PORT_REQUEST_FRAME);
    Begin(f, station);
    if (machine == Machine::Ken2000n) {
        const char code = CodeOf(text, kKenWriteCodes);
        if (!code) return Refuse(port, "Write Command Error. Command = 2, 3, 4, 5, 6  ....   N, O, P, Q, R.");
        // Every code sends the value as digits, which NaN and the infinities have not.
        if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
        st->fileCode = code;
        const int digits = KenDigits(code);
        f.RawByte(static_cast<uint8_t>(code)).Text("C").Decimal(v % (digits == 4 ? 10000 : digits == 3 ? 1000 : 100), digits);
    } else {
        const int32_t fileCode = strcasecmp(text, "SET") == 0 ? 2 : strcasecmp(text, "COMMON") == 0 ? 3 : strcasecmp(text, "TIME") == 0 ? 4 : 0;
        if (fileCode == 0) {
            return Refuse(port, "Write Command Error. Command = SET -Data Set, COMMON -Common Data Set, TIME -Time Sync.");
        }
        // SET and COMMON send the value as digits; TIME sends the clock and takes no value.
        if (fileCode != 4 && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
        st->fileCode = fileCode;
        char body[48];
        if (st->fileCode == 4) {
            const plat::LocalTime now = plat::GetLocalTime();
            std::snprintf(body, sizeof body, "4P%04d%02d%02d%02d%02d", now.year, now.month, now.day, now.hour,
                          now.minute);
        } else {
            // The item the operator typed is the address's hexadecimal digits read as decimal; one
            // with a letter, or past the meter's 255 items, would write another item.
            int32_t item = 0;
            if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), item)) {
                return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
            }
            if (item > 255) return drv::RefuseTooLong(port, "Item", item, 255, PROTOCOL_BAD_ADDRESS);
            // The value goes signed, as the meter's own field reads it: SET -5 is "-00005".
            std::snprintf(body, sizeof body, "%dP%02d%06d", st->fileCode, item, static_cast<int32_t>(v));
        }
        f.Text(body);
    }
    const int32_t length = Finish(f, true);
    if (length < 0) return -length;
    int32_t r = drv::Exchange(port, tx, length, kWriteRule, st->reply.State(), {.clearInputFirst = true, .minLength = 4});
    if (r != drv::kFrameComplete) return r;
    plat::SleepMs(30);
    return machine == Machine::Ken2000n ? CheckKenReply(port, st, tx, true) : CheckMccReply(port, st, tx, machine);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "KEN-2000N Power Meter"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    const auto option = drv::OptionText(port);
    if (!option.empty()) {
        CommaBlockString fields(option.c_str());
        char first[16];
        fields.GetToken(first, sizeof first);
        st->bugfix = strcasecmp(first, "BUGFIX") == 0;
    }
    return 1;
}

int32_t DriverConfigOption(VlHostWindow*, intptr_t, intptr_t, intptr_t) { return 1; }

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    const int32_t unit = drv::CharacterUnit(dc);
    const VL_RECT line{x, y, x + 130 * unit, y + drv::FontHeight(dc)};
    DrawTextInRect(dc,
                   "station,        file no,      address,   buf address,  read size,  Machine Type (KD Power "
                   "KEN-2000N/MCC 2060 Power Meter)",
                   &line, VL_DT_LEFT);
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* m) {
    if (!m) return;
    drv::DrawOneLineRow(dc, x, y, m);
    char machine[16];
    std::snprintf(machine, sizeof machine, "%3d", static_cast<int32_t>(m->extraParam[0]));
    drv::TextOutString(dc, x + 50 * drv::CharacterUnit(dc), y, machine);
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const Machine machine = MachineOf(m->extraParam[0]);
    int32_t r = drv::ReadStep(port, kReadRule, st->reply.State(),
                              {.frame = port->requestFrame, .minLength = 10, .clearInputFirst = true},
                              [&](uint8_t* frame, int32_t room) {
                                  const auto type = drv::TypeText(m);
                                  drv::FrameWriter f(frame, room);
                                  Begin(f, m->station);
                                  if (machine == Machine::Ken2000n) {
                                      const char code = CodeOf(type.c_str(), kKenReadCodes);
                                      st->fileCode = code ? code : '1';
                                      f.RawByte(static_cast<uint8_t>(st->fileCode)).Text("C");
                                      return Finish(f, true);
                                  }
                                  st->fileCode = strcasecmp(type.c_str(), "SET") == 0 ? 1 : 0;
                                  f.Hex(static_cast<uint32_t>(st->fileCode), 1).Text("P");
                                  return Finish(f, false);
                              });
    if (r != drv::kFrameComplete) return r;
    const uint8_t* tx = port->requestFrame;
    r = machine == Machine::Ken2000n ? CheckKenReply(port, st, tx, false) : CheckMccReply(port, st, tx, machine);
    return r == PROTOCOL_OK ? StoreReply(port, st, m, machine) : r;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, value, extra1, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, value, extra1, extra2);
}
