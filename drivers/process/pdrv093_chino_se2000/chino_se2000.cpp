// CHINO SE2000 series controllers over their ASCII protocol, several on one line:
//
//   read      ENQ st STX "R" item ":aa" | ":aa*bb" ETX sum CR LF       item: PV01, SV22 ...
//   write     ENQ st STX "W" item ":aa=" value ETX sum CR LF
//   reply     ACK st STX "A" item|status ... data,data,... ETX sum CR LF
//
// st is the station as two decimal digits in a request; a reply's two station characters are a
// hexadecimal byte, compared with the station (station 12 answers "0C"). The sum is the 8-bit sum of the bytes from the one after STX through ETX, sent low nibble first.
// Settings made of two values are written as a pair: the pair is read back, one value replaced,
// and both sent.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/process/common/chino_link.h"
#include "drivers/process/common/driver_checks.h"
#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr uint8_t kEnq = 0x05, kStx = 0x02, kEtx = 0x03, kAck = 0x06;
constexpr int32_t kShortestReply = 8;
constexpr int32_t kSumFrom = 4;       // the byte after STX, in requests and replies alike
constexpr int32_t kLastStation = 31;  // the station field carries 0 to 31
constexpr int32_t kStations = 32;
constexpr int32_t kLastAddress = 99;
constexpr int kMaxFields = 100;
constexpr int kLongestValue = 40;  // the write frame's room for its value text

enum Item : int32_t {
    kPV01 = 0, kPV02, kSV02, kSV20, kSV21, kSV22, kSV23, kSV25, kSV30, kSV51, kSV53, kSV54, kSV55, kSV56,
};

struct PortState {
    int32_t itemCode = kPV01;
    double pairFirst = 0;
    double pairSecond = 0;
    char itemText[20] = {};
    uint8_t frame[64] = {};  // the request in flight; its station and item are compared with the reply
};

constexpr drv::Keyword kItems[] = {{"PV01", kPV01}, {"PV02", kPV02}, {"SV02", kSV02}, {"SV20", kSV20},
                                   {"SV21", kSV21}, {"SV22", kSV22}, {"SV23", kSV23}, {"SV25", kSV25},
                                   {"SV30", kSV30}, {"SV51", kSV51}, {"SV53", kSV53}, {"SV54", kSV54},
                                   {"SV55", kSV55}, {"SV56", kSV56}};
constexpr drv::KeywordTable kItemTable(kItems, drv::KeywordCase::IgnoreCase);

constexpr drv::FrameRule kReadReplyRule{.end = drv::EndRule::CrLf()};
// Within a write a lone first byte other than ACK is dropped.
constexpr drv::FrameRule kWriteReplyRule{.start = drv::StartFilter::Byte(kAck), .end = drv::EndRule::CrLf()};

bool IsTextItem(int32_t code) { return code == kSV25 || code == kSV51; }
bool IsPairItem(int32_t code) {
    return code == kSV02 || code == kSV22 || code == kSV23 || code == kSV30 || (code >= kSV53 && code <= kSV56);
}

// The item's code (PV01 for a text that names none); the text value of SV25 and SV51 is the part
// after '=' ("SV25=LINE0007"), at most 8 characters.
int32_t LookupItemCode(PortState& st, const char* text) {
    const int32_t code = kItemTable.Lookup(text, kPV01);
    if (IsTextItem(code)) {
        std::memset(st.itemText, 0, sizeof st.itemText);
        CommaBlockString parts(text);
        parts.SetSeparator('=');
        char first[40] = {};
        parts.GetToken(first, sizeof first);
        parts.GetToken(st.itemText, 9);
    }
    return code;
}

uint8_t At(const uint8_t* bytes, int32_t n, int32_t i) { return i >= 0 && i < n ? bytes[i] : 0; }

// ENQ, the station digits, STX, the kind, the item's four characters as written; the caller
// adds the address part, then Finish.
void BeginFrame(drv::FrameWriter& f, int32_t station, char kind, const char* item) {
    f.RawByte(kEnq).Decimal(station, 2).RawByte(kStx).RawByte(static_cast<uint8_t>(kind));
    f.Bytes(item, 4);
}

int32_t FinishFrame(PortState& st, drv::FrameWriter& f) {
    return f.Ok() ? chino::FinishFrameFrom(st.frame, sizeof st.frame, f.Length(), kSumFrom) : -1;
}

int32_t RefuseStation(LOCAL_PORT_STRUCT* port, int32_t station) {
    return drv::RefuseStationNumber(port, station, kLastStation);
}

// A read request of one address or a range; answers its length.
int32_t BuildReadRequest(PortState& st, int32_t station, const char* item, int32_t start, int32_t size) {
    std::memset(st.frame, 0, sizeof st.frame);
    drv::FrameWriter f(st.frame, sizeof st.frame);
    BeginFrame(f, station, 'R', item);
    char address[24];
    if (size >= 2) {
        std::snprintf(address, sizeof address, ":%02d*%02d", start, start + size - 1);
    } else {
        std::snprintf(address, sizeof address, ":%02d", start);
    }
    f.Text(address);
    return FinishFrame(st, f);
}

int32_t CheckReply(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* r, int32_t n, int32_t station,
                   bool write) {
    if (At(r, n, 0) != kAck) {
        SetProtocolErrorText(port, "Received ACK Code Error. Need= ACK(06h), Received= %02X", At(r, n, 0));
        return PROTOCOL_REPLY_REJECTED;
    }
    // The station goes out in decimal digits but comes back as a hexadecimal byte.
    const char digits[3] = {static_cast<char>(At(r, n, 1)), static_cast<char>(At(r, n, 2)), '\0'};
    const uint8_t received = HexToByte(digits);
    const auto need = static_cast<uint8_t>(station & 0xFF);
    if (received != need) {
        SetProtocolErrorText(port, "Received Station Error. Need Station = %02X, Received = %02X", need, received);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (At(r, n, 3) != kStx) {
        SetProtocolErrorText(port, "Received STX Code Error. Need= STX(02h), Received= %02X", At(r, n, 3));
        return PROTOCOL_REPLY_REJECTED;
    }
    if (At(r, n, 4) != 'A') {
        SetProtocolErrorText(port, "Received Start Response Code Error. Need = A, Received = %c", At(r, n, 4));
        return PROTOCOL_REPLY_REJECTED;
    }
    for (int32_t i = 5; i <= 8; ++i) {
        if (write && At(r, n, i) != '0') {
            const char code[5] = {static_cast<char>(At(r, n, 10)), static_cast<char>(At(r, n, 11)),
                                  static_cast<char>(At(r, n, 12)), static_cast<char>(At(r, n, 13)), '\0'};
            SetProtocolErrorText(port, "Received Sub Command Error. Error Code = %04X", HexToWord(code));
            return PROTOCOL_REPLY_REJECTED;
        }
        if (!write && At(r, n, i) != st.frame[i]) {
            SetProtocolErrorText(port, "Received Sub Command Error.");
            return PROTOCOL_REPLY_REJECTED;
        }
    }
    return chino::CheckEtxAndSum(port, r, n, kSumFrom);
}

// The reply's data from `from` on, as terminated text.
std::string DataText(const uint8_t* r, int32_t n, int32_t from) {
    return from < n ? std::string(reinterpret_cast<const char*>(r + from), static_cast<size_t>(n - from))
                    : std::string();
}

// The next comma-separated field, cut at the first ETX, CR or LF; cut tells whether it was.
std::string NextField(CommaBlockString& fields, bool& cut) {
    char field[50] = {};
    fields.GetToken(field, sizeof field);
    const size_t end = std::strcspn(field, "\x03\r\n");
    cut = field[end] != '\0';
    return std::string(field, end);
}

void StoreReplyFields(LOCAL_PORT_STRUCT* port, const PortState& st, const SCAN_METHOD_STRUCT* m, const uint8_t* r,
                      int32_t n) {
    const std::string data = DataText(r, n, m->readSize < 2 ? 13 : 16);
    CommaBlockString fields(data.c_str());
    int32_t a = m->bufferAddress;
    for (int i = 0; i < kMaxFields && !fields.IsEnd(); ++i) {
        bool cut = false;
        const std::string field = NextField(fields, cut);
        switch (st.itemCode) {
            case kPV01: {
                // Status digits, a blank, the value: "01 123.5".
                const size_t blank = field.find(' ');
                const size_t first = std::min(blank == std::string::npos ? field.size() : blank, size_t{19});
                if (first >= 2) {
                    // The last two characters of the first part.
                    PokeValueFromInt64(port, m, static_cast<uint16_t>(a), field[first - 2] - '0');
                    PokeValueFromInt64(port, m, static_cast<uint16_t>(a + 1), field[first - 1] - '0');
                    if (blank != std::string::npos && blank + 1 < field.size()) {
                        PokeValueFromDouble(port, m, static_cast<uint16_t>(a + 2),
                                            textnum::ReadDouble(field.c_str() + first));
                    }
                }
                a += 3;
                break;
            }
            case kPV02: {
                const std::string status = field.substr(0, 2);
                PokeValueFromDouble(port, m, static_cast<uint16_t>(a), textnum::ReadDouble(status.c_str()));
                PokeValueFromDouble(port, m, static_cast<uint16_t>(a + 1),
                                    textnum::ReadDouble(field.size() > 2 ? field.c_str() + 2 : ""));
                a += 2;
                break;
            }
            case kSV25:
            case kSV51: PokeString(port, static_cast<uint16_t>(a++), field.c_str()); break;
            default: PokeValueFromDouble(port, m, static_cast<uint16_t>(a++), textnum::ReadDouble(field.c_str()));
        }
        if (cut) break;
    }
}

// The pair of a setting, read back within the write; 1, the read's failure, or 1000 when the
// reply carries fewer than two values.
int32_t ReadBackPair(LOCAL_PORT_STRUCT* port, PortState& st, int32_t station, const char* item, int32_t address) {
    const int32_t length = BuildReadRequest(st, station, item, address, 1);
    const drv::ReplyState reply = drv::PortReply(port);
    int32_t r = drv::Exchange(port, st.frame, length, kReadReplyRule, reply,
                              {.clearInputFirst = true, .minLength = kShortestReply,
                               .timeoutSec = port->readTimeoutSec});
    if (r != drv::kFrameComplete) return r;
    r = CheckReply(port, st, reply.area, *reply.count, station, false);
    if (r != PROTOCOL_OK) return r;
    const std::string data = DataText(reply.area, *reply.count, 13);
    CommaBlockString fields(data.c_str());
    bool cut = false;
    st.pairFirst = textnum::ReadDouble(NextField(fields, cut).c_str());
    if (cut || fields.IsEnd()) return PROTOCOL_CODE_BAD;
    st.pairSecond = textnum::ReadDouble(NextField(fields, cut).c_str());
    return PROTOCOL_OK;
}

// Text for a one-digit field ("%1d"): the value, truncated, must be one digit, or it would reach
// the device as its last digit only.
bool OneDigit(double value) {
    const int64_t whole = drv::TruncToInt64(value);
    return whole >= 0 && whole <= 9;
}

int16_t Signed16(double value) { return static_cast<int16_t>(drv::WrapToU16(value)); }

// The decimal places of SV22 and SV23: the number after '-' in the write's text ("SV22-1"), 0
// when there is none, at most 7.
int DecimalPlaces(const char* extra1) {
    CommaBlockString parts(extra1);
    parts.SetSeparator('-');
    char field[40] = {};
    parts.GetToken(field, sizeof field);
    if (parts.IsEnd()) return 0;
    parts.GetToken(field, sizeof field);
    const int64_t places = textnum::ReadDecimal(field);
    return places < 0 ? 0 : (places > 7 ? 7 : static_cast<int>(places));
}

// The value text of a write; false (with the port's text) when it cannot be carried.
bool ValueText(LOCAL_PORT_STRUCT* port, const PortState& st, const char* extra1, double v, uint16_t extra2,
               char (&out)[64]) {
    const double first = extra2 == 0 ? v : st.pairFirst;
    const double second = extra2 == 0 ? st.pairSecond : v;
    int length = 0;
    switch (st.itemCode) {
        case kSV02:
            length = std::snprintf(out, sizeof out, "%2ld,%2ld", static_cast<long>(drv::WrapToI32(first)),
                                   static_cast<long>(drv::WrapToI32(second)));
            break;
        case kSV22:
        case kSV23: {
            const int places = DecimalPlaces(extra1);
            length = std::snprintf(out, sizeof out, "%5.*f,%5.*f", places, first, places, second);
            break;
        }
        case kSV30:
        case kSV54:
            if (!OneDigit(first) || !OneDigit(second)) {
                SetProtocolErrorText(port, "Write Value Error. Value = %g, %g : each 0 ~ 9", first, second);
                return false;
            }
            length = std::snprintf(out, sizeof out, "%1d,%1d", drv::WrapToI32(first), drv::WrapToI32(second));
            break;
        case kSV53:
        case kSV55:
        case kSV56: length = std::snprintf(out, sizeof out, "%2d,%2d", Signed16(first), Signed16(second)); break;
        case kSV20: length = std::snprintf(out, sizeof out, "%2d", Signed16(v)); break;
        case kSV21: length = std::snprintf(out, sizeof out, "%1d", Signed16(v)); break;
        default:
            // The text goes as it stands; a CR, LF or ETX in it would end the frame early.
            if (proc::FirstFrameEnd(st.itemText, std::string_view("\r\n\x03", 3)) >= 0) {
                SetProtocolErrorText(port,
                                     "Write Text Error. CR, LF and ETX end the frame and cannot be sent in the text.");
                return false;
            }
            length = std::snprintf(out, sizeof out, "%s", st.itemText);
    }
    // A value text that does not fit the frame would be cut and reach the device as another value.
    if (length < 0 || length > kLongestValue) {
        SetProtocolErrorText(port, "Write Value Error. Value Text Length = %d, Limit = %d", length, kLongestValue);
        return false;
    }
    return true;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* extra1, double v,
                         uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* item = extra1 ? extra1 : "";
    st->itemCode = LookupItemCode(*st, item);
    if (st->itemCode == kPV01 || st->itemCode == kPV02) {
        SetProtocolErrorText(port, "Write Command Error. Command = SV02, SV20 ....");
        return PROTOCOL_DRIVER_ERROR;
    }
    // A write to station 33 would reach station 1 and change its setting before the reply's
    // station check could refuse it: a station the field cannot carry is refused unsent.
    if (station < 0 || station > kLastStation) return RefuseStation(port, station);
    // The address field has two digits: address 105 would write address 5.
    if (address > kLastAddress) return drv::RefuseTooLong(port, "Address", address, kLastAddress);
    // A number item's value that is no finite number has no digits: refused before the pair is
    // read back or anything is sent. The text items do not look at the value.
    if (!IsTextItem(st->itemCode) && !std::isfinite(v)) return drv::RefuseNonFiniteValue(port, v);
    if (IsPairItem(st->itemCode)) {
        const int32_t r = ReadBackPair(port, *st, station, item, address);
        if (r != PROTOCOL_OK) return r;
    }
    char value[64];
    if (!ValueText(port, *st, item, v, extra2, value)) return PROTOCOL_DRIVER_ERROR;
    std::memset(st->frame, 0, sizeof st->frame);
    drv::FrameWriter f(st->frame, sizeof st->frame);
    BeginFrame(f, station, 'W', item);
    f.Text(":").Decimal(address, 2).Text("=").Text(value);
    const int32_t length = FinishFrame(*st, f);
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::Exchange(port, st->frame, length, kWriteReplyRule, reply,
                                    {.clearInputFirst = true, .minLength = kShortestReply});
    if (r != drv::kFrameComplete) return r;
    return CheckReply(port, *st, reply.area, *reply.count, station, true);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "CHINO SE2000"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st || !MethodAt(port, methodIndex)) return PROTOCOL_BAD_COMMAND;
    SCAN_METHOD_STRUCT* m = &port->readMethods[methodIndex];
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        const auto type = drv::TypeText(m);
        st->itemCode = LookupItemCode(*st, type.c_str());
        // A type text that names no item reads PV01, and the method shows it from then on.
        if (st->itemCode == kPV01 && strncasecmp(type.c_str(), "PV01", 4) != 0) {
            drv::StoreMethodText(m->typeText, "PV01");
        }
        // The address fields carry two digits each, as a write's does: a third would malform the
        // request, so a first or last address past 99 is refused unsent.
        const int32_t start = static_cast<uint16_t>(m->startAddress);
        const int32_t last = m->readSize >= 2 ? start + m->readSize - 1 : start;
        if (last > kLastAddress) return drv::RefuseTooLong(port, "Address", last, kLastAddress);
        // A read carries the station modulo 32; the reply of another station is refused by its
        // station check.
        const int32_t length =
            BuildReadRequest(*st, m->station % kStations, drv::TypeText(m).c_str(), start, m->readSize);
        return drv::StartRead(port, st->frame, length, reply, kShortestReply, true);
    }
    int32_t r = drv::CollectReply(port, kReadReplyRule, reply);
    if (r != drv::kFrameComplete) return r;
    r = CheckReply(port, *st, reply.area, *reply.count, m->station, false);
    if (r == PROTOCOL_OK) StoreReplyFields(port, *st, m, reply.area, *reply.count);
    return r;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return drv::ForwardWriteBit(port, station, address, value, extra1, extra2, WriteTransaction,
                                drv::AddressForm::HexDigitsAsDecimal);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return drv::ForwardWriteWord(port, station, address, value, extra1, extra2, WriteTransaction,
                                 drv::AddressForm::HexDigitsAsDecimal);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y,
                          "station,     Command,Pattern/Type No,   buf address, Step/Para No (CHINO SE2000 Scanner)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawOneLineRow(dc, x, y, method, drv::OneLineLayout{{0, 10, 20, 35, 45}});
}
