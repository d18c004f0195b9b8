// Hibrain H series PLCs (the Samsung and Hitachi H series family) on a serial line: ASCII frames
// ending in CR with an 8-bit sum of everything after the first byte as two hexadecimal digits.
//
//   link request   STX "F" st(2) LUMP(8) "16" "01" sum CR
//   read command   STX "F" st(2) LUMP(8) "40" device(2) address(6) count(2) sum CR
//   write command  STX "F" st(2) LUMP(8) "42" device(2) address(6) count(2) value(2|4) sum CR
//   data poll      ENQ "F" st(2) "1" CR
//   replies        ACK ... CR, NAK ... CR, EOT ... CR, or the data frame STX ... sum CR
// Station 256 (any station from 256 up) sends no station digits; every position of its data
// frame is two lower.
//
// A read runs as a sequence of exchanges within one pending read: the link request while the
// station has not acknowledged one, the read command, then data polls until the data frame
// comes. A write is the write command followed by data polls, all within its call.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kStx = 0x02, kEot = 0x04, kEnq = 0x05, kAck = 0x06, kNak = 0x15, kCr = 0x0D;
constexpr int32_t kNoStation = 256;
constexpr uint8_t kUnknown = 0xFF;

// Read phases: 0 link or read command due, 1 read command sent, 2 data poll sent, 5 second poll
// sent after an EOT.
struct PortState {
    uint8_t readPhase = 0;
    uint8_t loopDigit = 15;
    int32_t stationReady[kNoStation + 1] = {};
    int32_t readRetryCount = 0;
    uint8_t lump[4] = {0xFF, 0xFF, 0x00, 0x00};
    uint8_t deviceCode = kUnknown;
    uint8_t pointCount = 0;
    bool bitDevice = false;
    int32_t station = 0;
    int32_t address = 0;
    int32_t writeRetryCount = 0;
};

// Whole keywords, letter case aside.
constexpr drv::Keyword kDevices[] = {
    {"X", 0, 0, true},    {"Y", 1, 0, true},    {"R", 2, 0, true},   {"L", 3, 0, true},
    {"M", 4, 0, true},    {"T", 5, 0, true},    {"C", 5, 0, true},   {"CL", 6, 0, true},
    {"WX", 8, 0, true},   {"WY", 9, 0, true},   {"WR", 10, 0, true}, {"WL", 11, 0, true},
    {"WM", 12, 0, true},  {"TC", 13, 0, true},  {"DIF", 14, 0, true}, {"DFN", 15, 0, true},
};
constexpr drv::KeywordTable kDeviceTable(kDevices, drv::KeywordCase::IgnoreCase);

uint8_t DeviceCode(const char* text) { return static_cast<uint8_t>(kDeviceTable.Lookup(text, kUnknown)); }
bool IsBitDevice(uint8_t code) { return code == 5 || code == 6 || code == 14 || code == 15; }
// The code the read command sends: X to M read as their word forms.
uint8_t ReadCode(uint8_t code) { return code <= 4 ? static_cast<uint8_t>(code + 8) : code; }

// The counts the one-byte count field carries, and a reply that fits the receive area: at most
// 251 words (a reply of 18 + 4 per word), at most 15 words of a bit device (16 points each).
constexpr int32_t kMaxWords = (LOCAL_PORT_REPLY_BUFFER - 18) / 4;
constexpr int32_t kMaxBitWords = 15;

uint16_t ReverseBits16(uint16_t v) {
    uint16_t r = 0;
    for (int i = 0; i < 16; ++i) r = static_cast<uint16_t>(r | (((v >> i) & 1u) << (15 - i)));
    return r;
}

// A reply ends with CR, two bytes in at least.
constexpr drv::FrameRule kReadRule{.end = drv::EndRule::Terminator(kCr)};
constexpr drv::FrameRule kWriteRule{.end = drv::EndRule::Terminator(kCr), .limitBeforeTimeout = true};
constexpr int32_t kMinReply = 2;

// Stations 100 to 255 have no two-digit field: they would reach another station. A write's
// negative station has no two digits either.
int32_t CheckStation(LOCAL_PORT_STRUCT* port, int32_t station) {
    if (station < 0 || (station >= 100 && station < kNoStation)) {
        SetProtocolErrorText(port, "Station Number Range Error. Station = %d, Need 0 ~ 99 or 256", station);
        return PROTOCOL_BAD_STATION;
    }
    return PROTOCOL_OK;
}
int32_t CappedStation(int32_t station) { return station > kNoStation ? kNoStation : station; }

drv::FrameWriter& Head(drv::FrameWriter& f, const PortState& st, uint8_t first, int32_t station) {
    f.RawByte(first).Hex(st.loopDigit, 1);
    if (station != kNoStation) f.Decimal(station, 2);
    return f;
}
drv::FrameWriter& Lump(drv::FrameWriter& f, const PortState& st) {
    for (uint8_t b : st.lump) f.Hex(b, 2);
    return f;
}
int32_t Finish(drv::FrameWriter& f) { return f.Sum8Hex(1).RawByte(kCr).LengthOr(PROTOCOL_SIZE_TOO_BIG); }

int32_t LinkRequest(uint8_t* tx, const PortState& st) {
    drv::FrameWriter f(tx, LOCAL_PORT_REQUEST_FRAME);
    Lump(Head(f, st, kStx, st.station), st).Text("1601");
    return Finish(f);
}
int32_t ReadCommand(uint8_t* tx, const PortState& st) {
    drv::FrameWriter f(tx, LOCAL_PORT_REQUEST_FRAME);
    Lump(Head(f, st, kStx, st.station), st).Text("40").Hex(ReadCode(st.deviceCode), 2);
    f.Hex(static_cast<uint16_t>(st.address), 6).Hex(st.pointCount, 2);
    return Finish(f);
}
int32_t DataPoll(uint8_t* tx, const PortState& st, int32_t station) {
    drv::FrameWriter f(tx, LOCAL_PORT_REQUEST_FRAME);
    Head(f, st, kEnq, station).Text("1").RawByte(kCr);
    return f.Length();
}

// ---- The data frame -------------------------------------------------------------------------------

int32_t ReportDeviceError(LOCAL_PORT_STRUCT* port, int32_t code, int32_t detail) {
    static const drv::CodeText kTexts[] = {
        {1, "Memory Range Error(%d). Out of Range, Error code = %d", nullptr},
        {8, "LUMP Station Input Error(%d). Error code = %d", nullptr},
    };
    static const drv::CodeText kOther{0, "Hibrain Plc Receive Error(%d). Error Code = %d", nullptr};
    SetProtocolErrorText(port, drv::CodeTextFor(kTexts, code, kOther), code, detail);
    return PROTOCOL_DRIVER_ERROR;
}

// The checks of a data frame in their order; required: its length. 1 or 2006.
int32_t JudgeDataFrame(LOCAL_PORT_STRUCT* port, PortState& st, int32_t station, int32_t required) {
    const char* a = port->replyBuffer;
    const int32_t n = port->receivedCount;
    if (n < 4) {
        SetProtocolErrorText(port, "Received Data Size too Short. Recv = %d, Require = %d", n, required);
        return PROTOCOL_DRIVER_ERROR;
    }
    char sum[3];
    std::snprintf(sum, sizeof sum, "%02X", drv::Checksum8Range(a, 1, n - 3));
    if (a[n - 3] != sum[0] || a[n - 2] != sum[1]) {
        SetProtocolErrorMessage(port, "Return Code CRC Error.");
        return PROTOCOL_DRIVER_ERROR;
    }
    // The response code, and the error detail after it, only where the frame holds them before
    // its sum; a frame too short for its code fails the length check below.
    const int32_t off = station == kNoStation ? -2 : 0;
    if (11 + off + 2 <= n - 3) {
        const int32_t code = HexToByte(a + 11 + off);
        if (code == 2) {
            st.stationReady[station] = 0;
        } else if (code != 0) {
            const int32_t detail = 15 + off + 2 <= n - 3 ? HexToByte(a + 15 + off) : 0;
            return ReportDeviceError(port, code, detail);
        }
    }
    if (n != required) {
        SetProtocolErrorText(port, "Recv Size Mismatch. Recv = %d, Require = %d", n, required);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

int32_t Offset(int32_t station) { return station == kNoStation ? -2 : 0; }

// ---- Reads ----------------------------------------------------------------------------------------

// The reply's action by phase: the next frame sent (answers 2), or the read's result.
int32_t ActOnReply(LOCAL_PORT_STRUCT* port, PortState& st, const SCAN_METHOD_STRUCT* m) {
    const uint8_t first = static_cast<uint8_t>(port->replyBuffer[0]);
    if (first != kAck && first != kStx && first != kNak && first != kEot) {
        ++st.readRetryCount;
        SetProtocolErrorMessage(port, "Unknown Error.");
        return PROTOCOL_DRIVER_ERROR;
    }
    uint8_t* tx = port->requestFrame;
    int32_t length = 0;
    switch (st.readPhase) {
        case 0:
            if (first == kAck) {
                st.stationReady[st.station] = 1;
                length = ReadCommand(tx, st);
                st.readPhase = 1;
            } else {
                if (++st.readRetryCount > 5) {
                    st.readRetryCount = 0;
                    st.readPhase = 1;
                }
                length = LinkRequest(tx, st);
            }
            break;
        case 1:
            if (first == kAck) {
                length = DataPoll(tx, st, st.station);
                st.readPhase = 2;
            } else {
                length = ReadCommand(tx, st);
                ++st.readRetryCount;
            }
            break;
        default:  // 2 and 5
            if (first == kEot && st.readPhase == 2) {
                length = DataPoll(tx, st, st.station);
                st.readPhase = 5;
            } else if (first == kStx) {
                st.readPhase = 0;
                const int32_t off = Offset(st.station);
                const int32_t r = JudgeDataFrame(port, st, st.station, m->readSize * 4 + 18 + off);
                if (r != PROTOCOL_OK) return r;
                for (int32_t i = 0; i < m->readSize; ++i) {
                    uint16_t v = HexToWord(port->replyBuffer + 15 + off + 4 * i);
                    if (st.bitDevice) v = ReverseBits16(v);
                    PokeValueFromInt64(port, m, m->bufferAddress + i, v);
                }
                return PROTOCOL_OK;
            } else {
                ++st.readRetryCount;
                length = DataPoll(tx, st, st.station);
            }
            break;
    }
    if (st.readRetryCount > 5) {
        st.readRetryCount = 0;
        st.readPhase = 0;
    }
    return drv::StartRead(port, tx, length, drv::PortReply(port), kMinReply);
}

int32_t StartReadOf(LOCAL_PORT_STRUCT* port, PortState& st, const SCAN_METHOD_STRUCT* m, int32_t methodIndex) {
    const auto type = drv::TypeText(m);
    const uint8_t code = DeviceCode(type.c_str());
    if (code == kUnknown) {
        SetProtocolErrorText(port, "Scan.%d의 READ %d번에 설정된 type [%s]는 Hibrain 에 없는 디바이스입니다.",
                             port->portNumber, methodIndex, type.c_str());
        return PROTOCOL_DRIVER_ERROR;
    }
    if (int32_t r = CheckStation(port, m->station); r != PROTOCOL_OK) return r;
    const bool bits = IsBitDevice(code);
    const int32_t limit = bits ? kMaxBitWords : kMaxWords;
    if (m->readSize > limit) return drv::RefuseTooLong(port, "Read Size", m->readSize, limit);

    CallPlcDeviceClear(&port->device);
    st.deviceCode = code;
    st.station = CappedStation(m->station);
    st.bitDevice = bits;
    st.pointCount = static_cast<uint8_t>(bits ? m->readSize * 16 : m->readSize);
    st.address = m->startAddress;
    uint8_t* tx = port->requestFrame;
    switch (st.readPhase) {
        case 0:
            if (st.stationReady[st.station]) {
                st.readPhase = 1;
                return drv::StartRead(port, tx, ReadCommand(tx, st), drv::PortReply(port), kMinReply);
            }
            return drv::StartRead(port, tx, LinkRequest(tx, st), drv::PortReply(port), kMinReply);
        case 1: return drv::StartRead(port, tx, ReadCommand(tx, st), drv::PortReply(port), kMinReply);
        default: return drv::StartListening(port, drv::PortReply(port), kMinReply);  // a reply is still due
    }
}

// ---- Writes ---------------------------------------------------------------------------------------

struct WriteFrame {
    uint8_t code;
    uint32_t address;
    uint8_t count;
    uint16_t value;
    int valueDigits;
};

// The write's code, address, count and value by its device; false (with the refusal in result)
// when the address cannot be carried.
bool PlanWrite(LOCAL_PORT_STRUCT* port, uint8_t device, uint32_t address, uint16_t extra2, bool bit, double value,
               WriteFrame& w, int32_t& result) {
    const uint32_t bank = (extra2 >= 1 && extra2 <= 9) ? extra2 : 0;
    auto decimal = [&](uint32_t digits, int32_t& out) {
        if (drv::HexDigitsAsDecimal(digits, out)) return true;
        result = drv::RefuseNotDecimalAddress(port, digits);
        return false;
    };
    int32_t number = 0;
    const bool timerLike = device == 5 || device == 6 || device >= 13;
    if (bit) {
        w.count = 1;
        w.value = value != 0 ? 0xFF : 0x00;
        w.valueDigits = 2;
        if (timerLike) {
            w.code = device;
            if (!decimal(address, number)) return false;
            w.address = static_cast<uint32_t>(number) + bank * 10000;
        } else if ((device & 7) <= 1) {  // X, Y and their word forms: the bit in decimal digits
            w.code = device & 7;
            if (!decimal(address & 0xFF, number)) return false;
            w.address = static_cast<uint32_t>(number) + (address & ~0xFFu) + bank * 65536;
        } else {
            w.code = device & 7;
            w.address = address + bank * 65536;
        }
    } else {
        // A word is the value's low 16 bits, which a NaN or an infinity has not.
        if (!std::isfinite(value)) {
            result = drv::RefuseNonFiniteValue(port, value);
            return false;
        }
        w.valueDigits = 4;
        const uint16_t v = drv::WrapToU16(value);
        if (!timerLike) {
            w.code = static_cast<uint8_t>((device & 7) + 8);
            w.address = address;
            w.count = 1;
            w.value = v;
        } else {
            w.code = device;
            if (!decimal(address, number)) return false;
            w.address = static_cast<uint32_t>(number);
            w.count = device == 13 ? 1 : 0x10;
            w.value = device == 13 ? v : ReverseBits16(v);
        }
    }
    if (w.address > 0xFFFFFF) {
        result = drv::RefuseTooLong(port, "Write Address", w.address, 0xFFFFFF);
        return false;
    }
    return true;
}

int32_t WriteFrameOf(uint8_t* tx, const PortState& st, int32_t station, const WriteFrame& w) {
    drv::FrameWriter f(tx, LOCAL_PORT_REQUEST_FRAME);
    Lump(Head(f, st, kStx, station), st).Text("42").Hex(w.code, 2).Hex(w.address, 6).Hex(w.count, 2);
    f.Hex(w.value, w.valueDigits);
    return Finish(f);
}

int32_t PlcWriteError(LOCAL_PORT_STRUCT* port) {
    SetProtocolErrorMessage(port, "Plc Write Error.");
    return PROTOCOL_DRIVER_ERROR;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* extra1,
                         uint16_t extra2, bool bit, double value) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    CallPlcDeviceClear(&port->device);
    const uint8_t device = DeviceCode(extra1);
    if (device == kUnknown) {
        SetProtocolErrorText(port, "type [%s]는 Hibrain 에 없는 디바이스입니다.", extra1 ? extra1 : "");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (int32_t r = CheckStation(port, station); r != PROTOCOL_OK) return r;
    station = CappedStation(station);
    WriteFrame w{};
    int32_t refused = PROTOCOL_OK;
    if (!PlanWrite(port, device, static_cast<uint32_t>(address), extra2, bit, value, w, refused)) return refused;

    uint8_t* tx = port->requestFrame;
    int32_t length = WriteFrameOf(tx, *st, station, w);
    st->writeRetryCount = 0;
    for (;;) {
        const int32_t r = drv::Exchange(port, tx, length, kWriteRule, drv::PortReply(port), {.minLength = kMinReply});
        if (r != drv::kFrameComplete) return r;
        switch (static_cast<uint8_t>(port->replyBuffer[0])) {
            case kAck:
            case kEot:
                if (st->writeRetryCount > 3) return PlcWriteError(port);
                ++st->writeRetryCount;
                length = DataPoll(tx, *st, station);
                break;
            case kNak:
                if (st->writeRetryCount > 3) return PlcWriteError(port);
                ++st->writeRetryCount;
                length = WriteFrameOf(tx, *st, station, w);
                break;
            case kStx: return JudgeDataFrame(port, *st, station, 18 + Offset(station));
            default: return PlcWriteError(port);
        }
    }
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "HIBRAIN H Series"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    const auto option = drv::OptionText(port);
    if (std::strlen(option.c_str()) > 4) {
        CommaBlockString fields(option.c_str());
        for (uint8_t& b : st->lump) fields.GetByte(b);
    }
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    if (!port->readPending) return StartReadOf(port, *st, m, methodIndex);
    const int32_t r = drv::CollectReply(port, kReadRule, drv::PortReply(port));
    if (r == PROTOCOL_TIMEOUT) st->readPhase = 0;
    if (r != drv::kFrameComplete) return r;
    return ActOnReply(port, *st, m);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, extra1, extra2, true, value);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    return WriteTransaction(port, station, address, extra1, 0, false, value);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y,
                          "station, type, address, buf address, read size (HIBRAIN SAMSUNG/HITACHI H Series PLC)");
}

// The start address is shown in decimal however it was written.
void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    if (!method) return;
    drv::DrawOneLineRow(dc, x, y, method, drv::OneLineLayout{{0, 4, 7, 11, 15}, drv::StartAddressForm::Decimal});
}
