// DY-500 RTU data logger: ASCII frames STX, a two-character command code, the payload, the
// CRC-16/MODBUS of everything after the STX as four hexadecimal digits, ETX; no station address.
// Reads store the information block, clock, current value and status, settings, level setting,
// channel number and logging cycle; writes set the clock, settings and parameters and wait for
// the RTU's ACK. A bit write to address 8 starts a log download: every read step then takes one
// record frame and acknowledges it until the RTU's EOT or BUSY, or 7 seconds of silence. With
// the option's clock check on, every 101st current-value reply compares the RTU's clock with the
// panel's and sets it when they are 10 seconds or more apart.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/calendar.h"
#include "common/checksum.h"
#include "common/hex_text.h"
#include "common/text_number.h"
#include "common/timers.h"
#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03;
constexpr int32_t kShortestFrame = 6;
constexpr int32_t kDownloadCapacity = 200;
constexpr int32_t kNakAfterSec = 3, kEotAfterSec = 7;
constexpr int32_t kSyncEvery = 100;
constexpr int32_t kClockTolerance = 10;

// The download period's date fields are signed (a 16-bit year, 8-bit day and month): a value
// written out of their range goes into the request as the signed number the field keeps.
struct PeriodDate {
    int16_t year = 0;
    int8_t day = 0;
    int8_t month = 0;
};

struct PortState {
    PeriodDate downloadFromDate;
    TimeRecord downloadFromTime;
    PeriodDate downloadToDate;
    TimeRecord downloadToTime;
    uint8_t downloadActive = 0;
    char logName[40] = {};
    int8_t timeSyncEnabled = 0;
    uint8_t cursorSet = 0;
    int32_t cursorMinute = 0;  // the record cursor as a running minute number
    uint8_t nakSent = 0;
    int32_t syncCounter = 0;
    int32_t lastCheckMinute = 0;
    int32_t autoDays = 0;
    int32_t dayCursor = 1;
};

constexpr drv::FrameRule kReplyRule{.start = drv::StartFilter::Byte(kStx), .end = drv::EndRule::Terminator(kEtx)};
constexpr drv::FrameRule kRecordRule{
    .start = drv::StartFilter::Byte(kStx), .end = drv::EndRule::Terminator(kEtx), .capacity = kDownloadCapacity};

uint16_t RtuFrameCrc(const uint8_t* frame, int32_t length) { return Crc16Modbus(frame + 1, length - 1); }

// Builds STX, code, payload, CRC, ETX into the request frame; 0 when it does not fit.
int32_t BuildFrame(LOCAL_PORT_STRUCT* port, const char* code, const char* payload) {
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(kStx).Text(code).Text(payload);
    if (!f.Ok()) return 0;
    const uint16_t crc = RtuFrameCrc(port->requestFrame, f.Length());
    f.Hex(crc, 4).RawByte(kEtx);
    return f.Ok() ? f.Length() : 0;
}

void SendFixed(LOCAL_PORT_STRUCT* port, const char* code, const char* payload) {
    const int32_t n = BuildFrame(port, code, payload);
    drv::SendFrame(port, port->requestFrame, n);
}

// Length and CRC of a complete frame; 1 or 1000.
int32_t CheckFrame(const uint8_t* rx, int32_t n) {
    if (n < kShortestFrame) return PROTOCOL_CODE_BAD;
    if (HexToWord(reinterpret_cast<const char*>(rx + n - 5)) != RtuFrameCrc(rx, n - 5)) return PROTOCOL_CODE_BAD;
    return PROTOCOL_OK;
}

// A field of the frame (positions from the STX) as text; false when it runs into the CRC.
bool FieldText(const uint8_t* rx, int32_t n, int at, int width, char* out) {
    if (at + width > n - 5) return false;
    std::memcpy(out, rx + at, static_cast<size_t>(width));
    out[width] = '\0';
    return true;
}

struct Field {
    int8_t at;
    int8_t width;
    enum Kind : uint8_t { Integer, Fraction, HexWord, HexByte } kind;
};

struct ReadCommand {
    int number;
    const char* caption;
    Field fields[13];
    int count;
};

constexpr ReadCommand kReads[] = {
    {2, "RTU Time Y,M,D,H,M,S",
     {{4, 4, Field::Integer}, {9, 2, Field::Integer}, {12, 2, Field::Integer}, {15, 2, Field::Integer},
      {18, 2, Field::Integer}, {21, 2, Field::Integer}},
     6},
    {6, "Current Value & Bit Status", {{24, 6, Field::Fraction}, {31, 2, Field::HexByte}}, 2},
    {7, "Setting Value",
     {{4, 4, Field::HexWord}, {9, 4, Field::HexWord}, {14, 7, Field::Fraction}, {22, 7, Field::Fraction}},
     4},
    {10, "해발수위 설정값", {{4, 9, Field::Fraction}}, 1},
    {17, "AI Channel No", {{4, 2, Field::Integer}}, 1},
    {18, "Logging Cycle", {{4, 4, Field::Integer}}, 1},
    {99, "RTU INFO",
     {{4, 1, Field::Integer}, {6, 4, Field::Integer}, {10, 2, Field::Integer}, {12, 2, Field::Integer},
      {14, 2, Field::Integer}, {16, 2, Field::Integer}, {18, 2, Field::Integer}, {21, 3, Field::Integer},
      {25, 1, Field::Integer}, {27, 1, Field::Integer}, {30, 4, Field::Integer}, {34, 2, Field::Integer},
      {36, 2, Field::Integer}},
     13},
};

const ReadCommand* FindRead(int command) {
    for (const ReadCommand& r : kReads) {
        if (r.number == command) return &r;
    }
    return nullptr;
}

constexpr Field kClockFields[] = {{4, 4, Field::Integer},  {9, 2, Field::Integer},  {12, 2, Field::Integer},
                                  {15, 2, Field::Integer}, {18, 2, Field::Integer}, {21, 2, Field::Integer}};

// The fields' values; false when one of them lies past the received frame.
bool ReadFields(const uint8_t* rx, int32_t n, const Field* fields, int count, double* out) {
    for (int i = 0; i < count; ++i) {
        char text[16];
        if (!FieldText(rx, n, fields[i].at, fields[i].width, text)) return false;
        switch (fields[i].kind) {
            case Field::Integer: out[i] = std::atoi(text); break;
            case Field::Fraction: out[i] = std::atof(text); break;
            case Field::HexWord: out[i] = HexToWord(text); break;
            case Field::HexByte: out[i] = HexToByte(text); break;
        }
    }
    return true;
}

int32_t LocalMinuteNumber(const SYSTEMTIME& t) { return MinuteNumber(t.year, t.month, t.day, t.hour, t.minute); }

int32_t WaitForAck(LOCAL_PORT_STRUCT* port, int32_t length) {
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::Exchange(port, port->requestFrame, length, kReplyRule, reply, {.minLength = 1});
    if (r != drv::kFrameComplete) return r;
    const uint8_t* rx = reply.area;
    const int32_t n = *reply.count;
    if (CheckFrame(rx, n) != PROTOCOL_OK) return PROTOCOL_CODE_BAD;
    char text[4];
    if (!FieldText(rx, n, 4, 3, text) || std::strcmp(text, "ACK") != 0) return PROTOCOL_CODE_BAD;
    return PROTOCOL_OK;
}

// The address-2 bit write: the panel's local date and time.
int32_t SetRtuClock(LOCAL_PORT_STRUCT* port) {
    const SYSTEMTIME t = GetLocalSystemTime();
    char payload[64];
    std::snprintf(payload, sizeof payload, ",%04d/%02d/%02d-%02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return WaitForAck(port, BuildFrame(port, "02", payload));
}

void CheckRtuClock(LOCAL_PORT_STRUCT* port, PortState* st, const uint8_t* rx, int32_t n) {
    if (!st->timeSyncEnabled) return;
    if (st->syncCounter < kSyncEvery) {
        ++st->syncCounter;
        return;
    }
    st->syncCounter = 0;
    double v[6];
    if (!ReadFields(rx, n, kClockFields, 6, v)) return;
    const int64_t rtu = static_cast<int64_t>(MinuteNumber(static_cast<int>(v[0]), static_cast<int>(v[1]),
                                                          static_cast<int>(v[2]), static_cast<int>(v[3]),
                                                          static_cast<int>(v[4]))) * 60 + static_cast<int64_t>(v[5]);
    const SYSTEMTIME t = GetLocalSystemTime();
    const int64_t local = static_cast<int64_t>(LocalMinuteNumber(t)) * 60 + t.second;
    const int64_t diff = rtu > local ? rtu - local : local - rtu;
    if (diff >= kClockTolerance) SetRtuClock(port);
}

// The record handling of a download: the minute cursor follows the records when a log name is
// set; the records themselves are acknowledged and not kept.
void TakeRecord(PortState* st, const uint8_t* rx, int32_t n) {
    static constexpr Field kRecord[] = {{4, 4, Field::Integer},  {9, 2, Field::Integer}, {12, 2, Field::Integer},
                                        {15, 2, Field::Integer}, {18, 2, Field::Integer}, {21, 6, Field::Fraction}};
    double v[6];
    if (!ReadFields(rx, n, kRecord, 6, v) || st->logName[0] == '\0') return;
    const int32_t minute = MinuteNumber(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                                        static_cast<int>(v[3]), static_cast<int>(v[4]));
    if (!st->cursorSet) {
        st->cursorMinute = minute;
        st->cursorSet = 1;
    }
    for (int i = 0; i < 60 && st->cursorMinute <= minute; ++i) ++st->cursorMinute;
}

int32_t DownloadStep(LOCAL_PORT_STRUCT* port, PortState* st) {
    const drv::ReplyState reply = drv::PortReply(port);
    if (port->responseTimer && port->responseTimer->IsExpired(kEotAfterSec)) {
        SendFixed(port, "62", ",EOT");
        st->downloadActive = 0;
        drv::ResetReply(reply, 1);
        return PROTOCOL_TIMEOUT;
    }
    if (port->responseTimer && port->responseTimer->IsExpired(kNakAfterSec) && !st->nakSent) {
        SendFixed(port, "61", ",NAK");
        st->nakSent = 1;
    }
    const int32_t r = drv::CollectReply(port, kRecordRule, reply, drv::Deadline::Never());
    if (r == PROTOCOL_SIZE_TOO_BIG) drv::ResetReply(reply, 1);  // the next byte starts a new frame
    if (r != drv::kFrameComplete) return r;
    st->nakSent = 0;
    if (port->responseTimer) port->responseTimer->Reset();
    const uint8_t* rx = reply.area;
    const int32_t n = *reply.count;
    drv::ResetReply(reply, 1);
    if (CheckFrame(rx, n) != PROTOCOL_OK) return PROTOCOL_CODE_BAD;
    char text[5] = {};
    if ((FieldText(rx, n, 4, 3, text) && std::strcmp(text, "EOT") == 0) ||
        (FieldText(rx, n, 4, 4, text) && std::strcmp(text, "BUSY") == 0)) {
        st->downloadActive = 0;
        return PROTOCOL_OK;
    }
    SendFixed(port, "60", ",ACK");
    TakeRecord(st, rx, n);
    return PROTOCOL_OK;
}

const char* const kBadRead = "DY-500 RTU에는 없는 읽기 명령입니다. (command = %d)";
const char* const kBadBit = "DY-500 RTU에서는 없는 비트쓰기 명령";
const char* const kBadWord = "DY-500 RTU에서는 없는 워드쓰기 명령";
const char* const kNoSettings =
    "DY-500 RTU에서 0007 명령어를 사용할 때는\nFLOAT메모리에 7번 명령어를 사용해서 읽어와야 합니다.";

int32_t RefuseUnfit(LOCAL_PORT_STRUCT* port) {
    SetProtocolErrorText(port, "DY-500 RTU write value does not fit the transmit area.");
    return PROTOCOL_DRIVER_ERROR;
}

// A write of address's command with its payload, awaiting the ACK.
int32_t SendAndAwait(LOCAL_PORT_STRUCT* port, int32_t address, const char* payload) {
    char code[8];
    std::snprintf(code, sizeof code, "%02X", static_cast<unsigned>(address & 0xFF));
    const int32_t n = BuildFrame(port, code, payload);
    if (n == 0) return RefuseUnfit(port);
    return WaitForAck(port, n);
}

bool IsPeriodField(uint16_t extra2) { return extra2 <= 4 || (extra2 >= 10 && extra2 <= 14); }

void SetPeriodField(PortState* st, uint16_t extra2, int32_t v) {
    const auto i16 = static_cast<int16_t>(v);
    const auto i8 = static_cast<int8_t>(v);
    const auto u8 = static_cast<uint8_t>(v);
    switch (extra2) {
        case 0: st->downloadFromDate.year = i16; break;
        case 1: st->downloadFromDate.month = i8; break;
        case 2: st->downloadFromDate.day = i8; break;
        case 3: st->downloadFromTime.hour = u8; break;
        case 4: st->downloadFromTime.minute = u8; break;
        case 10: st->downloadToDate.year = i16; break;
        case 11: st->downloadToDate.month = i8; break;
        case 12: st->downloadToDate.day = i8; break;
        case 13: st->downloadToTime.hour = u8; break;
        case 14: st->downloadToTime.minute = u8; break;
        default: break;
    }
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "DY-500 RTU"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    const auto option = drv::OptionText(port);
    if (option.c_str()[0] != '\0') {
        CommaBlockString fields;
        fields.Set(option.c_str());
        fields.GetToken(st->logName, sizeof st->logName);
        fields.GetChar(st->timeSyncEnabled);
        fields.GetInt(st->autoDays);
    }
    TimeRecord now;
    GetTimeRecord(now);
    st->lastCheckMinute = now.minute;
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st) return PROTOCOL_BAD_COMMAND;
    if (st->downloadActive) return DownloadStep(port, st);
    if (!m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    const int command = m->startAddress;
    if (!port->readPending) {
        if (st->autoDays > 0) {
            TimeRecord now;
            GetTimeRecord(now);
            if (now.minute != st->lastCheckMinute) {
                // The day cursor cycles over the last autoDays days; the day is not acted on.
                st->lastCheckMinute = now.minute;
                st->dayCursor = st->dayCursor >= st->autoDays ? 1 : st->dayCursor + 1;
                return PROTOCOL_OK;
            }
        }
        CallPlcDeviceClear(&port->device);
        if (!FindRead(command)) {
            SetProtocolErrorText(port, kBadRead, command);
            return PROTOCOL_DRIVER_ERROR;
        }
        char code[8];
        std::snprintf(code, sizeof code, "%02d", command);
        return drv::StartRead(port, port->requestFrame, BuildFrame(port, code, ""), reply, 1);
    }
    const int32_t r = drv::CollectReply(port, kReplyRule, reply);
    if (r != drv::kFrameComplete) return r;
    const uint8_t* rx = reply.area;
    const int32_t n = *reply.count;
    if (CheckFrame(rx, n) != PROTOCOL_OK) return PROTOCOL_CODE_BAD;
    if (std::atoi(std::string(reinterpret_cast<const char*>(rx + 1), 2).c_str()) != command) return PROTOCOL_CODE_BAD;
    const ReadCommand* c = FindRead(command);
    double values[13];
    if (!ReadFields(rx, n, c->fields, c->count, values)) return PROTOCOL_CODE_BAD;
    for (int i = 0; i < c->count; ++i) {
        if (c->fields[i].kind == Field::Fraction) {
            PokeValueFromDouble(port, m, m->bufferAddress + i, values[i]);
        } else {
            PokeValueFromInt64(port, m, m->bufferAddress + i, static_cast<int64_t>(values[i]));
        }
    }
    if (command == 6) CheckRtuClock(port, st, rx, n);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, uint16_t value, const char*, uint16_t,
                       const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    CallPlcDeviceClear(&port->device);
    char payload[64];
    switch (address) {
        case 1: return SendAndAwait(port, address, ",00");
        case 2: return SetRtuClock(port);
        case 8: {
            std::snprintf(payload, sizeof payload, ",%04d/%02d/%02d-%02d:%02d-%04d/%02d/%02d-%02d:%02d",
                          st->downloadFromDate.year, st->downloadFromDate.month, st->downloadFromDate.day,
                          st->downloadFromTime.hour, st->downloadFromTime.minute, st->downloadToDate.year,
                          st->downloadToDate.month, st->downloadToDate.day, st->downloadToTime.hour,
                          st->downloadToTime.minute);
            SendFixed(port, "08", payload);
            drv::ResetReply(drv::PortReply(port), 1);
            if (port->responseTimer) port->responseTimer->Reset();
            st->downloadActive = 1;
            st->cursorSet = 0;
            st->nakSent = 0;
            return PROTOCOL_OK;
        }
        case 25:
            std::snprintf(payload, sizeof payload, ",%d", value);
            return SendAndAwait(port, address, payload);
        case 98: SendFixed(port, "62", ",EOT"); return PROTOCOL_OK;
        default: SetProtocolErrorText(port, "%s", kBadBit); return PROTOCOL_DRIVER_ERROR;
    }
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double value, const char*,
                        uint16_t extra2, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    CallPlcDeviceClear(&port->device);
    char payload[128];
    switch (address) {
        case 7: {
            const SCAN_METHOD_STRUCT* source = nullptr;
            for (int32_t i = 0; i < port->readMethodCount && !source; ++i) {
                const SCAN_METHOD_STRUCT* m = MethodAt(port, i);
                if (m && m->startAddress == 7 && m->dataType == DATA_TYPE_FLOAT) source = m;
            }
            if (!source) {
                SetProtocolErrorText(port, "%s", kNoSettings);
                return PROTOCOL_DRIVER_ERROR;
            }
            float v[4];
            for (int i = 0; i < 4; ++i) v[i] = PeekFLOAT(port, source->bufferAddress + i);
            if (extra2 <= 3) {
                // The setting is taken as a float, infinite past its range. The two words carry
                // its low 16 bits (saturated past the 64-bit range, as a double's are); the two
                // decimal texts would carry inf or nan, so those settings need a finite float.
                const float setting = textnum::NarrowToFloat(value);
                const double carried = extra2 <= 1 ? value : setting;
                if (!std::isfinite(carried)) return drv::RefuseNonFiniteValue(port, carried);
                v[extra2] = setting;
            }
            std::snprintf(payload, sizeof payload, ",%04X %04X %7.3f %7.3f", drv::WrapToU16(v[0]),
                          drv::WrapToU16(v[1]), v[2], v[3]);
            break;
        }
        case 8:
            // A field of the period keeps its value when the new one is no number.
            if (IsPeriodField(extra2) && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
            SetPeriodField(st, extra2, drv::WrapToI32(value));
            return PROTOCOL_OK;
        case 16:
        case 23:
        case 24:
            // Sent, a value that is no number would go out as nan or as 0.
            if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
            if (address == 16) {
                std::snprintf(payload, sizeof payload, ",%9.3f", value);
            } else if (address == 23) {
                std::snprintf(payload, sizeof payload, ",%02d", drv::WrapToU16(value));
            } else {
                std::snprintf(payload, sizeof payload, ",%04d", drv::WrapToU16(value));
            }
            break;
        default: SetProtocolErrorText(port, "%s", kBadWord); return PROTOCOL_DRIVER_ERROR;
    }
    if (std::strlen(payload) + 1 >= sizeof payload) return RefuseUnfit(port);
    return SendAndAwait(port, address, payload);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::TextOutString(dc, x, y, "station, type, address, buf address, read size, [DY-500 RTU]");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* m) {
    const int32_t u = drv::CharacterUnit(dc);
    char text[64];
    std::snprintf(text, sizeof text, "%3d", m->station);
    drv::TextOutString(dc, x, y, text);
    drv::TextOutString(dc, x + 4 * u, y, drv::TypeText(m).c_str());
    std::snprintf(text, sizeof text, "%3d", m->startAddress);
    drv::TextOutString(dc, x + 7 * u, y, text);
    std::snprintf(text, sizeof text, "%3d", m->bufferAddress);
    drv::TextOutString(dc, x + 11 * u, y, text);
    std::snprintf(text, sizeof text, "%3d", m->readSize);
    drv::TextOutString(dc, x + 15 * u, y, text);
    const ReadCommand* c = FindRead(m->startAddress);
    if (c) {
        drv::TextOutString(dc, x + 20 * u, y, c->caption);
    } else {
        std::snprintf(text, sizeof text, "RTU Command(%02d)", m->startAddress);
        drv::TextOutString(dc, x + 20 * u, y, text);
    }
}
