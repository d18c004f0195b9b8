// MD-2100RTU rain-gauge remote terminal units (JongSung Tech), and a rainfall display board fed on
// the same port.
//
//   RTU request   30 bytes: lead 'F' or 'S', command byte, payload, blanks, FFh minus the 8-bit sum
//   RTU reply     30 bytes (RAIN5 35 with port option 3): 'M' or 'F', FFh minus the request's
//                 command byte (F0h for RAIN5), values, the same check byte; no station address
//   display frame 78 bytes: STX, six two-digit month/day/hour values, sixteen four-digit rainfall
//                 values, ETX; not answered
// Writes to station 0 or 9999 set and send the display values, which a side file keeps across
// restarts; writes to any other station are RTU commands whose outcome goes to a status word.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "drivers/process/common/driver_pattern.h"

namespace {

enum Command : int32_t {
    kSync = 1,
    kReset = 2,
    kTime = 4,
    kStatus = 5,
    kCurrent = 6,
    kRain = 7,
    kRain3 = 8,
    kRain4 = 9,
    kLog = 10,
    kVersion = 11,
    kData = 12,
    kSet = 14,
    kRain5 = 16,
};

// Reads know the first nine; a read naming a write-only command reads CURR, as does any other text.
constexpr drv::Keyword kCommands[] = {
    {"TIME", kTime},   {"STS", kStatus}, {"LOG", kLog},     {"CURR", kCurrent}, {"RAIN3", kRain3},
    {"RAIN4", kRain4}, {"RAIN5", kRain5}, {"VER", kVersion}, {"RAIN", kRain},    {"SYNC", kSync},
    {"TYSN", kSync},   {"RST", kReset},  {"RESET", kReset}, {"DATA", kData},    {"SET", kSet},
};
constexpr drv::KeywordTable kCommandTable(kCommands, drv::KeywordCase::IgnoreCase);

constexpr int32_t kFrameLength = 30;
constexpr int32_t kLongRain5Length = 35;
constexpr int32_t kDisplayStation = 9999;  // and 0
constexpr int32_t kDisplayFrameLength = 78;
constexpr int32_t kBcdFieldLimit = 9999;   // two BCD bytes

// Replies start with 'M' or 'F'; bytes before are line noise.
constexpr drv::FrameRule kReplyRule{.start = drv::StartFilter::Bytes('M', 'F'), .end = drv::EndRule::Fixed()};

struct PortState {
    int32_t referenceMonth = 0, referenceDay = 0, referenceHour = 0;  // 기준월일시
    int32_t currentMonth = 0, currentDay = 0, currentHour = 0;        // 현재월일시
    int32_t rainValues[16] = {};                                      // 우량, four groups of four
    char firstOptionText[40] = {};
    int32_t commandCode = kCurrent;
    bool binaryDateTime = false;  // TIME replies and SYNC requests in plain binary instead of BCD
    bool longRain5Reply = false;
};

constexpr char kSideFileHeader[] = "Save Total Old Value Data.";
constexpr size_t kSideFileHeaderLength = sizeof kSideFileHeader - 1;
constexpr size_t kSideFileValues = 6 + 16;

std::string SideFilePath(const LOCAL_PORT_STRUCT* port) {
    return drv::ProjectFilePathFor(drv::ProjectFolderRule::StorageRoots, "SCAN\\MD_DIS_TOTAL%03d.old",
                                   port->portNumber);
}

// The display values in the order of the side file and of the display frame.
constexpr int32_t PortState::*kMonthDayHours[] = {&PortState::referenceMonth, &PortState::referenceDay,
                                                  &PortState::referenceHour,  &PortState::currentMonth,
                                                  &PortState::currentDay,     &PortState::currentHour};
int32_t& DisplayValue(PortState& st, size_t i) { return i < 6 ? st.*kMonthDayHours[i] : st.rainValues[i - 6]; }
int32_t DisplayValue(const PortState& st, size_t i) { return i < 6 ? st.*kMonthDayHours[i] : st.rainValues[i - 6]; }

void LoadDriverState(LOCAL_PORT_STRUCT* port, PortState& st) {
    uint8_t body[kSideFileValues * 4];
    if (!proc::LoadSideFile(SideFilePath(port), kSideFileHeader, kSideFileHeaderLength, body, sizeof body)) return;
    for (size_t i = 0; i < kSideFileValues; ++i) DisplayValue(st, i) = proc::GetSideFileInt(body + 4 * i);
}

void SaveDriverState(LOCAL_PORT_STRUCT* port, const PortState& st) {
    uint8_t body[kSideFileValues * 4];
    for (size_t i = 0; i < kSideFileValues; ++i) proc::PutSideFileInt(body + 4 * i, DisplayValue(st, i));
    proc::SaveSideFile(SideFilePath(port), kSideFileHeader, kSideFileHeaderLength, body, sizeof body);
}

void TakeClockDate(int32_t& month, int32_t& day, int32_t& hour) {
    const plat::LocalTime t = plat::GetLocalTime();
    month = t.month;
    day = t.day;
    hour = t.hour;
}

// The panel's BCD: tens times 16 plus units of the low 8 bits, and back without a digit check.
uint8_t ToBcd(int32_t v) {
    const unsigned b = static_cast<unsigned>(v) & 0xFFu;
    return static_cast<uint8_t>((b / 10) * 16 + b % 10);
}
int32_t FromBcd(uint8_t b) { return (b / 16) * 10 + b % 16; }

uint8_t SumComplement(const uint8_t* bytes, int32_t n) { return static_cast<uint8_t>(0xFF - ByteSum8(bytes, n)); }

int32_t ExpectedLength(const PortState& st) {
    return st.commandCode == kRain5 && st.longRain5Reply ? kLongRain5Length : kFrameLength;
}

// What a write adds to its request: DATA and SET carry numbers of four decimal digits.
struct WriteFields {
    int32_t station = 0;
    int32_t address = 0;  // the status word's index (SET sends it)
    int32_t extra = 0;
    uint16_t value = 0;
};

int32_t RefuseBcdField(LOCAL_PORT_STRUCT* port, const char* name, int32_t value) {
    SetProtocolErrorText(port, "Write Value Range Error. %s = %d, Need 0 ~ %d", name, value, kBcdFieldLimit);
    return PROTOCOL_DRIVER_ERROR;
}

// Appends a number as two BCD bytes (hundreds, then the rest); a number four digits cannot carry
// is refused, since its bytes would name another station, record or value.
bool PutBcdPair(LOCAL_PORT_STRUCT* port, uint8_t*& at, const char* name, int32_t value) {
    if (value < 0 || value > kBcdFieldLimit) {
        RefuseBcdField(port, name, value);
        return false;
    }
    *at++ = ToBcd(value / 100);
    *at++ = ToBcd(value % 100);
    return true;
}

// Builds the 30-byte request of the state's command in the port's transmit area. Answers its
// length, or -result when a write's field cannot be carried (its text is set, nothing is sent).
int32_t BuildRequest(LOCAL_PORT_STRUCT* port, const PortState& st, const WriteFields& w) {
    uint8_t* f = port->requestFrame;
    std::memset(f, ' ', kFrameLength);
    f[0] = 'F';
    f[1] = static_cast<uint8_t>(st.commandCode);
    uint8_t* payload = f + 2;
    auto text = [&](const char* t) { std::memcpy(payload, t, std::strlen(t)); };
    switch (st.commandCode) {
        case kTime: text("TIME"); break;
        case kStatus: text("STATUS"); break;
        case kLog: text("DDD"); break;
        case kVersion:
            f[1] = kLog;  // the version is asked with the log's command byte
            text("VER");
            break;
        case kSync: {
            f[0] = 'S';
            const plat::LocalTime t = plat::GetLocalTime();
            const int32_t clock[] = {t.year / 100, t.year % 100, t.month, t.day, t.hour, t.minute, t.second};
            for (int32_t v : clock) *payload++ = st.binaryDateTime ? static_cast<uint8_t>(v) : ToBcd(v);
            break;
        }
        case kReset:
            f[0] = 'S';
            text("RESET");
            break;
        case kData:
            if (!PutBcdPair(port, payload, "Station", w.station) || !PutBcdPair(port, payload, "Extra", w.extra) ||
                !PutBcdPair(port, payload, "Value", w.value)) {
                return -PROTOCOL_DRIVER_ERROR;
            }
            break;
        case kSet:
            if (!PutBcdPair(port, payload, "Station", w.station) || !PutBcdPair(port, payload, "Address", w.address) ||
                !PutBcdPair(port, payload, "Extra", w.extra)) {
                return -PROTOCOL_DRIVER_ERROR;
            }
            *payload++ = static_cast<uint8_t>(w.value >> 8);
            *payload++ = static_cast<uint8_t>(w.value);
            break;
        default: text("R"); break;  // CURR and the rain records
    }
    f[kFrameLength - 1] = SumComplement(f, kFrameLength - 1);
    return kFrameLength;
}

// The command byte answers the request's (FFh minus it; F0h for RAIN5) and the last byte checks
// the rest. A failed check is answered 1000 without a text.
bool ReplyAccepted(const PortState& st, const uint8_t* sent, const uint8_t* r, int32_t n) {
    const uint8_t command = st.commandCode == kRain5 ? 0xF0 : static_cast<uint8_t>(0xFF - sent[1]);
    return r[1] == command && r[n - 1] == SumComplement(r, n - 1);
}

// Where the values of a reply go: a read stores by the method's data type, an RTU write into WORD
// memory behind its status word.
struct Sink {
    LOCAL_PORT_STRUCT* port;
    const SCAN_METHOD_STRUCT* method;  // null for a write
    void operator()(int32_t address, int64_t value) const {
        if (method) {
            PokeValueFromInt64(port, method, address, value);
        } else {
            PokeWord(port, address, static_cast<uint16_t>(value));
        }
    }
};

// At most 20 characters of the reply read as a decimal number, into WORD, DWORD and FLOAT.
void PokeNumberText(LOCAL_PORT_STRUCT* port, int32_t address, const uint8_t* bytes, int n) {
    char text[21] = {};
    std::memcpy(text, bytes, static_cast<size_t>(n < 20 ? n : 20));
    PokeWordDwordFloatFromDouble(port, address, textnum::ReadDouble(text));
}

// The values of a reply from index first on: the read's buffer address, or the status word + 1.
void StoreValues(const Sink& put, const PortState& st, const uint8_t* r, int32_t n, int32_t first) {
    LOCAL_PORT_STRUCT* port = put.port;
    const bool write = put.method == nullptr;
    auto word = [&](int i) { return int64_t{r[i]} * 256 + r[i + 1]; };
    switch (st.commandCode) {
        case kTime: {
            if (write) {  // as the RTU sends them
                put(first, word(2));
                for (int i = 0; i < 5; ++i) put(first + 1 + i, r[4 + i]);
                break;
            }
            auto part = [&](int i) { return st.binaryDateTime ? int64_t{r[i]} : FromBcd(r[i]); };
            put(first, part(2) * 100 + part(3));
            for (int i = 0; i < 5; ++i) put(first + 1 + i, part(4 + i));
            break;
        }
        case kLog:
            if (write) {  // three records: a kind byte and eight BCD bytes each
                for (int g = 0; g < 3; ++g) {
                    put(first + 9 * g, r[2 + 9 * g]);
                    for (int k = 0; k < 8; ++k) put(first + 9 * g + 1 + k, FromBcd(r[3 + 9 * g + k]));
                }
                break;
            }
            [[fallthrough]];
        case kStatus:
            for (int i = 0; i < 12; ++i) put(first + i, FromBcd(r[2 + i]));
            break;
        case kRain:
        case kRain3:
        case kRain5: {
            PokeNumberText(port, first, r + 2, 6);
            const int fields = st.commandCode == kRain5 ? 5 : 4;
            for (int i = 1; i < fields; ++i) PokeNumberText(port, first + i, r + 8 + 5 * (i - 1), 5);
            break;
        }
        case kRain4:
            PokeWordDwordFloatFromWord(port, first, static_cast<uint16_t>(word(2)));
            PokeWordDwordFloatFromWord(port, first + 1, static_cast<uint16_t>(word(4)));
            for (int i = 0; i < 4; ++i) PokeWordDwordFloatFromWord(port, first + 2 + i, r[6 + i]);
            break;
        case kVersion: {
            // The text from byte 2 up to the check byte, which stands as its end.
            char text[kLongRain5Length] = {};
            std::memcpy(text, r + 2, static_cast<size_t>(n - 3));
            PokeString(port, first, text);
            for (int i = 0; i < 3; ++i) PokeNumberText(port, first + i, r + 8 + 2 * i, 2);
            break;
        }
        default: {  // CURR, DATA, SET: big-endian words
            const int words = st.commandCode == kData ? 6 : 4;
            for (int i = 0; i < words; ++i) put(first + i, word(2 + 2 * i));
            break;
        }
    }
}

// An RTU command written to station (neither 0 nor 9999): the status word at `status` is 0 while
// the command is under way and stays 0 when it fails; 1 and the reply's values behind it when
// it succeeds.
int32_t RtuWrite(LOCAL_PORT_STRUCT* port, int32_t station, int32_t status, const char* command, double value,
                 uint16_t extra) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const int32_t code = kCommandTable.Lookup(command, kCurrent);
    // DATA and SET send the value's low 16 bits: one that is no finite number has none.
    if ((code == kData || code == kSet) && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    st->commandCode = code;
    const WriteFields fields{station, status, extra, drv::WrapToU16(value)};
    const int32_t length = BuildRequest(port, *st, fields);
    if (length < 0) return -length;
    drv::SendFrame(port, port->requestFrame, length);
    PokeWord(port, status, 0);
    const drv::ReplyState reply = drv::PortReply(port);
    int32_t r = drv::AwaitReply(port, kReplyRule, reply, {.minLength = ExpectedLength(*st)});
    if (r != drv::kFrameComplete || !ReplyAccepted(*st, port->requestFrame, reply.area, *reply.count)) {
        PokeWord(port, status, 0);
        return r != drv::kFrameComplete ? r : PROTOCOL_CODE_BAD;
    }
    if (st->commandCode == kSync || st->commandCode == kReset) return PROTOCOL_OK;
    if (st->commandCode == kSet && std::memcmp(reply.area + 2, port->requestFrame + 2, 27) != 0) {
        return PROTOCOL_CODE_BAD;  // the RTU did not take the setting as sent
    }
    StoreValues(Sink{port, nullptr}, *st, reply.area, *reply.count, status + 1);
    PokeWord(port, status, 1);
    return PROTOCOL_OK;
}

void SendDisplayFrame(LOCAL_PORT_STRUCT* port, PortState& st, bool zeroPadding, bool clockRefresh) {
    if (clockRefresh) TakeClockDate(st.currentMonth, st.currentDay, st.currentHour);
    char text[kDisplayFrameLength + 1];
    int at = std::snprintf(text, sizeof text, "\x02");
    for (size_t i = 0; i < 6; ++i) {
        at += std::snprintf(text + at, sizeof text - at, "%02u", static_cast<uint32_t>(DisplayValue(st, i)) % 100u);
    }
    for (int32_t v : st.rainValues) {
        const uint32_t shown = static_cast<uint32_t>(v) % 10000u;
        at += std::snprintf(text + at, sizeof text - at, zeroPadding ? "%04u" : "%4u", shown);
    }
    std::snprintf(text + at, sizeof text - at, "\x03");
    std::memcpy(port->requestFrame, text, kDisplayFrameLength);
    drv::SendFrame(port, port->requestFrame, kDisplayFrameLength, true);
    drv::ResetReply(drv::PortReply(port), 0);
}

// MMDDHH, without a range check: the board shows what it is given.
void SetMonthDayHour(int32_t& month, int32_t& day, int32_t& hour, int32_t mmddhh) {
    month = (mmddhh / 10000) % 100;
    day = (mmddhh / 100) % 100;
    hour = mmddhh % 100;
}

// Address 0 sends the display frame; 1 sets the reference month/day/hour (MMDDHH), 2 the current
// one, 3-18 the sixteen rainfall values; "SET" only keeps the value for a later frame. Extra2 0
// takes the current month/day/hour from the clock when sending.
int32_t DisplayWrite(LOCAL_PORT_STRUCT* port, PortState& st, int32_t station, int32_t address, double value,
                     const char* command, uint16_t extra) {
    int32_t number = 0;
    // An address with a letter would be read up to the letter and set another item than the
    // one typed (1Ah the reference date).
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), number)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    const bool storeOnly = strcasecmp(command, "SET") == 0;
    if (number == 0 && !storeOnly) {
        SendDisplayFrame(port, st, station == kDisplayStation, extra == 0);
        return PROTOCOL_OK;
    }
    // The item range holds for the whole number: its low 16 bits would take 65539 for the first
    // rainfall value.
    const int32_t item = number;
    if (item < 1 || item > 18) {
        SetProtocolErrorText(port, "Write Address Error. \nAddress : 0 - curr Value Write, 1 - 기준월일시, 2 - "
                                   "현재월일시, 3 ~ 18 - 우량.");
        return PROTOCOL_DRIVER_ERROR;
    }
    // The value is kept for every later display frame: one that is no finite number has no digits.
    if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    const int32_t v = drv::WrapToI32(value);
    if (item == 1) {
        SetMonthDayHour(st.referenceMonth, st.referenceDay, st.referenceHour, v);
    } else if (item == 2) {
        SetMonthDayHour(st.currentMonth, st.currentDay, st.currentHour, v);
    } else {
        st.rainValues[item - 3] = v % 10000;
    }
    if (!storeOnly) SendDisplayFrame(port, st, station == kDisplayStation, extra == 0);
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "MD-2100RTU"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    auto option = drv::OptionText(port);
    if (!option.empty()) {
        CommaBlockString fields(option.c_str());
        fields.GetToken(st->firstOptionText, sizeof st->firstOptionText);
        if (!fields.IsEnd()) {
            uint8_t binary = 0, longRain5 = 0;
            fields.GetByte(binary);
            fields.GetByte(longRain5);
            st->binaryDateTime = binary == 1;
            st->longRain5Reply = longRain5 == 1;
        }
    }
    TakeClockDate(st->referenceMonth, st->referenceDay, st->referenceHour);
    TakeClockDate(st->currentMonth, st->currentDay, st->currentHour);
    LoadDriverState(port, *st);
    return 1;
}

int32_t DriverUnInit(LOCAL_PORT_STRUCT* port) { return proc::SaveAndFreeDriverState<PortState>(port, SaveDriverState); }

int32_t DriverConfigOption(VlHostWindow*, intptr_t, intptr_t, intptr_t) { return 1; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        st->commandCode = kCommandTable.Lookup(drv::TypeText(m).c_str(), kCurrent);
        if (st->commandCode == kSync || st->commandCode == kReset || st->commandCode == kData ||
            st->commandCode == kSet) {
            st->commandCode = kCurrent;  // writes only
        }
        const int32_t length = BuildRequest(port, *st, WriteFields{});
        return drv::StartRead(port, port->requestFrame, length, reply, ExpectedLength(*st), true);
    }
    const int32_t r = drv::CollectReply(port, kReplyRule, reply);
    if (r != drv::kFrameComplete) return r;
    if (!ReplyAccepted(*st, port->requestFrame, reply.area, *reply.count)) return PROTOCOL_CODE_BAD;
    StoreValues(Sink{port, m}, *st, reply.area, *reply.count, m->bufferAddress);
    return PROTOCOL_OK;
}

// Station 0 and 9999 are the display board; any other station an RTU, whose write address (the
// digits typed) names the status word.
int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    if (station == 0 || station == kDisplayStation) {
        return DisplayWrite(port, *st, station, address, value, extra1 ? extra1 : "", extra2);
    }
    return drv::ForwardWriteWord(port, station, address, value, extra1, extra2, RtuWrite,
                                 drv::AddressForm::HexDigitsAsDecimal);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char* addressHex) {
    return DriverWriteWord(port, station, address, value, extra1, extra2, addressHex);
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char* addressHex) {
    return WriteBlockArrayTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "station, type, address, buf address, read size (MD-2100RTU : JongSung Tech)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawOneLineRow(dc, x, y, method, drv::OneLineLayout{{0, 8, 18, 30, 42}});
}
