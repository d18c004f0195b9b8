// PROCOM PM300 power meters on one host port: binary frames with 16-bit meter (PMS) addresses.
//
//   frame   start(14h out, 27h back) FDh command length(n - 5) host(u16) meter(u16) data check
//   check   the 8-bit sum of bytes 1 .. n-2, inverted
// Words and longs go low byte first. Reads store the measurement block and the CHECK, MINRST,
// MINMAX, SETUP, TIME, CONTROL, SNAPSHOT, EVENT and WAVE blocks, one field per cell as WORD, DWORD
// and FLOAT; writes set the clock and the general settings (read from the meter first, one item
// changed), clear the meter and switch a relay.
#include <cmath>
#include <cstring>

#include "common/checksum.h"
#include "drivers/framework/driver.h"
#include "platform/clock.h"

namespace {

constexpr uint8_t kRequestStart = 0x14, kReplyStart = 0x27, kSecondByte = 0xFD;
constexpr int32_t kReceiveLimit = LOCAL_PORT_REPLY_BUFFER;
constexpr int32_t kHeader = 8;        // start .. meter address
constexpr int32_t kBlockStart = 14;   // after the common prefix of every read reply
constexpr int32_t kSetupBytes = 64;
constexpr int32_t kControlBytes = 276;
constexpr int32_t kControlRecords = 17, kControlRecordBytes = 16;
// The CONTROL write: header, the whole control block and the check. It is longer than the
// port's request area and than its one-byte length field can say (n - 5 = 280): it is built in
// an area of its own, and its length byte carries the low 8 bits of n - 5 (18h), as every
// frame's length byte is n - 5 cut to a byte.
constexpr int32_t kControlFrame = 8 + kControlBytes + 1;
constexpr uint16_t kHostAddress = 1;  // this panel, in every request

struct PortState {
    uint8_t setupRecord[kSetupBytes] = {};
    uint8_t controlRecord[kControlBytes] = {};
    uint8_t controlFrame[kControlFrame] = {};
};

// The length byte fixes the frame once the first four bytes are in.
constexpr drv::FrameRule kRule{.end = drv::EndRule::LengthField(4, 3, 1, false, 5), .capacity = kReceiveLimit};

enum Block : int32_t {
    kCheck = 0x01, kMeasure = 0x03, kMinRst = 0x08, kMinMax = 0x09, kSetup = 0x0A, kTime = 0x0D, kControl = 0x0E,
    kSnapshot = 0x10, kEvent = 0x12, kWave = 0x42,
};
// Compared over the keyword's length, letter case aside: SETUP1 reads SETUP.
constexpr drv::Keyword kReads[] = {
    {"CHECK", kCheck},   {"MINRST", kMinRst},     {"MINMAX", kMinMax}, {"SETUP", kSetup}, {"TIME", kTime},
    {"CONTROL", kControl}, {"SNAPSHOT", kSnapshot}, {"EVENT", kEvent},   {"WAVE", kWave},
};
constexpr drv::KeywordTable kReadTable(kReads, drv::KeywordCase::IgnoreCase);

enum WriteCode : int32_t { kWriteTime = 0x07, kWriteSetup = 0x0B, kWriteControl = 0x0F, kClear = 0x16, kRelay = 0x1A };
constexpr drv::Keyword kWrites[] = {
    {"TIME", kWriteTime}, {"SETUP", kWriteSetup}, {"CONTROL", kWriteControl}, {"CLEAR", kClear}, {"RELAY", kRelay},
};
constexpr drv::KeywordTable kWriteTable(kWrites, drv::KeywordCase::IgnoreCase);

// ---- Frames -------------------------------------------------------------------------------------

uint8_t Checksum(const uint8_t* frame, int32_t n) {
    return static_cast<uint8_t>(ByteSum8(frame + 1, n - 2) ^ 0xFF);
}

// A frame of `command` with its data; the length byte (n - 5, cut to a byte) and the check are
// filled in. Answers the length, or -2003 when the frame cannot fit the area.
int32_t BuildFrame(uint8_t* frame, int32_t room, int32_t station, uint8_t command, const uint8_t* data,
                   int32_t dataLength) {
    const int32_t n = kHeader + dataLength + 1;
    if (n > room) return -PROTOCOL_SIZE_TOO_BIG;
    drv::FrameWriter f(frame, room);
    f.RawByte(kRequestStart).RawByte(kSecondByte).RawByte(command).RawByte(static_cast<uint8_t>(n - 5))
        .Word(kHostAddress, drv::WordOrder::LowFirst).Word(static_cast<uint32_t>(station), drv::WordOrder::LowFirst)
        .Bytes(data, dataLength);
    f.RawByte(Checksum(frame, n));
    return f.LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

// A request whose length byte can say its length: -2003 otherwise.
int32_t BuildRequest(uint8_t* frame, int32_t room, int32_t station, uint8_t command, const uint8_t* data,
                     int32_t dataLength) {
    if (kHeader + dataLength + 1 - 5 > 0xFF) return -PROTOCOL_SIZE_TOO_BIG;
    return BuildFrame(frame, room, station, command, data, dataLength);
}

uint16_t Word16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
int32_t Long32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// Start code, meter address and check, in this order.
int32_t CheckFrame(LOCAL_PORT_STRUCT* port, const uint8_t* rx, int32_t n, int32_t station) {
    if (rx[0] != kReplyStart) {
        SetProtocolErrorText(port, "Recv Start Code Error. Code = %02X.", rx[0]);
        return PROTOCOL_DRIVER_ERROR;
    }
    // The meter address and the check need the whole header.
    if (n < kHeader + 1) return drv::RefuseSize(port, n, kHeader + 1);
    const int32_t meter = Word16(rx + 4);
    if (meter != station) {
        SetProtocolErrorText(port, "Recv PMS Address Error. Read Addr = %02X, Want Addr = %02X.", meter, station);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (Checksum(rx, n) != rx[n - 1]) return PROTOCOL_CODE_BAD;
    return PROTOCOL_OK;
}

// ---- Storing a read ------------------------------------------------------------------------------

enum class Field : uint8_t { Byte, Word, Long, WaveGroup };
struct Run {
    Field field;
    uint8_t count;
};
int32_t FieldBytes(Field f) { return f == Field::Byte ? 1 : f == Field::Word ? 2 : f == Field::Long ? 4 : 3; }

struct Layout {
    const Run* runs;
    size_t count;
};
template <size_t N>
constexpr Layout L(const Run (&r)[N]) { return Layout{r, N}; }

using F = Field;
constexpr Run kPrefix[] = {{F::Word, 2}, {F::Byte, 2}};
constexpr Run kCheckLayout[] = {{F::Byte, 1}};
constexpr Run kMinMaxLayout[] = {{F::Word, 1}, {F::Long, 56}};
constexpr Run kSetupLayout[] = {{F::Word, 1}, {F::Long, 1}, {F::Word, 6}, {F::Long, 1}, {F::Word, 2},
                                {F::Byte, 2}, {F::Word, 1}, {F::Long, 2}, {F::Word, 11}};
constexpr Run kTimeLayout[] = {{F::Byte, 6}};
constexpr Run kControlRecord[] = {{F::Long, 2}, {F::Word, 2}, {F::Byte, 2}};
constexpr Run kControlHead[] = {{F::Byte, 2}};
constexpr Run kThreeWords[] = {{F::Word, 3}};
constexpr Run kSnapshotRecord[] = {{F::Long, 6}, {F::Word, 2}, {F::Long, 5}};
constexpr Run kEventRecord[] = {{F::Long, 1}, {F::Byte, 2}, {F::Word, 1}, {F::Long, 1}};
constexpr Run kWaveLayout[] = {{F::Word, 3}, {F::WaveGroup, 64}};
constexpr Run kMeasureLayout[] = {{F::Byte, 6}, {F::Long, 7}, {F::Long, 8}, {F::Long, 4}, {F::Word, 2}, {F::Long, 5},
                                  {F::Byte, 4}, {F::Long, 6}, {F::Word, 1}, {F::Byte, 20}, {F::Word, 7}, {F::Long, 1}};

int32_t LayoutBytes(const Layout& l) {
    int32_t n = 0;
    for (size_t i = 0; i < l.count; ++i) n += FieldBytes(l.runs[i].field) * l.runs[i].count;
    return n;
}

// Walks fields from a place in the reply, one cell each from the method's first cell. The caller
// has made sure the layouts walked lie inside the frame.
class Walker {
public:
    Walker(LOCAL_PORT_STRUCT* port, const uint8_t* at, int32_t cell) : port_(port), p_(at), cell_(cell) {}
    void Walk(const Layout& l, int times = 1) {
        for (int t = 0; t < times; ++t) {
            for (size_t i = 0; i < l.count; ++i) {
                for (int k = 0; k < l.runs[i].count; ++k) One(l.runs[i].field);
            }
        }
    }

private:
    void Put(int32_t v) { PokeWordDwordFloatFromInt(port_, cell_++, v); }
    void One(Field f) {
        switch (f) {
            case F::Byte: Put(p_[0]); break;
            case F::Word: Put(Word16(p_)); break;
            case F::Long: Put(Long32(p_)); break;
            case F::WaveGroup:
                // Two 12-bit samples in three bytes, the second one first.
                Put((p_[1] >> 4) | (p_[2] << 4));
                Put(p_[0] | ((p_[1] & 0x0F) << 8));
                break;
        }
        p_ += FieldBytes(f);
    }
    LOCAL_PORT_STRUCT* port_;
    const uint8_t* p_;
    int32_t cell_;
};

Layout FixedLayout(int32_t block) {
    switch (block) {
        case kCheck: return L(kCheckLayout);
        case kMinRst:
        case kMinMax: return L(kMinMaxLayout);
        case kSetup: return L(kSetupLayout);
        case kTime: return L(kTimeLayout);
        case kWave: return L(kWaveLayout);
        default: return L(kMeasureLayout);
    }
}

// The reply of a checked read: the prefix, then the block. A frame too short for its block is
// refused before anything is stored; SNAPSHOT and EVENT store as many records as their length
// names (at most 4 and 19) and as the frame holds whole.
int32_t StoreReply(LOCAL_PORT_STRUCT* port, const uint8_t* rx, int32_t n, int32_t block, int32_t cell) {
    const int32_t end = n - 1;  // the check byte
    Walker w(port, rx + kHeader, cell);
    if (block == kSnapshot || block == kEvent || block == kControl) {
        const Layout head = block == kControl ? L(kControlHead) : L(kThreeWords);
        const Layout record = block == kControl ? L(kControlRecord)
                              : block == kSnapshot ? L(kSnapshotRecord) : L(kEventRecord);
        const int32_t recordBytes = LayoutBytes(record);
        const int32_t first = kBlockStart + LayoutBytes(head);
        int32_t records = 17;
        if (block != kControl) {
            const int32_t named = std::min(n / recordBytes, block == kSnapshot ? 4 : 19);
            records = std::min(named, std::max(0, (end - first) / recordBytes));
        }
        const int32_t need = first + records * recordBytes;
        if (end < need) return drv::RefuseSize(port, n, need + 1);
        w.Walk(L(kPrefix));
        w.Walk(head);
        w.Walk(record, records);
        return PROTOCOL_OK;
    }
    const Layout layout = FixedLayout(block);
    const int32_t need = kBlockStart + LayoutBytes(layout);
    if (end < need) return drv::RefuseSize(port, n, need + 1);
    w.Walk(L(kPrefix));
    w.Walk(layout);
    return PROTOCOL_OK;
}

// ---- Requests -------------------------------------------------------------------------------------

int32_t CheckStation(LOCAL_PORT_STRUCT* port, int32_t station) {
    return (station < 0 || station > 0xFFFF) ? drv::RefuseStationNumber(port, station, 0xFFFF) : PROTOCOL_OK;
}

int32_t BuildRead(LOCAL_PORT_STRUCT* port, uint8_t* frame, int32_t room, int32_t station, int32_t block,
                  int32_t startAddress, int32_t readSize) {
    if (int32_t r = CheckStation(port, station); r != PROTOCOL_OK) return -r;
    uint8_t data[4] = {};
    int32_t dataLength = 0;
    switch (block) {
        case kControl: dataLength = 4; break;
        case kSnapshot:
        case kEvent:
            data[2] = static_cast<uint8_t>(readSize);
            data[3] = static_cast<uint8_t>(readSize >> 8);
            dataLength = 4;
            break;
        case kWave:
            data[0] = static_cast<uint8_t>(startAddress);
            data[1] = static_cast<uint8_t>(startAddress >> 8);
            dataLength = 2;
            break;
        default: break;
    }
    return BuildRequest(frame, room, station, static_cast<uint8_t>(block), data, dataLength);
}

// ---- Writes ---------------------------------------------------------------------------------------

// One blocking exchange against the write time-out, the frame checked.
int32_t Transact(LOCAL_PORT_STRUCT* port, const uint8_t* frame, int32_t length, int32_t station) {
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::Exchange(port, frame, length, kRule, reply, {.clearInputFirst = true, .minLength = 4});
    if (r != drv::kFrameComplete) return r;
    return CheckFrame(port, reply.area, *reply.count, station);
}

// The settings read before a SETUP or CONTROL write: the block's read request and its checked
// reply of at least `need` bytes, left in the port's receive area.
int32_t ReadSettings(LOCAL_PORT_STRUCT* port, int32_t station, int32_t block, int32_t need) {
    const int32_t length = BuildRead(port, port->requestFrame, LOCAL_PORT_REQUEST_FRAME, station, block, 0, 0);
    if (length < 0) return -length;
    if (int32_t r = Transact(port, port->requestFrame, length, station); r != PROTOCOL_OK) return r;
    const int32_t n = *drv::PortReply(port).count;
    return n < need ? drv::RefuseSize(port, n, need) : PROTOCOL_OK;
}

// The general settings as the meter holds them: the secret in front, then the meter's address,
// then the settings as they came.
int32_t ReadSetup(LOCAL_PORT_STRUCT* port, PortState& st, int32_t station) {
    if (int32_t r = ReadSettings(port, station, kSetup, 75); r != PROTOCOL_OK) return r;
    const uint8_t* rx = drv::PortReply(port).area;
    std::memset(st.setupRecord, 0, sizeof st.setupRecord);
    std::memcpy(st.setupRecord, rx + 28, 2);
    std::memcpy(st.setupRecord + 2, rx + 4, 2);
    std::memcpy(st.setupRecord + 4, rx + 16, 58);
    return PROTOCOL_OK;
}

// The control block as the meter holds it: a zero word, reply bytes 14 and 15, then 17 records of
// 16 bytes (two settings, two delays, relay number, control element, two zero bytes), record k
// from the 14 bytes at reply byte 16 + 14k.
int32_t ReadControl(LOCAL_PORT_STRUCT* port, PortState& st, int32_t station) {
    constexpr int32_t kNeed = kBlockStart + 2 + kControlRecords * 14 + 1;
    if (int32_t r = ReadSettings(port, station, kControl, kNeed); r != PROTOCOL_OK) return r;
    const uint8_t* rx = drv::PortReply(port).area;
    std::memset(st.controlRecord, 0, sizeof st.controlRecord);
    std::memcpy(st.controlRecord + 2, rx + kBlockStart, 2);
    for (int32_t k = 0; k < kControlRecords; ++k) {
        std::memcpy(st.controlRecord + 4 + kControlRecordBytes * k, rx + 16 + 14 * k, 14);
    }
    return PROTOCOL_OK;
}

// The result word of a checked write answer: 0 is the meter's refusal.
int32_t CheckWriteResult(LOCAL_PORT_STRUCT* port, int32_t checked) {
    if (checked != PROTOCOL_OK) return checked;
    const drv::ReplyState reply = drv::PortReply(port);
    if (*reply.count < kBlockStart + 3) return drv::RefuseSize(port, *reply.count, kBlockStart + 3);
    return Word16(reply.area + kBlockStart) == 0 ? PROTOCOL_CODE_BAD : PROTOCOL_OK;
}

// Place and width of a general setting item (1..27) in the record.
struct Item {
    int32_t offset;
    int32_t width;
};
Item SetupItem(int32_t item) {
    static constexpr Item kItems[] = {{2, 2},  {4, 4},  {8, 2},  {10, 2}, {12, 2}, {14, 2}, {16, 2}, {18, 2},
                                      {20, 4}, {24, 2}, {26, 2}, {28, 1}, {29, 1}, {30, 2}, {32, 4}, {36, 4}};
    if (item <= 16) return kItems[item - 1];
    return Item{40 + 2 * (item - 17), 2};
}

// The written value cut to the item's width, low byte first.
void PutItem(uint8_t* record, const Item& item, int32_t value) {
    for (int32_t i = 0; i < item.width; ++i) {
        record[item.offset + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
    }
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, uint32_t addressHex, double written,
                         const char* extra1, uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const int32_t code = kWriteTable.Lookup(extra1 ? extra1 : "");
    if (code < 0) {
        SetProtocolErrorMessage(port, "Write Command Error. Command = TIME, SETUP, CONTROL, CLEAR, RELAY");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (int32_t r = CheckStation(port, station); r != PROTOCOL_OK) return r;
    int32_t address = 0;
    if ((code == kWriteSetup || code == kWriteControl || code == kRelay) &&
        !drv::HexDigitsAsDecimal(addressHex, address)) {
        return drv::RefuseNotDecimalAddress(port, addressHex);
    }

    const int32_t value = drv::WrapToI32(written);
    uint8_t data[kSetupBytes] = {};
    int32_t dataLength = 0;
    switch (code) {
        case kWriteTime: {
            const plat::LocalTime t = plat::GetLocalTime();
            const uint8_t clock[] = {0, 0, static_cast<uint8_t>(t.year - 1900), static_cast<uint8_t>(t.month),
                                     static_cast<uint8_t>(t.day), static_cast<uint8_t>(t.hour),
                                     static_cast<uint8_t>(t.minute), static_cast<uint8_t>(t.second), 0, 0, 0, 0};
            std::memcpy(data, clock, sizeof clock);
            dataLength = sizeof clock;
            break;
        }
        case kWriteSetup: {
            if (address < 1 || address > 27) {
                SetProtocolErrorMessage(port, "General Setup Address Error. address = 1 ~ 27. \n(1 : addr, 2 = Volt, "
                                              "4 = Amp, 5 = Baud, 7 = Secret, .... 14 : Freq, ...)");
                return PROTOCOL_DRIVER_ERROR;
            }
            // The items are integers, which NaN and the infinities are not: refused before the record is read.
            if (!std::isfinite(written)) return drv::RefuseNonFiniteValue(port, written);
            if (int32_t r = ReadSetup(port, *st, station); r != PROTOCOL_OK) return r;
            // The item cut to its width, low byte first; bytes 0-1 keep the secret the meter
            // holds, so a new secret goes out beside the old one.
            PutItem(st->setupRecord, SetupItem(address), value);
            std::memcpy(data, st->setupRecord, kSetupBytes);
            dataLength = kSetupBytes;
            break;
        }
        case kWriteControl: {
            if (address < 1 || address > 6) {
                SetProtocolErrorMessage(port, "Control Setup Address Error. address = 1 ~ 6. \n(1 ~ 2 : 해제/동작 설정, "
                                              "3 ~ 4 = 해제/동작 지연, 5 = Relay No, 6 = 제어요소)");
                return PROTOCOL_DRIVER_ERROR;
            }
            if (extra2 < 1 || extra2 > 17) {
                SetProtocolErrorMessage(port, "Control Setup Record No Error. Record No = 1 ~ 17.");
                return PROTOCOL_DRIVER_ERROR;
            }
            if (!std::isfinite(written)) return drv::RefuseNonFiniteValue(port, written);
            if (int32_t r = ReadControl(port, *st, station); r != PROTOCOL_OK) return r;
            // Field 1 to 6 of record extra2: release and operate settings (32 bits), release and
            // operate delays (16 bits), relay number and control element (one byte each).
            static constexpr Item kFields[] = {{0, 4}, {4, 4}, {8, 2}, {10, 2}, {12, 1}, {13, 1}};
            PutItem(st->controlRecord + 4 + kControlRecordBytes * (extra2 - 1), kFields[address - 1], value);
            const int32_t length = BuildFrame(st->controlFrame, kControlFrame, station, kWriteControl,
                                              st->controlRecord, kControlBytes);
            if (length < 0) return -length;
            return CheckWriteResult(port, Transact(port, st->controlFrame, length, station));
        }
        case kRelay:
            // A relay number its 16-bit field cannot carry would switch another relay.
            if (address > 0xFFFF) return drv::RefuseTooLong(port, "Relay Number", address, 0x10000);
            data[0] = static_cast<uint8_t>(address);
            data[1] = static_cast<uint8_t>(address >> 8);
            data[2] = value != 0 ? 1 : 0;
            dataLength = 4;
            break;
        default: break;  // CLEAR: no data
    }
    const int32_t length = BuildRequest(port->requestFrame, LOCAL_PORT_REQUEST_FRAME, station,
                                        static_cast<uint8_t>(code), data, dataLength);
    if (length < 0) return -length;
    return CheckWriteResult(port, Transact(port, port->requestFrame, length, station));
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "PROCOM PM300"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const int32_t block = kReadTable.Lookup(drv::TypeText(m).c_str(), kMeasure);
    const drv::ReplyState reply = drv::PortReply(port);
    int32_t r = drv::ReadStep(port, kRule, reply, {.frame = port->requestFrame, .minLength = 4, .clearInputFirst = true},
                              [&](uint8_t* frame, int32_t room) {
                                  return BuildRead(port, frame, room, m->station, block, m->startAddress & 0xFFFF,
                                                   m->readSize);
                              });
    if (r != drv::kFrameComplete) return r;
    const int32_t n = *reply.count;
    r = CheckFrame(port, reply.area, n, m->station);
    return r == PROTOCOL_OK ? StoreReply(port, reply.area, n, block, m->bufferAddress) : r;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, station, static_cast<uint32_t>(address), value, extra1, extra2);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, station, static_cast<uint32_t>(address), value != 0 ? 1.0 : 0.0, extra1, extra2);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "station,           type,      address,   buf address,   read size (PROCOM PM300)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawOneLineRow(dc, x, y, method);
}
