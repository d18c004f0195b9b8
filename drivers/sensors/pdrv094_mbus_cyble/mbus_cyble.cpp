// Water meters with Cyble sensors behind an M-Bus converter on a serial line. The converter takes
// escape commands (three ESC bytes, a command byte, its parameters, CR):
//
//   initialise    1B 1B 1B 02 "nnnnnnnn" CR     nnnnnnnn: the converter code of the option text
//   reset         1B 1B 1B 03 CR
//   fetch         1B 1B 1B 14 station CR         after a break on the line
//   converter     1B ... CR                      its answer to a command
//   meter         68 L L 68 C A CI data CS 16 CR the station's M-Bus long frame
//
// While the converter is in use and has not answered, each read first sends the initialisation,
// alternating with the reset on every time-out; its answer is taken as ready and the station is
// fetched at once within the same read. Six time-outs in a row start the initialisation again.
#include <cstdio>
#include <cstring>

#include "drivers/framework/support/mbus_data.h"
#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr uint8_t kEsc = 0x1B, kStart = 0x68, kStop = 0x16;
constexpr int32_t kConverterAnswer = 5;
constexpr int32_t kShortestMeterFrame = 3;
constexpr uint32_t kBreakMs = 50;
constexpr int32_t kTimeoutsBeforeRestart = 5;
constexpr int32_t kRecordsFrom = 19;
constexpr int kMaxExtensions = 10;

struct PortState {
    uint8_t structureType = 0;
    int32_t converterCommand = 0;  // 0 initialise, 5 reset
    int32_t timeoutCount = 0;
    bool useConverter = true;
    bool converterReady = false;
    int32_t converterCode = 1767;
    uint8_t frame[16] = {};
};

bool MeterMode(const PortState& st) { return !st.useConverter || st.converterReady; }

// The meter's frame: a first byte other than 68h is dropped while the header comes in; when the
// fourth byte is not the second 68h the first byte drops out (an echo before the frame). Once
// four bytes are in, the frame is L + 6 bytes long (CR left out); until then the fetch's three.
// The frame ends on CR once that many bytes are in. The hook's context is the expected length.
drv::ByteVerdict ResyncMeterFrame(const uint8_t* a, int32_t count, void* expected) {
    if (count < 5 && a[0] != kStart) return drv::ByteVerdict::DropLeading(0);
    if (count != 4) return drv::ByteVerdict::Next();
    const bool slide = a[3] != kStart;
    *static_cast<int32_t*>(expected) = a[slide ? 2 : 1] + 6;
    return slide ? drv::ByteVerdict::DropLeading(1) : drv::ByteVerdict::Next();
}
constexpr drv::FrameRule kMeterRule{.end = drv::EndRule::Terminator('\r'),
                                    .onByte = drv::ByteHook{ResyncMeterFrame, nullptr}};
constexpr drv::FrameRule kConverterRule{.start = drv::StartFilter::Byte(kEsc), .end = drv::EndRule::Terminator('\r')};

drv::FrameRule ReplyRule(const PortState& st, const drv::ReplyState& reply) {
    if (!MeterMode(st)) return kConverterRule;
    drv::FrameRule rule = kMeterRule;
    rule.onByte.context = reply.expected;
    return rule;
}

// The converter command in turn, sent with the input emptied first.
int32_t SendConverterCommand(LOCAL_PORT_STRUCT* port, PortState& st) {
    drv::FrameWriter f(st.frame, sizeof st.frame);
    f.RawByte(kEsc).RawByte(kEsc).RawByte(kEsc);
    if (st.converterCommand == 5) {
        f.RawByte(0x03);
    } else {
        // Eight digits as the option gives them; a code that needs more goes out whole.
        char digits[16];
        std::snprintf(digits, sizeof digits, "%08d", st.converterCode);
        f.RawByte(0x02).Text(digits);
    }
    f.RawByte('\r');
    return drv::StartRead(port, st.frame, f.Length(), drv::PortReply(port), kConverterAnswer, true);
}

// The fetch of a station's frame: the line held in the break state for 50 ms first.
int32_t SendStationRequest(LOCAL_PORT_STRUCT* port, PortState& st, uint16_t station) {
    const uint8_t request[] = {kEsc, kEsc, kEsc, 0x14, static_cast<uint8_t>(station), '\r'};
    std::memcpy(st.frame, request, sizeof request);
    CallPlcDeviceClear(&port->device);
    CallPlcDeviceSetCommBreak(&port->device);
    plat::SleepMs(kBreakMs);
    CallPlcDeviceClearCommBreak(&port->device);
    plat::SleepMs(kBreakMs);
    return drv::StartRead(port, st.frame, sizeof request, drv::PortReply(port), kShortestMeterFrame);
}

int32_t CheckFrame(LOCAL_PORT_STRUCT* port, const uint8_t* f, int32_t n, uint16_t station) {
    if (f[n - 2] != kStop) {
        SetProtocolErrorText(port, "Received End Code Read Error. Read code = %02Xh, Need Code = 16h", f[n - 2]);
        return PROTOCOL_DRIVER_ERROR;
    }
    const uint8_t sum = drv::Checksum8Range(f, 4, n - 3);
    if (sum != f[n - 3]) {
        SetProtocolErrorText(port, "Received Check Sum Error. Read Sum = %02X, Need Sum = %02X", f[n - 3], sum);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (f[5] != (station & 0xFF)) {
        SetProtocolErrorText(port, "Received Station Error. Read Station = %02d, Need Station = %02d", f[5],
                             station & 0xFF);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

void Store(LOCAL_PORT_STRUCT* port, int32_t address, double value) {
    PokeWordDwordFloatFromDouble(port, address, value);
}

int32_t StoreDate(LOCAL_PORT_STRUCT* port, int32_t address, uint16_t value) {
    const drv::MbusDate d = drv::MbusDateOf(value);
    Store(port, address, d.day);
    Store(port, address + 1, d.month);
    Store(port, address + 2, d.year);
    return address + 3;
}

// A counter of the fixed structure: binary when bit 0 of the status is set, else eight BCD digits.
double Counter(const uint8_t* f, int32_t at) {
    return (f[12] & 1) ? drv::MbusBinaryToDouble(f + at, 4) : drv::MbusBcdToDouble(f + at, 4);
}

// The fixed data structure: its counters stand in bytes 15 to 22, before the check byte.
int32_t StoreFixedData(LOCAL_PORT_STRUCT* port, const uint8_t* f, int32_t n, int32_t a) {
    constexpr int32_t kNeed = 26;
    if (n < kNeed) return drv::RefuseSize(port, n, kNeed, PROTOCOL_DRIVER_ERROR);
    const uint8_t unit1 = f[13] & 0x3F;
    const uint8_t unit2 = (f[14] & 0x3F) == 0x3E ? unit1 : (f[14] & 0x3F);
    Store(port, a, 0);
    Store(port, a + 1, (f[13] >> 6) + (f[14] >> 6) * 4);
    Store(port, a + 2, unit1);
    Store(port, a + 3, Counter(f, 15));
    Store(port, a + 4, unit2);
    Store(port, a + 5, Counter(f, 19));
    return PROTOCOL_OK;
}

// One record's data at f[at] by its data field code; answers the next free address. vifClass:
// 11 date, 12 date and time, other.
int32_t StoreRecordData(LOCAL_PORT_STRUCT* port, const uint8_t* f, int32_t at, int code, int vifClass,
                        int32_t address) {
    switch (code) {
        case 0:
        case 8: return address;
        case 2:
            if (vifClass == 11) return StoreDate(port, address, drv::GetLittleEndianWord(f + at));
            break;
        case 4:
            if (vifClass == 12) {
                const drv::MbusTime t = drv::MbusTimeOf(drv::GetLittleEndianWord(f + at));
                Store(port, address, t.minute);
                Store(port, address + 1, t.hour);
                return StoreDate(port, address + 2, drv::GetLittleEndianWord(f + at + 2));
            }
            break;
        case 5: Store(port, address, drv::GetFloat(f + at, drv::ByteOrder::LittleEndian)); return address + 1;
        case 9:
        case 10:
        case 11:
        case 12:
        case 14: Store(port, address, drv::MbusBcdToDouble(f + at, drv::MbusDataLength(code))); return address + 1;
        case 13: Store(port, address, 0); return address + 1;
        default: break;
    }
    Store(port, address, drv::MbusBinaryToDouble(f + at, drv::MbusDataLength(code)));
    return address + 1;
}

// The variable data structure: the header's fields, then the data records up to the check byte.
// A record whose VIF or data would run into the check byte ends the records before it is stored.
void StoreVariableData(LOCAL_PORT_STRUCT* port, const uint8_t* f, int32_t n, int32_t a) {
    Store(port, a, drv::MbusBcdToDouble(f + 7, 4));
    Store(port, a + 1, f[11] * 256 + f[12]);
    for (int32_t i = 2; i <= 5; ++i) Store(port, a + i, f[11 + i]);
    const int32_t end = n - 3;  // the check byte
    int32_t address = a + 6;
    for (int32_t i = kRecordsFrom; i < end;) {
        const int code = drv::MbusDataFieldCode(f[i]);
        i = drv::MbusSkipExtensions(f, i, end, kMaxExtensions);
        if (i >= end) return;
        const uint8_t vif = f[i] & 0x7F;
        const int vifClass = vif == 0x6C ? 11 : vif == 0x6D ? 12 : vif == 0x7C ? 13 : 14;
        if (vifClass == 13) {
            // A plain-text unit: its length byte and that many characters.
            if (i + 1 >= end) return;
            i += 2 + f[i + 1];
        } else {
            i = drv::MbusSkipExtensions(f, i, end, kMaxExtensions);
        }
        if (code == 15) {
            Store(port, address++, vif);
            for (; i < end; ++i) Store(port, address++, f[i]);
            return;
        }
        int32_t length = drv::MbusDataLength(code);
        if (code == 13) length = i < end ? (f[i] % 16) + 1 : 1;
        if (i + length > end) return;
        Store(port, address++, vif);
        address = StoreRecordData(port, f, i, code, vifClass, address);
        i += length;
    }
}

int32_t DecodeFrame(LOCAL_PORT_STRUCT* port, PortState& st, const uint8_t* f, int32_t n, int32_t a) {
    st.structureType = n > 6 ? static_cast<uint8_t>(drv::MbusDataStructureType(f[6])) : 0;
    if (st.structureType == 1) return StoreFixedData(port, f, n, a);
    if (st.structureType == 2 && n > 21) StoreVariableData(port, f, n, a);
    return PROTOCOL_OK;
}

// A time-out: with the converter in use, six in a row start its initialisation again, and while
// it is not ready the next read sends the other of its two commands.
void CountTimeout(PortState& st) {
    ++st.timeoutCount;
    if (!st.useConverter) return;
    if (st.timeoutCount > kTimeoutsBeforeRestart) st.converterReady = false;
    if (!st.converterReady) st.converterCommand = st.converterCommand == 5 ? 0 : 5;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "M-BUS Cyble"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    const auto option = drv::OptionText(port);
    if (!option.empty()) {
        CommaBlockString fields(option.c_str());
        int16_t use = 0;
        fields.GetShort(use);
        st->useConverter = use != 0;
        if (!fields.IsEnd()) fields.GetLong(st->converterCode);
    }
    return 1;
}

// The converter is told to reset when the port closes; no answer is awaited.
int32_t DriverUnInit(LOCAL_PORT_STRUCT* port) {
    if (!port) return 0;
    if (auto* st = DriverStateOf<PortState>(port); st && st->useConverter && port->readMethodCount > 0) {
        st->converterReady = false;
        st->converterCommand = 5;
        SendConverterCommand(port, *st);
        port->readPending = 0;
    }
    FreeDriverState(port);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    if (!port->readPending) {
        return MeterMode(*st) ? SendStationRequest(port, *st, m->station) : SendConverterCommand(port, *st);
    }
    const drv::ReplyState reply = drv::PortReply(port);
    for (;;) {
        const int32_t r = drv::CollectReply(port, ReplyRule(*st, reply), reply);
        if (r == PROTOCOL_TIMEOUT) CountTimeout(*st);
        if (r != drv::kFrameComplete) return r;
        if (MeterMode(*st)) break;
        // The converter answered: it is ready, and the station's frame follows in this read.
        st->converterReady = true;
        st->converterCommand = 0;
        SendStationRequest(port, *st, m->station);
    }
    st->timeoutCount = 0;
    const int32_t r = CheckFrame(port, reply.area, *reply.count, m->station);
    return r == PROTOCOL_OK ? DecodeFrame(port, *st, reply.area, *reply.count, m->bufferAddress) : r;
}

// The meters are only read: writes are accepted and ignored.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT*, int32_t, int32_t, uint16_t, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}
int32_t DriverWriteWord(LOCAL_PORT_STRUCT*, int32_t, int32_t, double, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read type,", "start address,", "buf address,",
                                            "read size(M-BUS Cyble)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}
