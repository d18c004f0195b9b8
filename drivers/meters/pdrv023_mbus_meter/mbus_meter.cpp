// M-Bus meters and relays (EN 13757-2 link layer, EN 13757-3 data) with the panel as the bus
// master, one station at a time by its primary address:
//
//   E5h                                   single character (acknowledge)
//   10 C A CS 16                          short frame: REQ_UD2 out (C 5Bh / 7Bh by the frame count bit)
//   68 L L 68 C A CI data CS 16           long frame: RSP_UD back, SND_UD out (C 53h / 73h, CI 51h)
//
// A read stores the fixed or variable data structure of the station's RSP_UD. A write reads the
// station first, then sends its identification and records back in one SND_UD with one item
// changed: a record's data or unit, the medium or the primary address.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "drivers/framework/driver.h"
#include "drivers/framework/support/mbus_data.h"
#include "platform/clock.h"

namespace {

constexpr uint8_t kAck = 0xE5, kShort = 0x10, kLong = 0x68, kStop = 0x16;
constexpr int32_t kReceiveLimit = LOCAL_PORT_REPLY_BUFFER;
constexpr int32_t kFixedLength = 25;
constexpr int32_t kShortestVariable = 22;
constexpr int32_t kRecordsFrom = 19;
constexpr int kMaxExtensions = 10;
constexpr int32_t kMaxRecords = 100;
constexpr int32_t kDefaultPauseMs = 200;

struct Record {
    int code = 0;
    uint8_t difCount = 0;
    uint8_t difBytes[11] = {};
    uint8_t vifCount = 0;
    uint8_t vifBytes[11] = {};
    uint8_t dataLength = 0;
    uint8_t data[192] = {};
};

struct PortState {
    uint8_t fcb = 0;
    int32_t writePauseMs = kDefaultPauseMs;
    // The station as the read before a write found it.
    int structureType = 0;
    uint8_t identNumber[4] = {};
    uint8_t manufacturer[2] = {};
    uint8_t medium = 0;
    uint8_t status = 0;
    uint8_t unit1 = 0, unit2 = 0;
    int32_t recordCount = 0;
    Record records[kMaxRecords];
};

// ---- Frames -------------------------------------------------------------------------------------

// E5h is whole at once, a short frame at five bytes, a long frame at L + 6 once its header is in.
int32_t FrameLength(const uint8_t* a, int32_t count, void*) {
    if (a[0] == kAck) return 1;
    if (a[0] == kShort) return 5;
    return count >= 5 ? a[1] + 6 : -1;
}
// A long frame whose two L fields differ is dropped whole and the wait goes on.
drv::ByteVerdict DropUnequalLengths(const uint8_t* a, int32_t count, void*) {
    return (count == 5 && a[0] == kLong && a[1] != a[2]) ? drv::ByteVerdict::DropLeading(0) : drv::ByteVerdict::Next();
}
constexpr drv::FrameRule kRule{.start = drv::StartFilter::Bytes(kAck, kShort, kLong),
                               .end = drv::EndRule::LengthFrom(1, FrameLength),
                               .capacity = kReceiveLimit,
                               .onByte = {DropUnequalLengths, nullptr}};
// The wait for a write's answer tests the receive limit before the time-out.
constexpr drv::FrameRule kAnswerRule{.start = kRule.start, .end = kRule.end, .capacity = kReceiveLimit,
                                     .limitBeforeTimeout = true, .onByte = kRule.onByte};

int32_t CheckStation(LOCAL_PORT_STRUCT* port, int32_t station) {
    return (station < 0 || station > 0xFF) ? drv::RefuseStationNumber(port, station, 0xFF) : PROTOCOL_OK;
}

// The frame count bit belongs to the port: toggled before every request, to any station.
int32_t BuildRequest(PortState& st, uint8_t* frame, int32_t station) {
    st.fcb ^= 1;
    const uint8_t c = static_cast<uint8_t>(0x5B + 0x20 * st.fcb), a = static_cast<uint8_t>(station);
    const uint8_t request[] = {kShort, c, a, static_cast<uint8_t>(c + a), kStop};
    std::memcpy(frame, request, sizeof request);
    return sizeof request;
}

// End code, check sum, station and (long frames) the second start byte, in this order.
int32_t CheckFrame(LOCAL_PORT_STRUCT* port, const uint8_t* f, int32_t n, int32_t station) {
    const bool isLong = f[0] == kLong;
    if (f[n - 1] != kStop) {
        SetProtocolErrorText(port, "Received End Code Read Error. Read code = %02Xh, Need Code = 16h", f[n - 1]);
        return PROTOCOL_DRIVER_ERROR;
    }
    const uint8_t sum = drv::Checksum8Range(f, isLong ? 4 : 1, n - 2);
    if (sum != f[n - 2]) {
        SetProtocolErrorText(port, "Received Check Sum Error. Read Sum = %02X, Need Sum = %02X", f[n - 2], sum);
        return PROTOCOL_DRIVER_ERROR;
    }
    const uint8_t a = f[isLong ? 5 : 2];
    if (a != (station & 0xFF)) {
        SetProtocolErrorText(port, "Received Station Error. Read Station = %02d, Need Station = %02d", a, station & 0xFF);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (isLong && f[3] != kLong) {
        SetProtocolErrorText(port, "Received Header Code Error. Read Header = %02Xh, Need Station = 68h", f[3]);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

// The structure of a long frame by its CI; a frame too short to hold C, A and CI has none.
int StructureOf(const uint8_t* f, int32_t n) { return n > 8 ? drv::MbusDataStructureType(f[6]) : 0; }

// ---- Data records -------------------------------------------------------------------------------

// One data record of the variable structure as it lies in the frame.
struct RecordSpan {
    int code;
    int32_t dif, vif, data, end;  // DIF, VIF, first data byte, the byte after the data
};

// The data bytes of a variable-length field (code 13): its first byte (LVAR) tells how many follow:
// up to BFh that many characters, C0h to EFh (LVAR & 0Fh) bytes of BCD or binary, others none.
int32_t VariableLength(uint8_t lvar) {
    if (lvar <= 0xBF) return 1 + lvar;
    if (lvar <= 0xEF) return 1 + (lvar & 0x0F);
    return 1;
}

// Walks the records from byte 19 up to the check byte; each whole record goes to take(span),
// which answers false to stop. A record whose VIF or data would run into the check byte ends
// the walk before it is taken; a record of code 15 takes the rest of the frame and ends it.
template <typename Take>
void WalkRecords(const uint8_t* f, int32_t n, Take take) {
    const int32_t end = n - 2;
    for (int32_t i = kRecordsFrom; i < end;) {
        RecordSpan r{drv::MbusDataFieldCode(f[i]), i, 0, 0, 0};
        r.vif = drv::MbusSkipExtensions(f, i, end, kMaxExtensions);
        if (r.vif >= end) return;
        r.data = drv::MbusSkipExtensions(f, r.vif, end, kMaxExtensions);
        if (r.code == 15) {
            r.end = std::max(r.data, end);
            take(r);
            return;
        }
        const int32_t length = r.code == 13 ? (r.data < end ? VariableLength(f[r.data]) : 1) : drv::MbusDataLength(r.code);
        r.end = r.data + length;
        if (r.end > end || !take(r)) return;
        i = r.end;
    }
}

// ---- Reads --------------------------------------------------------------------------------------

class Stores {
public:
    Stores(LOCAL_PORT_STRUCT* port, int32_t first) : port_(port), next_(first) {}
    void Put(double v) { PokeWordDwordFloatFromDouble(port_, next_++, v); }
    void Date(uint16_t value) {
        const drv::MbusDate d = drv::MbusDateOf(value);
        Put(d.day);
        Put(d.month);
        Put(d.year);
    }

private:
    LOCAL_PORT_STRUCT* port_;
    int32_t next_;
};

// A counter of the fixed structure: binary when bit 0 of the status is set, else eight BCD digits.
double Counter(const uint8_t* f, int32_t at) {
    return (f[12] & 1) ? drv::MbusBinaryToDouble(f + at, 4) : drv::MbusBcdToDouble(f + at, 4);
}

void StoreFixed(Stores& s, const uint8_t* f) {
    const uint8_t unit1 = f[13] & 0x3F;
    const uint8_t unit2 = (f[14] & 0x3F) == 0x3E ? unit1 : (f[14] & 0x3F);
    s.Put(0);
    s.Put((f[13] >> 6) + ((f[14] >> 6) << 2));
    s.Put(unit1);
    s.Put(Counter(f, 15));
    s.Put(unit2);
    s.Put(Counter(f, 19));
}

void StoreRecord(Stores& s, const uint8_t* f, const RecordSpan& r) {
    const uint8_t vif = f[r.vif] & 0x7F;
    s.Put(vif);
    const uint8_t* d = f + r.data;
    switch (r.code) {
        case 0:
        case 8: return;
        case 2:
            if (vif == 0x6C) return s.Date(drv::GetLittleEndianWord(d));
            break;
        case 4:
            if (vif == 0x6D) {
                const drv::MbusTime t = drv::MbusTimeOf(drv::GetLittleEndianWord(d));
                s.Put(t.minute);
                s.Put(t.hour);
                return s.Date(drv::GetLittleEndianWord(d + 2));
            }
            break;
        case 5: return s.Put(drv::GetFloat(d, drv::ByteOrder::LittleEndian));
        case 9:
        case 10:
        case 11:
        case 12:
        case 14: return s.Put(drv::MbusBcdToDouble(d, drv::MbusDataLength(r.code)));
        case 13: return s.Put(0);
        case 15:
            for (int32_t i = r.data; i < r.end; ++i) s.Put(f[i]);
            return;
        default: break;
    }
    s.Put(drv::MbusBinaryToDouble(d, drv::MbusDataLength(r.code)));
}

void StoreReply(LOCAL_PORT_STRUCT* port, const uint8_t* f, int32_t n, int32_t first) {
    Stores s(port, first);
    const int structure = StructureOf(f, n);
    if (structure == 1 && n == kFixedLength) return StoreFixed(s, f);
    if (structure != 2 || n < kShortestVariable) return;
    s.Put(1);
    s.Put(f[14]);
    WalkRecords(f, n, [&](const RecordSpan& r) {
        StoreRecord(s, f, r);
        return true;
    });
}

// ---- Writes -------------------------------------------------------------------------------------

enum WriteCommand : int32_t { kData = 1, kUnit = 2, kMedium = 3, kAddress = 4 };
constexpr drv::Keyword kWrites[] = {{"DATA", kData}, {"UNIT", kUnit}, {"MEDIUM", kMedium}, {"ADDR", kAddress}};
constexpr drv::KeywordTable kWriteTable(kWrites, drv::KeywordCase::IgnoreCase);

int32_t Refuse(LOCAL_PORT_STRUCT* port, const char* text) {
    SetProtocolErrorMessage(port, text);
    return PROTOCOL_DRIVER_ERROR;
}

// The station's identification, structure and records from its checked RSP_UD.
int32_t ParseReply(LOCAL_PORT_STRUCT* port, PortState& st, const uint8_t* f, int32_t n) {
    st.recordCount = 0;
    st.structureType = StructureOf(f, n);
    if (st.structureType == 0) {
        return Refuse(port, "Unknown ( Received ) CI Code ( CI = 73/77 : Fixed Data, 72/76 : Variable Data ).");
    }
    std::memcpy(st.identNumber, f + 7, 4);
    if (st.structureType == 1) {
        if (n != kFixedLength) return Refuse(port, "Received Data Size Error. Fixed Data Size != 25 ");
        st.status = f[12];
        st.medium = static_cast<uint8_t>((f[13] >> 6) + ((f[14] >> 6) << 2));
        st.unit1 = f[13] & 0x3F;
        st.unit2 = f[14] & 0x3F;
        for (int k = 0; k < 2; ++k) {
            Record& r = st.records[k];
            r.code = (st.status & 1) ? 4 : 12;
            r.dataLength = 4;
            std::memcpy(r.data, f + 15 + 4 * k, 4);
        }
        st.recordCount = 2;
        return PROTOCOL_OK;
    }
    if (n < kShortestVariable) return Refuse(port, "Received Data Size Error. Variable Data Size > 21 ");
    std::memcpy(st.manufacturer, f + 11, 2);
    st.medium = f[14];
    st.status = f[16];
    WalkRecords(f, n, [&](const RecordSpan& s) {
        if (s.code == 15 || st.recordCount >= kMaxRecords) return false;
        Record& r = st.records[st.recordCount++];
        r.code = s.code;
        r.difCount = static_cast<uint8_t>(s.vif - s.dif);
        std::memcpy(r.difBytes, f + s.dif, r.difCount);
        r.vifCount = static_cast<uint8_t>(s.data - s.vif);
        std::memcpy(r.vifBytes, f + s.vif, r.vifCount);
        r.dataLength = static_cast<uint8_t>(s.end - s.data);
        std::memcpy(r.data, f + s.data, r.dataLength);
        return true;
    });
    return PROTOCOL_OK;
}

// The read before a write: an acknowledge or a short frame that passes the checks is passed over
// and the read time-out starts again (within the bound on the whole wait).
int32_t ReadForWrite(LOCAL_PORT_STRUCT* port, PortState& st, int32_t station) {
    const int32_t length = BuildRequest(st, port->requestFrame, station);
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::ExchangeUntil(port, port->requestFrame, length, kRule, reply,
                                         {.clearInputFirst = true, .minLength = 1, .timeoutSec = port->readTimeoutSec},
                                         drv::AfterDroppedFrame::RestartTimer,
                                         [&](const uint8_t* f, int32_t n) {
                                             if (f[0] == kAck) return drv::kDropFrame;
                                             const int32_t checked = CheckFrame(port, f, n, station);
                                             if (checked != PROTOCOL_OK) return checked;
                                             return f[0] == kShort ? drv::kDropFrame : drv::kFrameComplete;
                                         });
    if (r != drv::kFrameComplete) return r;
    return ParseReply(port, st, reply.area, *reply.count);
}

// BCD of n bytes (2n digits), least significant pair first; digits past the field are not carried.
void EncodeBcd(uint8_t* out, int n, double value) {
    // The digits of the magnitude; a value past -2^63, saturated to it, has one more than any
    // positive 64-bit value, which only an unsigned negation holds.
    const int64_t whole = drv::TruncToInt64(value);
    uint64_t v = whole < 0 ? 0 - static_cast<uint64_t>(whole) : static_cast<uint64_t>(whole);
    for (int k = 0; k < n; ++k, v /= 100) out[k] = static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10));
}

// A record whose data is the value as an integer or BCD digits: every coding but the real (5)
// and those that keep their own bytes or have none (0, 8, 13, 15).
bool EncodesInteger(const Record& r) {
    return (r.code >= 1 && r.code <= 4) || r.code == 6 || r.code == 7 || (r.code >= 9 && r.code <= 12) || r.code == 14;
}

// The data bytes of a record written with a new value, in its own coding and length.
void EncodeValue(uint8_t* out, const Record& r, double value) {
    switch (r.code) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 6:
        case 7: {
            const int64_t v = r.code <= 4 ? static_cast<int32_t>(drv::WrapToU32(value)) : drv::TruncToInt64(value);
            for (int k = 0; k < r.dataLength; ++k) out[k] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * k));
            return;
        }
        case 5: return drv::PutFloat(out, static_cast<float>(value), drv::ByteOrder::LittleEndian);
        case 9:
        case 10:
        case 11:
        case 12:
        case 14: return EncodeBcd(out, r.dataLength, value);
        default: std::memcpy(out, r.data, r.dataLength); return;  // 13 keeps its own bytes; 0, 8 have none
    }
}

// The SND_UD user data: the bus address record, then the identification and the records with the
// one item changed.
void PutUserData(drv::FrameWriter& f, const PortState& st, int32_t command, int32_t station, int32_t address,
                 double value) {
    const uint8_t low = static_cast<uint8_t>(drv::WrapToU32(value));
    f.RawByte(0x01).RawByte(0x7A).RawByte(command == kAddress ? low : static_cast<uint8_t>(station));
    if (command == kAddress) return;
    if (st.structureType == 1) {
        const uint8_t medium = command == kMedium ? low : st.medium;
        uint8_t u1 = st.unit1, u2 = st.unit2;
        if (command == kUnit) (address == 0 ? u1 : u2) = low & 0x3F;
        f.RawByte(0x0C).RawByte(0x79).Bytes(st.identNumber, 4);
        f.RawByte(static_cast<uint8_t>(u1 + ((medium & 3) << 6))).RawByte(static_cast<uint8_t>(u2 + ((medium & 0x0C) << 4)));
        for (int k = 0; k < 2; ++k) {
            uint8_t data[4];
            if (command == kData && address == k) {
                EncodeValue(data, st.records[k], value);
            } else {
                std::memcpy(data, st.records[k].data, 4);
            }
            f.Bytes(data, 4);
        }
        return;
    }
    f.RawByte(0x07).RawByte(0x79).Bytes(st.identNumber, 4).Bytes(st.manufacturer, 2).RawByte(0xFF);
    f.RawByte(command == kMedium ? low : st.medium);
    if (command == kMedium) return;
    for (int32_t k = 0; k < st.recordCount; ++k) {
        const Record& r = st.records[k];
        f.Bytes(r.difBytes, r.difCount);
        if (k != address) {
            f.Bytes(r.vifBytes, r.vifCount).Bytes(r.data, r.dataLength);
        } else if (command == kUnit) {
            // Only the first VIF byte changes; its extensions stay as they were.
            f.RawByte(low).Bytes(r.vifBytes + 1, r.vifCount - 1).Bytes(r.data, r.dataLength);
        } else {
            uint8_t data[sizeof r.data];
            EncodeValue(data, r, value);
            f.Bytes(r.vifBytes, r.vifCount).Bytes(data, r.dataLength);
        }
    }
}

// The write address: the hexadecimal digits of the whole address read as the decimal record
// number, checked against the meter's records as it is (65537 is no record, not record 1). A
// DATA or UNIT address with a digit A-F would change another record than the one typed and is
// refused unsent; MEDIUM does not use the address, and ADDR only holds it against the records,
// reading its digits up to the first letter.
int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, uint32_t addressHex, double value,
                         const char* extra1) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const int32_t command = kWriteTable.Lookup(extra1 ? extra1 : "");
    if (command < 0) return Refuse(port, "Write Command Error. Write Command =  DATA, UNIT, MEDIUM, ADDRESS.");
    int32_t address = 0;
    if (command == kAddress) {
        address = drv::HexDigitsAsDecimalLenient(addressHex);
    } else if (command != kMedium && !drv::HexDigitsAsDecimal(addressHex, address)) {
        return drv::RefuseNotDecimalAddress(port, addressHex);
    }
    if (int32_t r = CheckStation(port, station); r != PROTOCOL_OK) return r;
    // UNIT, MEDIUM and ADDR send the value's low byte, which NaN and the infinities have not.
    if (command != kData && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    if (int32_t r = ReadForWrite(port, *st, station); r != PROTOCOL_OK) return r;
    if (command != kMedium) {
        if (st->structureType == 1 && address >= 2) {
            return Refuse(port, "Write Data/Unit Address Error. Write Address  Range = 0 ~ 1");
        }
        if (st->structureType == 2 && address >= st->recordCount) {
            SetProtocolErrorText(port, "Write Data/Unit Address Error. Write Address Range = 0  ~ %d",
                                 st->recordCount - 1);
            return PROTOCOL_DRIVER_ERROR;
        }
    }
    // DATA's coding is the record's, known from the read: a real carries NaN as its bits, an
    // integer or BCD record has no such value and nothing is sent for it.
    if (command == kData && !std::isfinite(value) && EncodesInteger(st->records[address])) {
        return drv::RefuseNonFiniteValue(port, value);
    }

    // 68 L L 68 C A 51 data CS 16. The records of a long reply may not fit back into one frame
    // (the user data adds the bus address record): such a frame is refused unsent.
    uint8_t* tx = port->requestFrame;
    drv::FrameWriter f(tx, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(kLong).RawByte(0).RawByte(0).RawByte(kLong);
    st->fcb ^= 1;
    f.RawByte(static_cast<uint8_t>(0x53 + 0x20 * st->fcb)).RawByte(static_cast<uint8_t>(station)).RawByte(0x51);
    PutUserData(f, *st, command, station, address, value);
    const int32_t l = f.Length() - 4;
    if (!f.Ok() || l > 0xFF || f.Length() + 2 > LOCAL_PORT_REQUEST_FRAME) {
        return drv::RefuseTooLong(port, "User Data Length", l, std::min(0xFF, LOCAL_PORT_REQUEST_FRAME - 6));
    }
    tx[1] = tx[2] = static_cast<uint8_t>(l);
    f.RawByte(drv::Checksum8Range(tx, 4, f.Length())).RawByte(kStop);

    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::Exchange(port, tx, f.Length(), kAnswerRule, reply, {.clearInputFirst = true, .minLength = 1});
    if (r != drv::kFrameComplete) return r;
    plat::SleepMs(static_cast<uint32_t>(st->writePauseMs));
    if (reply.area[0] == kAck) return PROTOCOL_OK;
    return CheckFrame(port, reply.area, *reply.count, station);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "M-BUS for Relay Etc"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    // The pause after a write's answer: 0 to 2000 ms, anything else the default.
    static constexpr drv::OptionField kOptions[] = {{"write pause", kDefaultPauseMs, 0, 2000}};
    int32_t values[1];
    drv::ReadOptions(port, kOptions, values);
    st->writePauseMs = values[0];
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    int32_t r = drv::ReadStep(port, kRule, reply, {.frame = port->requestFrame, .minLength = 1, .clearInputFirst = true},
                              [&](uint8_t* frame, int32_t) {
                                  const int32_t refused = CheckStation(port, m->station);
                                  return refused != PROTOCOL_OK ? -refused : BuildRequest(*st, frame, m->station);
                              });
    if (r != drv::kFrameComplete) return r;
    const uint8_t* f = reply.area;
    const int32_t n = *reply.count;
    if (f[0] == kAck) return PROTOCOL_OK;
    r = CheckFrame(port, f, n, m->station);
    if (r != PROTOCOL_OK) return r;
    if (f[0] == kLong) StoreReply(port, f, n, m->bufferAddress);
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    return WriteTransaction(port, station, static_cast<uint32_t>(address), value, extra1);
}

// A bit write names the record by its word address; the bit number plays no part.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    return WriteTransaction(port, station, static_cast<uint32_t>(address) / 16, value != 0 ? 1 : 0, extra1);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read type,", "start address,", "buf address,",
                                            "read size(M-BUS for Relay Etc)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}
