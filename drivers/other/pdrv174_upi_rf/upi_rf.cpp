// UPI RF COM unit: ASCII frames ending in a two-digit hexadecimal LRC (two's complement of the
// byte sum) and CR.
//   status read  "***" station(3) 'S'|'X' LRC CR        (LRC over the station digits and letter)
//   setting      "***" station(3) name value LRC CR     (LRC over everything after "***")
//   reply        station(3) name value name value ... LRC CR
// A full status block carries 17 named fields, a short one M, R, AO, H0 and H1.
#include <strings.h>

#include <cmath>
#include <cstring>

#include "drivers/framework/driver.h"
#include "platform/clock.h"

namespace {

struct Field {
    const char* name;
    int digits;  // "M" carries one letter
};
constexpr Field kFields[] = {{"M", 1},  {"R", 1},  {"T1", 2}, {"T2", 2}, {"T3", 2}, {"T4", 4},
                             {"C1", 4}, {"C2", 4}, {"V1", 3}, {"V2", 3}, {"XC", 4}, {"XV", 4},
                             {"AO", 4}, {"H0", 4}, {"H1", 4}, {"I", 2},  {"F", 1}};
constexpr int kFieldCount = 17;
constexpr int kShortFields[] = {0, 1, 12, 13, 14};
// The unit serves stations 0 to 255 and answers with the station's low 8 bits: a station past
// 255 would go out as its three digits and its own answer would be refused.
constexpr int32_t kStationLimit = 255;

enum Kind : int32_t { kFullStatus = 0, kShortStatus = 1, kFirstSetting = 2, kRefused = 255 };

struct PortState {
    int32_t commandKind = kFullStatus;
};

constexpr int32_t kMinReply = 2;
constexpr uint32_t kSettingPauseMs = 50;

// A first byte '#' is dropped; a frame ends at CR. Reads and status writes test the receive limit
// before their time-out.
drv::ByteVerdict DropHash(const uint8_t* area, int32_t count, void*) {
    return count == 1 && area[0] == '#' ? drv::ByteVerdict::DropLeading(1) : drv::ByteVerdict::Next();
}
constexpr drv::FrameRule kRule{.end = drv::EndRule::Terminator(0x0D),
                               .limitBeforeTimeout = true,
                               .onByte = {DropHash, nullptr}};

Kind StatusKind(const char* text) { return (text[0] == 'X' || text[0] == 'x') ? kShortStatus : kFullStatus; }

// "***", the station's three digits, then the body; the LRC covers everything after "***".
int32_t Finish(drv::FrameWriter& f) {
    const uint8_t lrc = drv::Lrc8(f.Data(), 3, f.Length());
    return f.Hex(lrc, 2).RawByte(0x0D).LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

int32_t BuildStatusRequest(LOCAL_PORT_STRUCT* port, int32_t station, Kind kind) {
    if (station < 0 || station > kStationLimit) return -drv::RefuseStationNumber(port, station, kStationLimit);
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.Text("***").Decimal(station, 3).RawByte(kind == kShortStatus ? 'X' : 'S');
    return Finish(f);
}

int32_t BuildSetting(LOCAL_PORT_STRUCT* port, int32_t station, int field, int64_t value) {
    if (station < 0 || station > kStationLimit) return -drv::RefuseStationNumber(port, station, kStationLimit);
    const Field& fd = kFields[field];
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.Text("***").Decimal(station, 3).Text(fd.name);
    if (field == 0) {
        f.RawByte(value != 0 ? 'C' : 'V');
    } else {
        // The value field has exactly its digits and no sign: a value it cannot hold is refused.
        int64_t limit = 1;
        for (int i = 0; i < fd.digits; ++i) limit *= 10;
        if (value < 0 || value >= limit) return -drv::RefuseTooLong(port, fd.name, value, limit - 1);
        f.Decimal(value, fd.digits);
    }
    return Finish(f);
}

int32_t CheckAndStoreStatus(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* b, int32_t count,
                            int32_t station, int32_t cell) {
    // The station's three digits, the LRC's two and CR at least.
    if (count < 6) {
        SetProtocolErrorText(port, "Read Data Size Error. Read Size = %d, Need Size >= 6", count);
        return PROTOCOL_DRIVER_ERROR;
    }
    const char* text = reinterpret_cast<const char*>(b);
    const auto rxStation = static_cast<int32_t>(drv::ParseLongField(text, 3));
    if (rxStation != (station & 0xFF)) {
        SetProtocolErrorText(port, "Read Station Error. Read Station = %d, Need Station = %d", rxStation,
                             station & 0xFF);
        return PROTOCOL_DRIVER_ERROR;
    }
    const int32_t end = count - 3;  // the LRC's first character
    const uint8_t need = drv::Lrc8(b, 0, end);
    // Read as the unit's LRC is read: only 0-9 and A-F count, a lower-case letter counts 0.
    const uint8_t got = HexToByte(text + end);
    if (got != need) {
        SetProtocolErrorText(port, "Read Check Summ Error. Read Sum = %02X, Need Sum = %02X", got, need);
        return PROTOCOL_DRIVER_ERROR;
    }
    const bool full = st.commandKind != kShortStatus;
    const int n = full ? kFieldCount : 5;
    int32_t at = 3;
    for (int k = 0; k < n; ++k) {
        const Field& fd = kFields[full ? k : kShortFields[k]];
        const auto nameLength = static_cast<int32_t>(std::strlen(fd.name));
        // The name and its value must both lie before the LRC.
        if (at + nameLength + fd.digits > end || strncasecmp(text + at, fd.name, nameLength) != 0) {
            SetProtocolErrorText(port, "Read Command Data Field Error. Need Command = %s", fd.name);
            return PROTOCOL_DRIVER_ERROR;
        }
        at += nameLength;
        const int32_t value = fd.digits == 1 && fd.name[0] == 'M'
                                  ? (b[at] == 'C' || b[at] == 'c')
                                  : static_cast<int32_t>(drv::ParseLongField(text + at, fd.digits));
        PokeWordDwordFloatFromInt(port, cell + k, value);
        at += fd.digits;
    }
    return PROTOCOL_OK;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* extra1,
                         double value, uint16_t) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* text = extra1 ? extra1 : "";
    int field = -1;
    for (int i = 0; i < kFieldCount && field < 0; ++i)
        if (strcasecmp(text, kFields[i].name) == 0) field = i;
    if (field >= 0) st->commandKind = kFirstSetting + field;
    else if (text[0] == 'X' || text[0] == 'x') st->commandKind = kShortStatus;
    else if (text[0] == 'S' || text[0] == 's') st->commandKind = kFullStatus;
    else st->commandKind = kRefused;
    if (st->commandKind == kRefused) {
        SetProtocolErrorText(port, "Write Command Error. Command = S, X, M, R, T1, T2, T3, T4, C1, C2, V1, V2, XC, "
                                   "XV, AO, H0, H1, I, F");
        return PROTOCOL_DRIVER_ERROR;
    }
    const drv::ReplyState reply = drv::PortReply(port);
    if (field >= 0) {
        // A value that is no number has no digits (nor a letter) to send.
        if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
        const int32_t length = BuildSetting(port, station, field, drv::TruncToInt64(value));
        if (length < 0) return -length;
        drv::SendFrame(port, port->requestFrame, length, true);
        drv::ResetReply(reply, kMinReply);
        plat::SleepMs(kSettingPauseMs);  // the answer is not read
        return PROTOCOL_OK;
    }
    // A status write stores from the cell the address's digits name, all of them; an address with
    // a digit A-F names none. Setting commands do not use the address.
    int32_t cell = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), cell)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    const int32_t length = BuildStatusRequest(port, station, Kind(st->commandKind));
    if (length < 0) return -length;
    const int32_t r = drv::Exchange(port, port->requestFrame, length, kRule, reply,
                                    {.clearInputFirst = true, .minLength = kMinReply});
    if (r != drv::kFrameComplete) return r;
    return CheckAndStoreStatus(port, *st, reply.area, *reply.count, station, cell);
}

drv::ColumnLayout Columns() { return drv::ColumnLayout::Widths(12, 12, 17, 12, 40); }

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "UPI RF COM"); }

// The option text is not used.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverConfigOption(VlHostWindow*, intptr_t, intptr_t, intptr_t) { return 1; }

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Data Type,", "Start Address,", "buf address,",
                                            "read size (UPI RF COM)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, Columns());
}

// The row in the captions' own cells, the read size under its caption.
void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, Columns().LastCellInColumn());
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!st || !method) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        st->commandKind = StatusKind(drv::TypeText(method).c_str());
        const int32_t length = BuildStatusRequest(port, method->station, Kind(st->commandKind));
        if (length < 0) return -length;
        return drv::StartRead(port, port->requestFrame, length, reply, kMinReply, true);
    }
    const int32_t r = drv::CollectReply(port, kRule, reply);
    if (r != drv::kFrameComplete) return r;
    return CheckAndStoreStatus(port, *st, reply.area, *reply.count, method->station, method->bufferAddress);
}

// The write address is the cell number as typed (12h is cell 12), read by the status writes
// alone; a bit writes 1 when set.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value,
                       const char* extra1, uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, extra1 ? extra1 : "", value ? 1.0 : 0.0, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value,
                        const char* extra1, uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, extra1 ? extra1 : "", value, extra2);
}
