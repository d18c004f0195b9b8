// LG system air conditioners behind a PI-485 gateway. A read polls one indoor unit (0-255) with
// an 8-byte status request and stores 13 values of its 16-byte answer. A write changes one
// setting of one unit: the unit's present state is read first, the set request carries that
// state with the one setting changed, and every answer must show the setting.
//
// Request: 80h, two header bytes (by the port's header mode), unit, three setting bytes, the
// 8-bit sum of bytes 0-6 XOR 55h. Answer: 10h, run/lock byte, A3h, byte 3, unit, error number,
// mode/direction/wind byte, plasma/set-temperature byte, three temperature codes, four more
// bytes, the check byte.
#include <cmath>
#include <cstring>

#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kAnswerStart = 0x10, kAnswerMark = 0xA3;
constexpr int32_t kAnswerLength = 16;
constexpr int32_t kRequestLength = 8;
constexpr int kUnits = 256;
constexpr int kKept = 14;  // answer bytes 1-14, kept per unit

struct PortState {
    uint8_t statusValid[kUnits] = {};
    uint8_t lastStatus[kUnits][kKept] = {};
    uint8_t writeEcho[kUnits][kKept] = {};
    uint16_t writeRetries = 3;
    uint8_t readHeaderMode = 0;
    uint8_t writeHeaderMode = 0;
};

enum Command { kRun, kLock, kPlasma, kMode, kDir, kWind, kTemp };
constexpr drv::Keyword kCommands[] = {{"RUN", kRun},   {"LOCK", kLock}, {"PLASMA", kPlasma, 5}, {"MODE", kMode},
                                      {"DIR", kDir},   {"WIND", kWind}, {"TEMP", kTemp}};
constexpr drv::KeywordTable kCommandTable(kCommands, drv::KeywordCase::IgnoreCase);

// The answer is resynchronised on its 10h ... A3h head: a lone byte other than 10h is dropped by
// the start filter; three bytes whose third is not A3h restart at a later 10h or are dropped.
drv::ByteVerdict ResyncHead(const uint8_t* a, int32_t count, void*) {
    if (count != 3 || a[2] == kAnswerMark) return drv::ByteVerdict::Next();
    if (a[1] == kAnswerStart) return drv::ByteVerdict::DropLeading(1);
    if (a[2] == kAnswerStart) return drv::ByteVerdict::DropLeading(2);
    return drv::ByteVerdict::DropLeading(0);
}

constexpr drv::FrameRule kAnswerRule{.start = drv::StartFilter::Byte(kAnswerStart),
                                     .end = drv::EndRule::Fixed(),
                                     .onByte = {ResyncHead, nullptr}};

uint8_t CheckByte(const uint8_t* data, int32_t length) { return static_cast<uint8_t>(ByteSum8(data, length) ^ 0x55); }

// Header bytes 1-2 by mode: 0 gives 6Fh A3h, 1 gives A3h A0h, 255 gives 00h A0h.
void PutHeader(uint8_t* f, uint8_t mode) {
    f[1] = mode == 0 ? 0x6F : mode == 1 ? 0xA3 : 0x00;
    f[2] = mode == 0 ? 0xA3 : 0xA0;
}

int32_t BuildRequest(uint8_t* f, uint8_t mode, uint8_t unit, uint8_t b4, uint8_t b5, uint8_t b6) {
    f[0] = 0x80;
    PutHeader(f, mode);
    f[3] = unit;
    f[4] = b4;
    f[5] = b5;
    f[6] = b6;
    f[7] = CheckByte(f, 7);
    return kRequestLength;
}

// A unit's first status request carries fixed settings; later ones echo its last known state
// (s holds answer bytes 1-14, so s[n - 1] is answer byte n).
int32_t BuildStatusRequest(const PortState& st, uint8_t* f, uint8_t unit) {
    if (!st.statusValid[unit]) return BuildRequest(f, st.readHeaderMode, unit, 0x00, 0x30, 0x03);
    const uint8_t* s = st.lastStatus[unit];
    const uint8_t b4 = static_cast<uint8_t>((s[0] & 0x05) | ((s[6] & 0x20) ? 0x10 : 0));
    return BuildRequest(f, st.readHeaderMode, unit, b4, s[5] & 0x7F, s[6] & 0x0F);
}

// The checks of a complete answer, in their order.
int32_t CheckAnswer(LOCAL_PORT_STRUCT* port, const uint8_t* rx, uint8_t unit) {
    if (rx[4] != unit) {
        SetProtocolErrorText(port,
                             "Received Group/Station No Error. Need Group/Station = %02Xh, Read Group/Station = %02Xh",
                             unit, rx[4]);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (rx[5] != 0) {
        SetProtocolErrorText(port, "Received Code is Error. Error No = %02Xh(%d)", rx[5], rx[5]);
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint8_t bcc = CheckByte(rx, 15);
    if (rx[15] != bcc) {
        SetProtocolErrorText(port, "Received BCC Code Error. Need BCC = %02Xh, Read BCC = %02Xh", bcc, rx[15]);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

// Temperature codes fall as the temperature rises; a code takes the first row it reaches.
int32_t Temperature(uint8_t code) {
    static constexpr struct {
        uint8_t from;
        uint8_t value;
    } kTable[] = {{163, 0},  {160, 10}, {157, 11}, {154, 12}, {151, 13}, {148, 14}, {145, 15}, {142, 16},
                  {138, 17}, {135, 18}, {132, 19}, {129, 20}, {126, 21}, {123, 22}, {120, 23}, {117, 24},
                  {114, 25}, {112, 26}, {109, 27}, {106, 28}, {103, 29}, {100, 30}, {98, 31},  {95, 32},
                  {93, 33},  {90, 34},  {87, 35},  {85, 36},  {83, 37},  {80, 38},  {78, 39},  {76, 40}};
    for (const auto& row : kTable) {
        if (code >= row.from) return row.value;
    }
    return 50;
}

void StoreAnswer(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT& m, const uint8_t* rx) {
    const int64_t cells[13] = {rx[1],
                               rx[6] & 0x07,
                               rx[6] >> 3 & 1,
                               rx[6] >> 4 & 0x07,
                               rx[7] >> 5 & 1,
                               (rx[7] & 0x0F) + 15,
                               Temperature(rx[8]),
                               Temperature(rx[9]),
                               Temperature(rx[10]),
                               rx[11],
                               rx[12],
                               rx[13],
                               rx[14]};
    // The store takes a 16-bit cell number: a method near the top of memory must not wrap its
    // last cells onto cell 0 and up.
    for (int32_t n = 0; n < 13 && m.bufferAddress + n <= 0xFFFF; ++n) {
        PokeValueFromInt64(port, &m, m.bufferAddress + n, cells[n]);
    }
}

void KeepStatus(PortState& st, uint8_t unit, const uint8_t* rx) {
    std::memcpy(st.lastStatus[unit], rx + 1, kKept);
    st.statusValid[unit] = 1;
}

// One blocking request and its checked answer in the port's reply area.
int32_t Converse(LOCAL_PORT_STRUCT* port, const uint8_t* frame, uint8_t unit, int32_t timeoutSec) {
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::Exchange(port, frame, kRequestLength, kAnswerRule, reply,
                                    {.clearInputFirst = true, .minLength = kAnswerLength, .timeoutSec = timeoutSec});
    if (r != drv::kFrameComplete) return r;
    return CheckAnswer(port, reply.area, unit);
}

// Whether an answer to a set request shows the requested setting (e holds answer bytes 1-14).
bool ShowsSetting(const uint8_t* e, int command, uint16_t value) {
    const bool on = value != 0;
    switch (command) {
        case kRun: return ((e[0] & 0x01) != 0) == on;
        case kLock: return ((e[0] & 0x04) != 0) == on;
        case kPlasma: return ((e[6] & 0x20) != 0) == on;
        case kMode: return (e[5] & 0x07) == value;
        case kDir: return ((e[5] & 0x08) != 0) == on;
        case kWind: return (e[5] >> 4 & 0x07) == value;
        default: return (e[6] & 0x0F) + 15 == value;
    }
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, const char* extra1, double v) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const int32_t command = kCommandTable.Lookup(extra1, -1);
    if (command < 0) {
        return drv::RejectUnknownKeyword(port, kCommandTable, "Write Command Input Error. Write Command = ",
                                         PROTOCOL_DRIVER_ERROR);
    }
    const uint16_t value = drv::WrapToU16(v);
    const bool on = value != 0;
    // The ranges hold for the value as written: its low 16 bits would pass 65540 as MODE 4 and
    // 65558 as TEMP 22, and a value that is no finite number is in none (NaN would pass as MODE
    // 0). Only on/off settings take the low 16 bits as they stand.
    const bool number = std::isfinite(v);
    const int64_t given = drv::TruncToInt64(v);
    const char* rangeText = nullptr;
    if (command == kMode && (!number || given < 0 || given > 4)) {
        rangeText = "Write Run Mode Value Input Error. Run Mode = 0 ~ 4";
    }
    if (command == kWind && (!number || given < 1 || given > 4)) {
        rangeText = "Write Wind Speed Setting Value Input Error. Temp = 1 ~ 4";
    }
    if (command == kTemp && (!number || given < 16 || given > 30)) {
        rangeText = "Write Temp Setting Value Input Error. Temp = 16 ~ 30";
    }
    if (rangeText) {
        SetProtocolErrorMessage(port, rangeText);
        return PROTOCOL_DRIVER_ERROR;
    }
    // A unit number travels in one byte: station 300 would set unit 44.
    if (station < 0 || station >= kUnits) return drv::RefuseStationNumber(port, station, kUnits - 1);
    const auto unit = static_cast<uint8_t>(station);
    uint8_t frame[kRequestLength];
    const drv::ReplyState reply = drv::PortReply(port);

    // The unit's present state, in up to two tries.
    int32_t r = PROTOCOL_TIMEOUT;
    for (int attempt = 0; attempt < 2 && r != PROTOCOL_OK; ++attempt) {
        BuildStatusRequest(*st, frame, unit);
        r = Converse(port, frame, unit, port->readTimeoutSec);
        if (r == PROTOCOL_OK) KeepStatus(*st, unit, reply.area);
    }
    if (r != PROTOCOL_OK) return r;

    const uint8_t* s = st->lastStatus[unit];
    uint8_t b4 = static_cast<uint8_t>((s[0] + ((s[6] & 0x20) ? 16 : 0)) | 0x02);
    uint8_t b5 = s[5] & 0x7F;
    uint8_t b6 = s[6] & 0x0F;
    auto setBit = [on](uint8_t& b, uint8_t bit) { b = static_cast<uint8_t>(on ? (b | bit) : (b & ~bit)); };
    switch (command) {
        case kRun: setBit(b4, 0x01); break;
        case kLock: setBit(b4, 0x04); break;
        case kPlasma: setBit(b4, 0x10); break;
        case kMode: b5 = static_cast<uint8_t>((b5 & ~0x07) | value); break;
        case kDir: setBit(b5, 0x08); break;
        case kWind: b5 = static_cast<uint8_t>((b5 & ~0x70) | value << 4); break;
        default: b6 = static_cast<uint8_t>(value - 15); break;
    }
    BuildRequest(frame, st->writeHeaderMode, unit, b4, b5, b6);

    // The set request goes out writeRetries times; every second answer that does not show the
    // setting counts as an attempt, the others are sent again at no cost.
    bool confirmed = false;
    int mismatches = 0;
    for (int count = 0; count < st->writeRetries;) {
        r = Converse(port, frame, unit, port->writeTimeoutSec);
        confirmed = false;
        if (r == PROTOCOL_OK) {
            std::memcpy(st->writeEcho[unit], reply.area + 1, kKept);
            confirmed = ShowsSetting(st->writeEcho[unit], command, value);
            if (!confirmed && ++mismatches % 2 == 1) continue;
        }
        ++count;
    }
    // A well-formed answer that does not show the setting is no success: the unit has not taken it.
    if (r == PROTOCOL_OK && !confirmed) {
        SetProtocolErrorText(port, "Write Setting Not Confirmed. Group/Station = %02Xh, Write Command = %s, Value = %u",
                             unit, kCommands[command].text, value);
        return PROTOCOL_REPLY_REJECTED;
    }
    return r;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "LG System Air Conditioner PI-485"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    CommaBlockString fields(drv::OptionText(port).c_str());
    auto headerMode = [](uint16_t v) -> uint8_t { return v == 255 ? 255 : v != 0 ? 1 : 0; };
    uint16_t f = 0;
    if (!fields.IsEnd()) {
        fields.GetUShort(f);
        st->writeRetries = f <= 1 ? 1 : f >= 20 ? 20 : f;
    }
    if (!fields.IsEnd()) {
        fields.GetUShort(f);
        st->readHeaderMode = headerMode(f);
    }
    if (!fields.IsEnd()) {
        fields.GetUShort(f);
        st->writeHeaderMode = headerMode(f);
    }
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, index);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    if (m->station >= kUnits) return drv::RefuseStationNumber(port, m->station, kUnits - 1);
    const auto unit = static_cast<uint8_t>(m->station);
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::ReadStep(port, kAnswerRule, reply,
                                    {.frame = port->requestFrame, .minLength = kAnswerLength, .clearInputFirst = true},
                                    [&](uint8_t* f, int32_t) { return BuildStatusRequest(*st, f, unit); });
    if (r != drv::kFrameComplete) return r;
    const int32_t checked = CheckAnswer(port, reply.area, unit);
    if (checked != PROTOCOL_OK) return checked;
    StoreAnswer(port, *m, reply.area);
    KeepStatus(*st, unit, reply.area);
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, double value, const char* extra1,
                        uint16_t, const char*) {
    return WriteTransaction(port, station, extra1, value);
}

// The address names nothing on this device: only the bit's value is written.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    return WriteTransaction(port, station, extra1, value ? 1.0 : 0.0);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read type,", "start address,", "buf address,",
                                            "read Size(LG System Air Conditioner PI-485)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Standard());
}

// The standard row in the captions' own columns: the read size under its caption, not indented.
void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Standard().LastCellInColumn());
}
