// PSDTech PQM power-quality meters on one host port: short ASCII frames whose "CS" field is the
// two letters C and S (no check code is computed either way).
//
//   request   STX "MAI" station(2 hex) command [data] "CS" ETX
//   reply     STX "PMD" station(2 hex) one character, data, "CS" ETX
// Reads store the DATA, VHD, SET and SAG blocks field by field; writes set the station ID, the
// PT and CT ratios (read back first, one part changed), the connection mode, the clock, the
// transformer type, and clear the energy.
#include <cmath>
#include <cstring>
#include <strings.h>

#include "common/text_number.h"
#include "drivers/framework/driver.h"
#include "platform/clock.h"

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03;
constexpr int32_t kReceiveLimit = 3000;
constexpr int32_t kMinReply = 10;
constexpr int32_t kDataStart = 7;

struct PortState {
    uint16_t ptRatio[2] = {};
    uint8_t ptExponent[2] = {};
    uint16_t ctRatio[2] = {};
    uint8_t ctExponent[2] = {};
    drv::ReplyBuffer<kReceiveLimit> reply;
    bool scaledFloat = false;
};

enum Command : char {
    kData = 'A', kVhd = 'B', kSet = 'C', kSag = 'a', kId = 'D', kPt = 'E', kCt = 'F',
    kMode = 'G', kTime = 'H', kTrans = 'R', kReset = 'V',
};

// Whole keywords, letter case aside. Only the four blocks are read; a type text naming none
// reads DATA, and a write keyword outside the table is refused.
constexpr drv::Keyword kCommands[] = {
    {"DATA", kData, 0, true}, {"VHD", kVhd, 0, true},     {"SET", kSet, 0, true},    {"SAG", kSag, 0, true},
    {"ID", kId, 0, true},     {"PT", kPt, 0, true},       {"CT", kCt, 0, true},      {"MODE", kMode, 0, true},
    {"TIME", kTime, 0, true}, {"TRANS", kTrans, 0, true}, {"RESET", kReset, 0, true},
};
constexpr drv::KeywordTable kCommandTable(kCommands, drv::KeywordCase::IgnoreCase);

char ReadCommand(const char* type) {
    const int32_t c = kCommandTable.Lookup(type, kData);
    return (c == kVhd || c == kSet || c == kSag) ? static_cast<char>(c) : static_cast<char>(kData);
}

// A reply starts with STX (a lone other first byte is dropped) and ends with ETX, ten bytes in
// at least. Reads test the time-out first, writes the receive limit.
constexpr drv::FrameRule kReadRule{.start = drv::StartFilter::Byte(kStx), .end = drv::EndRule::Terminator(kEtx),
                                   .capacity = kReceiveLimit};
constexpr drv::FrameRule kWriteRule{.start = drv::StartFilter::Byte(kStx), .end = drv::EndRule::Terminator(kEtx),
                                    .capacity = kReceiveLimit, .limitBeforeTimeout = true};

// The station goes out in two hexadecimal digits: one past 255 would reach another meter.
int32_t CheckStation(LOCAL_PORT_STRUCT* port, int32_t station) {
    return (station < 0 || station > 255) ? drv::RefuseStationNumber(port, station, 255) : PROTOCOL_OK;
}

drv::FrameWriter& Head(drv::FrameWriter& f, int32_t station, char command) {
    return f.RawByte(kStx).Text("MAI").Hex(static_cast<uint32_t>(station), 2).RawByte(static_cast<uint8_t>(command));
}
int32_t Finish(drv::FrameWriter& f) { return f.Text("CS").RawByte(kEtx).LengthOr(PROTOCOL_SIZE_TOO_BIG); }

int32_t CheckReply(LOCAL_PORT_STRUCT* port, const drv::ReplyBuffer<kReceiveLimit>& reply, int32_t station) {
    const auto* a = reinterpret_cast<const char*>(reply.bytes);
    const int32_t n = reply.count;
    if (reply.bytes[0] != kStx) {
        SetProtocolErrorText(port, "Received STX Code Error. Need= STX(02h), Received= %02X", reply.bytes[0]);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (strncasecmp(a + 1, "PMD", 3) != 0) {
        SetProtocolErrorMessage(port, "Received PMD Code Error");
        return PROTOCOL_REPLY_REJECTED;
    }
    const unsigned received = HexToByte(a + 4);
    if (received != (static_cast<unsigned>(station) & 0xFF)) {
        SetProtocolErrorText(port, "Received Station Code Error. Need= %02X, Received= %02X",
                             static_cast<unsigned>(station) & 0xFF, received);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (strncasecmp(a + n - 3, "CS", 2) != 0) {
        SetProtocolErrorMessage(port, "Received Check Sum ( CS ) Code Error");
        return PROTOCOL_REPLY_REJECTED;
    }
    if (reply.bytes[n - 1] != kEtx) {
        SetProtocolErrorText(port, "Received ETX Code Error. Need= ETX(03h), Received= %02X", reply.bytes[n - 1]);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

// ---- Storing a block --------------------------------------------------------------------------

// A field of the data area read as a decimal number; ":" alone stands for 10.
double FieldValue(const uint8_t* p, int width) {
    if (width == 1 && p[0] == ':') return 10;
    char text[16] = {};
    std::memcpy(text, p, static_cast<size_t>(width));
    return textnum::ReadDouble(text);
}

// 10 to the power (digit - 5), ":" standing for 10.
double ExponentFactor(uint8_t c) {
    static constexpr double kFactors[] = {0.00001, 0.0001, 0.001, 0.01, 0.1, 1, 10, 100, 1000, 10000, 100000};
    return (c >= '0' && c <= ':') ? kFactors[c - '0'] : 1;
}
// The exponent of the six-digit pairs of DATA: 0, 1 and 2 mean no value.
double SecondFactor(uint8_t c) { return (c >= '0' && c <= '2') ? 0 : 1; }

enum class Op : uint8_t {
    Skip,      // characters passed over
    Field,     // a number in `width` characters
    Pair,      // a mantissa of `width` characters and a one-character exponent
    Pair6,     // the same with the second exponent table
    Ones,      // `width` flags, a bit set for "1"
    NotN,      // `width` flags, a bit set for any character but "N"
};
struct Step {
    Op op;
    uint8_t width;
    uint8_t repeat;
};

constexpr Step kDataLayout[] = {{Op::Pair, 5, 62}, {Op::Pair6, 6, 2}, {Op::Ones, 8, 1}, {Op::NotN, 4, 1},
                                {Op::Field, 2, 5}};
constexpr Step kSetLayout[] = {{Op::Pair, 4, 4},  {Op::Field, 1, 1}, {Op::Field, 2, 5}, {Op::Field, 3, 3},
                               {Op::Pair, 4, 1},  {Op::Field, 3, 1}, {Op::Pair, 4, 3},  {Op::Field, 4, 1},
                               {Op::Field, 1, 1}};
constexpr Step kSagRecord[] = {{Op::Skip, 1, 1}, {Op::Field, 1, 1}, {Op::Field, 2, 6}, {Op::Field, 4, 1},
                               {Op::Pair, 4, 1}};

int32_t Characters(const Step& s) {
    const bool pair = s.op == Op::Pair || s.op == Op::Pair6;
    return (s.width + (pair ? 1 : 0)) * s.repeat;
}

class Walker {
public:
    Walker(LOCAL_PORT_STRUCT* port, const uint8_t* data, int32_t address, bool scaled)
        : port_(port), p_(data), a_(address), scaled_(scaled) {}

    void Run(const Step* steps, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            for (int k = 0; k < steps[i].repeat; ++k) One(steps[i]);
        }
    }

private:
    void Put(double v, unsigned sets) { drv::StoreDoubleTo(port_, a_, v, sets); }
    void One(const Step& s) {
        switch (s.op) {
            case Op::Skip: break;
            case Op::Field:
                Put(FieldValue(p_, s.width), drv::kStoreWordDwordFloat);
                ++a_;
                break;
            case Op::Pair:
            case Op::Pair6: {
                const double mantissa = FieldValue(p_, s.width);
                const uint8_t exponent = p_[s.width];
                if (scaled_) {
                    Put(mantissa, drv::kStoreWord | drv::kStoreDword);
                    const double factor = s.op == Op::Pair ? ExponentFactor(exponent) : SecondFactor(exponent);
                    PokeFloat(port_, a_, static_cast<float>(mantissa * factor));
                } else {
                    Put(mantissa, drv::kStoreWordDwordFloat);
                }
                ++a_;
                Put(FieldValue(p_ + s.width, 1), drv::kStoreWordDwordFloat);
                ++a_;
                p_ += 1;
                break;
            }
            case Op::Ones:
            case Op::NotN: {
                uint16_t bits = 0;
                for (int i = 0; i < s.width; ++i) {
                    const bool set = s.op == Op::Ones ? p_[i] == '1' : p_[i] != 'N';
                    if (set) bits = static_cast<uint16_t>(bits | 1u << i);
                }
                Put(bits, drv::kStoreWordDwordFloat);
                ++a_;
                break;
            }
        }
        p_ += s.width;
    }

    LOCAL_PORT_STRUCT* port_;
    const uint8_t* p_;
    int32_t a_;
    bool scaled_;
};

template <size_t N>
int32_t LayoutCharacters(const Step (&steps)[N], int records = 1) {
    int32_t n = 0;
    for (const Step& s : steps) n += Characters(s);
    return n * records;
}

// The block of a checked reply from the method's first cell. A reply too short for its fields
// is refused before anything is stored.
int32_t StoreBlock(LOCAL_PORT_STRUCT* port, const PortState& st, const SCAN_METHOD_STRUCT* m, char command) {
    const int32_t n = st.reply.count;
    const int32_t data = n - kMinReply;  // between the station's character and "CS"
    int32_t need = 0;
    switch (command) {
        case kSet: need = LayoutCharacters(kSetLayout); break;
        case kSag: need = LayoutCharacters(kSagRecord, 3); break;
        case kVhd: need = 0; break;
        default: need = LayoutCharacters(kDataLayout); break;
    }
    if (data < need) return drv::RefuseSize(port, n, need + kMinReply);
    Walker w(port, st.reply.bytes + kDataStart, m->bufferAddress, st.scaledFloat);
    switch (command) {
        case kSet: w.Run(kSetLayout, std::size(kSetLayout)); break;
        case kSag:
            for (int i = 0; i < 3; ++i) w.Run(kSagRecord, std::size(kSagRecord));
            break;
        case kVhd: {
            // As many pairs as the reply holds.
            static constexpr Step kPair[] = {{Op::Pair, 4, 1}};
            for (int32_t i = 0; i < data / 5; ++i) w.Run(kPair, 1);
            break;
        }
        default: w.Run(kDataLayout, std::size(kDataLayout)); break;
    }
    return PROTOCOL_OK;
}

// ---- Writes -----------------------------------------------------------------------------------

int32_t ReadDigits(const uint8_t* p, int width) {
    char text[8] = {};
    std::memcpy(text, p, static_cast<size_t>(width));
    return static_cast<int32_t>(textnum::ReadDecimal(text));
}

// The PT and CT settings as the meter holds them, read before a PT or CT write.
int32_t ReadSettings(LOCAL_PORT_STRUCT* port, PortState& st, int32_t station) {
    uint8_t* tx = port->requestFrame;
    drv::FrameWriter f(tx, LOCAL_PORT_REQUEST_FRAME);
    const int32_t length = Finish(Head(f, station, kSet));
    int32_t r = drv::Exchange(port, tx, length, kReadRule, st.reply.State(),
                              {.clearInputFirst = true, .minLength = kMinReply, .timeoutSec = port->readTimeoutSec});
    if (r != drv::kFrameComplete) return r;
    r = CheckReply(port, st.reply, station);
    if (r != PROTOCOL_OK) return r;
    if (st.reply.count < kMinReply + 20) return drv::RefuseSize(port, st.reply.count, kMinReply + 20);
    const uint8_t* p = st.reply.bytes + kDataStart;
    for (int i = 0; i < 2; ++i, p += 5) {
        st.ptRatio[i] = static_cast<uint16_t>(ReadDigits(p, 4));
        st.ptExponent[i] = static_cast<uint8_t>(ReadDigits(p + 4, 1));
    }
    for (int i = 0; i < 2; ++i, p += 5) {
        st.ctRatio[i] = static_cast<uint16_t>(ReadDigits(p, 4));
        st.ctExponent[i] = static_cast<uint8_t>(ReadDigits(p + 4, 1));
    }
    return PROTOCOL_OK;
}

// The four parts of a PT or CT setting with the one the address names replaced.
int32_t PutRatios(LOCAL_PORT_STRUCT* port, drv::FrameWriter& f, const uint16_t (&ratio)[2], const uint8_t (&exponent)[2],
                  uint32_t address, int32_t value, const char* addressText) {
    if (address > 3) {
        SetProtocolErrorMessage(port, addressText);
        return PROTOCOL_DRIVER_ERROR;
    }
    for (uint32_t side = 0; side < 2; ++side) {
        const uint32_t r = address == side * 2 ? (static_cast<uint32_t>(value) & 0xFFFF) % 10000 : ratio[side] % 10000;
        const uint32_t e = address == side * 2 + 1 ? static_cast<uint32_t>(value) % 10 : exponent[side] % 10;
        f.Decimal(r, 4).Decimal(e, 1);
    }
    return PROTOCOL_OK;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double written, const char* extra1) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const int32_t command = kCommandTable.Lookup(extra1);
    if (command < 0) {
        SetProtocolErrorMessage(port, "Write Command Error. \nCommand = ID,PT,CT : ID, PT, CT Setting, MODE : "
                                      "Connection Mode, \nTIME : Date/Time, TRANS : 변압기 종류, RESET : 전력 Clear.");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (int32_t r = CheckStation(port, station); r != PROTOCOL_OK) return r;
    // ID, PT, CT, MODE, TRANS and RESET send the value as digits, which NaN and the infinities have
    // not: refused before PT and CT read the settings back.
    const bool sendsValue = command == kId || command == kPt || command == kCt || command == kMode ||
                            command == kTrans || command == kReset;
    if (sendsValue && !std::isfinite(written)) return drv::RefuseNonFiniteValue(port, written);
    const int32_t value = drv::WrapToI32(written);
    if (command == kPt || command == kCt) {
        // The address names the part written; cut to 16 bits, one above 65535 would name another.
        if (address < 0 || address > 0xFFFF) {
            return drv::RefuseTooLong(port, "Write Address", address, 0xFFFF, PROTOCOL_BAD_ADDRESS);
        }
        if (int32_t r = ReadSettings(port, *st, station); r != PROTOCOL_OK) return r;
    }

    uint8_t* tx = port->requestFrame;
    drv::FrameWriter f(tx, LOCAL_PORT_REQUEST_FRAME);
    Head(f, station, static_cast<char>(command));
    switch (command) {
        case kId: f.Hex(static_cast<uint32_t>(value) & 0xFF, 2); break;
        case kPt:
        case kCt: {
            const bool pt = command == kPt;
            const uint32_t part = static_cast<uint32_t>(address);
            const int32_t r = pt ? PutRatios(port, f, st->ptRatio, st->ptExponent, part, value,
                                             "PT Setting Address Error. Address 0 ~ 1 : PT 1 차측 Ratio, 지수, "
                                             "Address 2 ~ 3 : PT 2 차측 Ratio, 지수.")
                                 : PutRatios(port, f, st->ctRatio, st->ctExponent, part, value,
                                             "CT Setting Address Error. Address 0 ~ 1 : CT 1 차측 Ratio, 지수, "
                                             "Address 2 ~ 3 : CT 2 차측 Ratio, 지수.");
            if (r != PROTOCOL_OK) return r;
            break;
        }
        case kMode:
        case kTrans:
        case kReset: f.Decimal(static_cast<uint32_t>(value) % 10, 1); break;
        case kTime: {
            const plat::LocalTime t = plat::GetLocalTime();
            f.Decimal(t.year % 100, 2).Decimal(t.month, 2).Decimal(t.day, 2).Decimal(t.hour, 2).Decimal(t.minute, 2);
            break;
        }
        default: break;  // DATA, VHD, SET, SAG: the read request, checked, nothing stored
    }
    const int32_t length = Finish(f);
    if (length < 0) return -length;
    const int32_t r = drv::Exchange(port, tx, length, kWriteRule, st->reply.State(),
                                    {.clearInputFirst = true, .minLength = kMinReply});
    return r == drv::kFrameComplete ? CheckReply(port, st->reply, station) : r;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "PSDTech PQM"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    // Any number but 0 scales the mantissas into the FLOAT cells.
    static constexpr drv::OptionField kOptions[] = {{"scaled float", 0, -32768, 32767}};
    int32_t values[1];
    drv::ReadOptions(port, kOptions, values);
    st->scaledFloat = values[0] != 0;
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const char command = ReadCommand(drv::TypeText(m).c_str());
    int32_t r = drv::ReadStep(port, kReadRule, st->reply.State(),
                              {.frame = port->requestFrame, .minLength = kMinReply, .clearInputFirst = true},
                              [&](uint8_t* frame, int32_t room) {
                                  const int32_t refused = CheckStation(port, m->station);
                                  if (refused != PROTOCOL_OK) return -refused;
                                  drv::FrameWriter f(frame, room);
                                  return Finish(Head(f, m->station, command));
                              });
    if (r != drv::kFrameComplete) return r;
    r = CheckReply(port, st->reply, m->station);
    return r == PROTOCOL_OK ? StoreBlock(port, *st, m, command) : r;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    return WriteTransaction(port, station, address, value, extra1);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    return WriteTransaction(port, station, address, value, extra1);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "station,        type,       address,    buf address, read size (PSDTech PQM)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawOneLineRow(dc, x, y, method);
}
