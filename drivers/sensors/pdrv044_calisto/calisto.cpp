// CALISTO dissolved-hydrogen and moisture monitor. A request is a command word (the read method's
// type text, or a write's command with an optional value) and CR LF; with the station header on
// (the default) it starts "#/NN/" and the answer starts "A/NN/" and ends with a "CRC:" field, the
// decimal CRC-16/CCITT-FALSE of every byte before it. The answer is a line of ';'-separated fields:
// tagged values ("H2PPM:12.5"), a date or time, or, for the four record-navigation commands, the
// monitor's stored records one after another. Each field goes to consecutive STRING cells (its tag
// and its value) and its value to consecutive numeric cells.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/process/common/driver_checks.h"
#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr int32_t kReceiveLimit = 5000;
constexpr int32_t kShortestAnswer = 4;
constexpr size_t kMaxFields = 501;
constexpr size_t kMaxRecordFields = 500;

enum Kind : int32_t { kSts = 0, kDate = 1, kTime = 2, kWppm = 3, kTop = 5, kPrev = 6, kNext = 7, kBottom = 8, kOther = 9 };

constexpr drv::Keyword kKinds[] = {
    {"STS", kSts}, {"DATE", kDate}, {"TIME", kTime}, {"WPPM", kWppm},
    {"TOP", kTop}, {"PREV", kPrev}, {"NEXT", kNext}, {"BOTTOM", kBottom},
};
constexpr drv::KeywordTable kKindTable{kKinds, drv::KeywordCase::IgnoreCase};

bool IsNavigation(int32_t kind) { return kind >= kTop && kind <= kBottom; }

// Navigation status at the buffer address.
constexpr double kStatusSent = 32768, kStatusFailed = 1, kStatusDecoding = 0, kStatusTop = 3, kStatusBottom = 5;

struct PortState {
    int32_t kind = kOther;
    bool header = true;
    drv::ReplyBuffer<kReceiveLimit> reply;
};

constexpr drv::FrameRule kReadRule{.end = drv::EndRule::CrLf(), .capacity = kReceiveLimit};
constexpr drv::FrameRule kWriteRule{.end = drv::EndRule::CrLf(), .capacity = kReceiveLimit, .limitBeforeTimeout = true};

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

double Number(std::string_view text) { return textnum::ReadDouble(std::string(text).c_str()); }

// A fixed-position number of a date or time field: `width` characters at `at`.
double Digits(std::string_view text, size_t at, size_t width) {
    return at < text.size() ? Number(text.substr(at, width)) : 0;
}

// The request: header, command word as typed, the value of a write, CR LF. A command word holding
// a CR or LF is refused (it would end the line early on the monitor's side; a tab or any other
// byte goes out as it stands), and so is a request longer than the transmit area; nothing is sent
// then.
int32_t BuildRequest(LOCAL_PORT_STRUCT* port, const PortState& st, int32_t station, const char* command,
                     const double* value, uint8_t* frame, int32_t room) {
    if (const int at = proc::FirstFrameEnd(command, proc::kLineEnds); at >= 0) {
        SetProtocolErrorText(port, "Command Word Error. A line end (%02Xh) cannot be sent inside a command.",
                             static_cast<uint8_t>(command[at]));
        return -PROTOCOL_DRIVER_ERROR;
    }
    if (st.header && (station < 0 || station > 99)) {
        // Two digits cannot carry it: the header would name another monitor.
        SetProtocolErrorText(port, "Station Number Error. Station = %d, Need Station = 0 ~ 99", station);
        return -PROTOCOL_DRIVER_ERROR;
    }
    std::string request;
    if (st.header) {
        char lead[8];
        std::snprintf(lead, sizeof lead, "#/%02d/", station);
        request = lead;
    }
    request += command;
    if (value) {
        // The value goes as decimal text: one that is no finite number would put nan or inf there.
        if (!std::isfinite(*value)) return -drv::RefuseNonFiniteValue(port, *value);
        char text[400];
        if (st.kind == kWppm) {
            std::snprintf(text, sizeof text, " %f", *value);
        } else {
            std::snprintf(text, sizeof text, " %lld", static_cast<long long>(drv::TruncToInt64(*value)));
        }
        request += text;
    }
    request += "\r\n";
    const auto length = static_cast<int32_t>(std::min<size_t>(request.size(), INT32_MAX));
    if (length > room) return -drv::RefuseTooLong(port, "Request Length", length, room);
    std::memcpy(frame, request.data(), static_cast<size_t>(length));
    return length;
}

// The answer's start, station and command echo, and with the header its CRC field.
int32_t CheckHeader(LOCAL_PORT_STRUCT* port, const PortState& st, int32_t station, const char* command,
                    std::string_view answer, const std::vector<std::string_view>& fields) {
    if (st.header) {
        if (!StartsWithNoCase(answer, "A/")) {
            SetProtocolErrorText(port, "Received Start Code Error. Recv Start Code = %c%c, Need Code = A/", answer[0],
                                 answer[1]);
            return PROTOCOL_DRIVER_ERROR;
        }
        const int32_t received = drv::WrapToI32(Digits(answer, 2, 2));
        if (received != (station & 0xFF)) {
            SetProtocolErrorText(port, "Received Start Station Error. Recv Station = %02d, Need Station = %02d",
                                 received, station & 0xFF);
            return PROTOCOL_DRIVER_ERROR;
        }
    }
    const std::string_view body = answer.substr(std::min<size_t>(st.header ? 5 : 0, answer.size()));
    const std::string_view word(command);
    if (!StartsWithNoCase(body, word.substr(0, 4))) {
        const std::string echo(body.substr(0, std::min<size_t>(word.size(), 79)));
        SetProtocolErrorText(port, "Received Read Data Type Error. Recv Data Type = %s, Need Data Type = %s",
                             echo.c_str(), command);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (!st.header) return PROTOCOL_OK;

    auto crc = std::find_if(fields.begin(), fields.end(), [](std::string_view f) { return StartsWithNoCase(f, "CRC"); });
    const size_t digits = crc == fields.end() || crc->size() < 4 ? 0 : crc->size() - 4;
    if (digits < 1 || digits > 5) {
        SetProtocolErrorText(port, "Recv Code Does Not Exist CRC Code.");
        return PROTOCOL_DRIVER_ERROR;
    }
    // The CRC field stands last, before CR LF: everything before "CRC:" is covered.
    const size_t total = answer.size() + 2;
    if (total < digits + 6) {
        SetProtocolErrorText(port, "Recv Data Size Too Small.");
        return PROTOCOL_DRIVER_ERROR;
    }
    // The field is the monitor's text: read it with the stores' defined truncation, low 16 bits
    // ("1e10" or "nan" would make a plain cast undefined).
    const uint16_t received = drv::WrapToU16(Number(crc->substr(4)));
    const uint16_t need = drv::Crc16CcittFalse(answer.data(), static_cast<int>(total - digits - 6));
    if (received != need) {
        SetProtocolErrorText(port, "Received CRC Error. Recv CRC = %0d, Need CRC = %d", received, need);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

// ---- Decoding ---------------------------------------------------------------------------------

// Numeric and STRING cells are filled upwards, each from its own first address.
struct Cells {
    LOCAL_PORT_STRUCT* port;
    int32_t number;
    int32_t text;
    void Number(double v) { PokeWordDwordFloatFromDouble(port, number++, v); }
    void Skip(int n) { number += n; }
    void Text(std::string_view t) { PokeString(port, text++, std::string(t).c_str()); }
    // A field's tag (the part before its first ':') and, when there is one, its value.
    void Field(std::string_view field) {
        const size_t colon = field.find(':');
        Text(field.substr(0, colon));
        if (colon != std::string_view::npos && colon + 1 < field.size()) Text(field.substr(colon + 1));
    }
};

// A device error field: '#' and a two-digit code. Answers 2006 with its text, else 1.
int32_t CheckDeviceError(LOCAL_PORT_STRUCT* port, std::string_view field) {
    if (field.empty() || field[0] != '#') return PROTOCOL_OK;
    const int32_t code = drv::WrapToI32(Digits(field, 1, 2));
    static const char* const kTexts[] = {"Invalid Command. Code = 1", "Command Not Accessible. Code = 2",
                                         "Parameter Error. Code = 3", "State Unknown. Code = 4"};
    if (code >= 1 && code <= 4) {
        SetProtocolErrorMessage(port, kTexts[code - 1]);
    } else {
        SetProtocolErrorText(port, "Error Command Code Received. Code = %0d", code);
    }
    return PROTOCOL_DRIVER_ERROR;
}

double StateWord(std::string_view text) {
    struct Word {
        const char* text;
        int value;
    };
    static const Word kWords[] = {{"Normal", 0}, {"Single", 0}, {"Disable", 0}, {"SATURATION", 0},
                                  {"Inverse", 1}, {"Dual", 1}, {"Full", 1}, {"PPM", 1},
                                  {"Simple", 2}, {"Test", 3}};
    for (const Word& w : kWords) {
        if (StartsWithNoCase(text, w.text)) return w.value;
    }
    return Number(text);
}

// Up to four characters read as hexadecimal digits; any other character counts 0 in its place.
double HexField(std::string_view text) {
    uint32_t value = 0;
    for (size_t i = 0; i < text.size() && i < 4; ++i) {
        const int digit = drv::HexDigitAnyCase(text[i]);
        value = value * 16 + static_cast<uint32_t>(digit < 0 ? 0 : digit);
    }
    return value;
}

// Three numbers of a date or time at fixed places: the first `firstWidth` characters long, the
// others two. Their cells are kept also when the field is too short to hold them.
void DecodeParts(Cells& cells, std::string_view f, const size_t (&at)[3], size_t firstWidth, size_t minimum) {
    if (f.size() < minimum) return cells.Skip(3);
    cells.Number(Digits(f, at[0], firstWidth));
    cells.Number(Digits(f, at[1], 2));
    cells.Number(Digits(f, at[2], 2));
}

// One tagged field's numeric cells.
void DecodeTagged(Cells& cells, int32_t kind, std::string_view f) {
    const size_t colon = f.find(':');
    const std::string_view value = colon == std::string_view::npos ? std::string_view() : f.substr(colon + 1);
    if (StartsWithNoCase(f, "DATE:")) return DecodeParts(cells, f, {5, 10, 13}, 4, 15);
    if (StartsWithNoCase(f, "TIME:")) return DecodeParts(cells, f, {5, 8, 11}, 2, 13);
    static const char* const kCoded[] = {"WWC:", "WRS:", "OTT:"};
    for (int code = 0; code < 3; ++code) {
        if (StartsWithNoCase(f, kCoded[code])) {
            if (kind == kSts) cells.Number(code);
            return cells.Number(Number(value));
        }
    }
    if (StartsWithNoCase(f, "ERR:")) return cells.Number(HexField(value));
    // The monitor's record-count state is a state word after its tag.
    if (StartsWithNoCase(f, "NBRC:")) return cells.Number(StateWord(value));
    cells.Number(Number(value));  // H2PPM, H2CT, HA1, HA2, WA1, WA2 and any other tag
}

bool EndsDecoding(std::string_view f) { return StartsWithNoCase(f, "CRC:") || StartsWithNoCase(f, "\r\n"); }

int32_t DecodeTaggedAnswer(LOCAL_PORT_STRUCT* port, int32_t kind, const std::vector<std::string_view>& fields,
                           int32_t address) {
    Cells cells{port, address, address};
    for (size_t i = 0; i < fields.size(); ++i) {
        const std::string_view f = fields[i];
        if (EndsDecoding(f)) break;
        if (i == 0) {
            cells.Field(f);  // the header and the command echo
            continue;
        }
        if (kind == kDate || kind == kTime) {
            const int32_t r = CheckDeviceError(port, f);
            if (r != PROTOCOL_OK) return r;
            if (kind == kDate) {
                DecodeParts(cells, f, {0, 5, 8}, 4, 10);  // YYYY/MM/DD
            } else {
                DecodeParts(cells, f, {0, 3, 6}, 2, 8);  // HH:MM:SS
            }
            cells.Text(f);
            return PROTOCOL_OK;
        }
        DecodeTagged(cells, kind, f);
        cells.Field(f);
    }
    return PROTOCOL_OK;
}

// The monitor's records: after the header, each record is a date, a time and its values, and an
// empty field starts the next record. "TOF" and "BOF" mark the ends of the record store.
int32_t DecodeRecords(LOCAL_PORT_STRUCT* port, const std::vector<std::string_view>& fields, int32_t address) {
    PokeWordDwordFloatFromDouble(port, address, kStatusDecoding);
    Cells cells{port, address + 1, address};
    int32_t result = PROTOCOL_OK;
    int fieldNumber = 0;
    for (size_t i = 0; i < fields.size() && i < kMaxRecordFields; ++i) {
        const std::string_view f = fields[i];
        if (EndsDecoding(f)) break;
        cells.Field(f);
        if (i == 0) continue;
        if (StartsWithNoCase(f, "TOF")) {
            PokeWordDwordFloatFromDouble(port, address, kStatusTop);
            break;
        }
        if (StartsWithNoCase(f, "BOF")) {
            PokeWordDwordFloatFromDouble(port, address, kStatusBottom);
            break;
        }
        if (f.empty()) {
            fieldNumber = 0;
            continue;
        }
        ++fieldNumber;
        if (fieldNumber == 1) {
            DecodeParts(cells, f, {0, 4, 6}, 4, 8);  // YYYYMMDD
        } else if (fieldNumber == 2) {
            DecodeParts(cells, f, {0, 2, 4}, 2, 6);  // HHMMSS
        } else if (CheckDeviceError(port, f) != PROTOCOL_OK) {
            result = PROTOCOL_DRIVER_ERROR;  // the values before it stay stored
        } else {
            cells.Number(StateWord(f));
        }
    }
    return result;
}

// A complete answer (or the failure of its exchange) for the command in flight, stored from address.
int32_t FinishAnswer(LOCAL_PORT_STRUCT* port, PortState& st, int32_t collected, int32_t station, const char* command,
                     int32_t address) {
    int32_t r = collected;
    if (r == drv::kFrameComplete) {
        const std::string_view answer(reinterpret_cast<const char*>(st.reply.bytes),
                                      static_cast<size_t>(st.reply.count - 2));  // without CR LF
        std::vector<std::string_view> fields;
        for (size_t start = 0; fields.size() < kMaxFields;) {
            // A field that begins with the line's CR LF (after a last ';') ends the fields: it is
            // neither a value nor, in the records, the start of another record.
            if (start > 0 && start == answer.size()) break;
            const size_t end = answer.find(';', start);
            fields.push_back(answer.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
        r = CheckHeader(port, st, station, command, answer, fields);
        if (r == PROTOCOL_OK) {
            return IsNavigation(st.kind) ? DecodeRecords(port, fields, address)
                                         : DecodeTaggedAnswer(port, st.kind, fields, address);
        }
    }
    if (IsNavigation(st.kind)) PokeWordDwordFloatFromDouble(port, address, kStatusFailed);
    return r;
}

// Builds the request for command (with the value of a write) and marks a navigation as sent.
int32_t PrepareRequest(LOCAL_PORT_STRUCT* port, PortState& st, int32_t station, const char* command,
                       const double* value, int32_t address) {
    st.kind = kKindTable.Lookup(command, kOther);
    const int32_t length = BuildRequest(port, st, station, command, value, port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    if (length > 0 && IsNavigation(st.kind)) PokeWordDwordFloatFromDouble(port, address, kStatusSent);
    return length;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* command, double value,
                         uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const int32_t length = PrepareRequest(port, *st, station, command, extra2 == 1 ? &value : nullptr, address);
    if (length < 0) return -length;
    const int32_t r = drv::Exchange(port, port->requestFrame, length, kWriteRule, st->reply.State(),
                                    {.clearInputFirst = true, .minLength = kShortestAnswer});
    return FinishAnswer(port, *st, r, station, command, address);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "CALISTO"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    const auto option = drv::OptionText(port);
    if (!option.empty()) {
        CommaBlockString fields(option.c_str());
        int16_t header = 0;
        fields.GetShort(header);
        st->header = header != 0;
    }
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const auto command = drv::TypeText(m);
    if (!port->readPending) {
        const int32_t length = PrepareRequest(port, *st, m->station, command.c_str(), nullptr, m->bufferAddress);
        if (length < 0) return -length;
        return drv::StartRead(port, port->requestFrame, length, st->reply.State(), kShortestAnswer, true);
    }
    const int32_t r = drv::CollectReply(port, kReadRule, st->reply.State());
    if (r == PROTOCOL_PENDING) return r;
    return FinishAnswer(port, *st, r, m->station, command.c_str(), m->bufferAddress);
}

// The write address's digits, read as decimal, are where the answer is stored; Extra number 1
// sends the value after the command.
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
    drv::DrawOneLineTitle(dc, x, y, "station,  type,  address,  buf address,  read size (CALISTO)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawOneLineRow(dc, x, y, method, drv::OneLineLayout{{2, 8, 14, 22, 32}});
}
