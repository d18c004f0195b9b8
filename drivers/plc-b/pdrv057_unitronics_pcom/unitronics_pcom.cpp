// Unitronics Vision120 controllers over PCOM ASCII: requests "/" + unit ID (two hexadecimal
// digits) + command letters + fields + 8-bit sum of the characters after "/" (two hexadecimal
// digits) + CR; replies "/A" + unit ID + the first two command letters + data + sum + CR.
//
// Baud synchronisation: a controller that stopped answering may have lost the line's speed. With
// the option on, the driver then switches the port to 9600 baud, sends a zero byte, a line break
// and the "CPC1T" command naming the configured speed to unit 00, and once the controller has
// answered it switches the port back and sends the request again, within the same read or write.
//
// Options: baud code (1 110 ... 9 38400, 10 57600), break length in milliseconds, and 1 to run
// the synchronisation (any other value switches it off; the request is then resent once).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/calendar.h"
#include "drivers/framework/driver.h"
#include "drivers/modbus/common/modbus_texts.h"
#include "platform/clock.h"

namespace {

constexpr uint8_t kCr = 0x0D;
constexpr int32_t kShortestReply = 6;
constexpr int32_t kReceiveArea = 5000;
constexpr int32_t kSyncBaudCode = 7;  // 9600
constexpr int32_t kDefaultBaudCode = 10;

struct PortState {
    int32_t commandNumber = 0;
    int32_t breakTimeMs = 500;
    int32_t currentBaudCode = 0;  // 0: the port was not set yet
    int32_t baudCode = kDefaultBaudCode;
    bool linkOk = true;
    bool baudSync = true;
    bool retried = false;
    // The frame out is the synchronisation: its answer comes from unit 00 with "CP".
    bool awaitingSync = false;
    drv::ReplyBuffer<kReceiveArea> reply;
};

// The reply of a read: noise before "/" is dropped, the reply ends at CR.
constexpr drv::FrameRule kReadRule{
    .start = drv::StartFilter::Byte('/'), .end = drv::EndRule::Terminator(kCr), .capacity = kReceiveArea};

// The reply of a write: nothing is dropped, and five bytes whose second has its top bit set are a
// Modbus exception answer (the controller's Modbus slave answering in place of PCOM).
bool IsModbusException(const uint8_t* area, int32_t count) { return count == 5 && (area[1] & 0x80) != 0; }
constexpr drv::FrameRule kWriteRule{
    .end = drv::EndRule::Terminator(kCr),
    .capacity = kReceiveArea,
    .onByte = {[](const uint8_t* area, int32_t count, void*) {
                   return IsModbusException(area, count) ? drv::ByteVerdict::CompleteNow() : drv::ByteVerdict::Next();
               },
               nullptr}};

// ---- Commands ---------------------------------------------------------------------------------

enum Number : int32_t {
    kInputs = 1, kOutputs, kMemoryBits, kSystemBits, kTimerBits, kCounterBits,  // 1-6: bits
    kMemoryInts, kMemoryLongs, kMemoryDwords, kSystemInts, kSystemLongs, kSystemDwords,
    kTimerCurrent, kTimerPreset, kCounterCurrent, kCounterPreset,                 // 16
    kUnitId, kClock,                                                              // 17, 18
    kRun, kStop, kInit, kReset, kBoot,                                            // 19-23
    kSetOutput, kSetMemoryBit, kSetSystemBit,                                     // 24-26
    kSetMemoryInt, kSetMemoryLong, kSetMemoryDword, kSetSystemInt, kSetSystemLong, kSetSystemDword,
    kSetUnitId, kSetClock, kKeyboard,                                             // 33-35
};

const char* const kLetters[] = {
    "",    "RE",  "RA",  "RB",  "GS",  "RT",  "RM",  "RW",  "RNL", "RND", "GF",  "RNH",
    "RNJ", "GT",  "GP",  "RNX", "RNY", "UG",  "RC",  "CCR", "CCS", "CCI", "CCE", "CCB",
    "SA",  "SB",  "SS",  "SW",  "SNL", "SND", "SF",  "SNH", "SNJ", "US",  "SC",  "KB",
};
static_assert(sizeof kLetters / sizeof kLetters[0] == kKeyboard + 1);

bool IsBitRead(int32_t n) { return n >= kInputs && n <= kCounterBits; }
bool IsLongRead(int32_t n) { return n == kMemoryLongs || n == kMemoryDwords || (n >= kSystemLongs && n <= kCounterPreset); }

// Read keywords, in either letter case: the first match wins; a text matching none reads like MI.
constexpr drv::Keyword kReadKeywords[] = {
    {"ID", kUnitId},         {"I", kInputs},          {"O", kOutputs},         {"MB", kMemoryBits},
    {"SB", kSystemBits},     {"TB", kTimerBits},      {"CB", kCounterBits},    {"MI", kMemoryInts},
    {"ML", kMemoryLongs},    {"DW", kMemoryDwords},   {"SI", kSystemInts},     {"SL", kSystemLongs},
    {"SDW", kSystemDwords},  {"TC", kTimerCurrent},   {"TS", kTimerPreset},    {"CC", kCounterCurrent},
    {"CS", kCounterPreset, 0, true}, {"RTC", kClock},
};
constexpr drv::KeywordTable kReadTable(kReadKeywords, drv::KeywordCase::IgnoreCase);

// Write keywords of extra1, compared exactly (a lower-case keyword is refused).
constexpr drv::Keyword kWriteKeywords[] = {
    {"RUN", kRun},           {"STOP", kStop},         {"INIT", kInit},          {"RESET", kReset},
    {"BOOT", kBoot},         {"O", kSetOutput},       {"MB", kSetMemoryBit},    {"SB", kSetSystemBit},
    {"MI", kSetMemoryInt},   {"ML", kSetMemoryLong},  {"DW", kSetMemoryDword},  {"SI", kSetSystemInt},
    {"SL", kSetSystemLong},  {"SDW", kSetSystemDword}, {"ID", kSetUnitId},      {"RTC", kSetClock},
    {"KB", kKeyboard},
};
constexpr drv::KeywordTable kWriteTable(kWriteKeywords, drv::KeywordCase::Exact);

// ---- Options and the line -----------------------------------------------------------------------

void ParseDriverOptions(LOCAL_PORT_STRUCT* port, PortState* st) {
    const auto text = drv::OptionText(port);
    if (text.empty()) return;
    CommaBlockString t(text.c_str());
    for (int field = 0; field < 3 && !t.IsEnd(); ++field) {
        int16_t raw = 0;
        t.GetShort(raw);
        const int32_t v = static_cast<uint16_t>(raw);
        if (field == 0 && v >= 1 && v <= 10) st->baudCode = v;
        if (field == 1 && v <= 10000) st->breakTimeMs = v;
        if (field == 2) st->baudSync = v == 1;
    }
}

int32_t BaudRateOf(int32_t code) {
    static const int32_t kRates[] = {110, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400};
    return code >= 1 && code <= 9 ? kRates[code - 1] : 57600;
}

void SetPortBaud(LOCAL_PORT_STRUCT* port, PortState* st, int32_t code) {
    CallPlcDeviceSetCommState(&port->device, BaudRateOf(code), 0, 8, 1);
    st->currentBaudCode = code >= 1 && code <= 9 ? code : kDefaultBaudCode;
    plat::SleepMs(100);
}

// Closes a frame: the sum of the characters after "/" and CR.
int32_t Close(drv::FrameWriter& w, int32_t refusal) { return w.Sum8Hex(1).RawByte(kCr).LengthOr(refusal); }

void SendBaudSync(LOCAL_PORT_STRUCT* port, PortState* st) {
    CallPlcDeviceClear(&port->device);
    const uint8_t zero = 0;
    CallPlcDeviceWriteContinue(&port->device, &zero, 1);
    plat::SleepMs(500);
    uint8_t frame[24];
    drv::FrameWriter w(frame, sizeof frame);
    w.Text("/00CPC1T").Hex(static_cast<uint32_t>(st->baudCode), 2).Text("FFFF");
    const int32_t length = Close(w, PROTOCOL_BAD_COMMAND);
    CallPlcDeviceSetCommBreak(&port->device);
    plat::SleepMs(static_cast<uint32_t>(st->breakTimeMs));
    CallPlcDeviceClearCommBreak(&port->device);
    plat::SleepMs(50);
    drv::SendFrame(port, frame, length);
}

// Sends the request, or the synchronisation in its place while the link is down.
void SendRequest(LOCAL_PORT_STRUCT* port, PortState* st, const uint8_t* frame, int32_t length) {
    st->awaitingSync = !st->linkOk && st->baudSync;
    if (st->awaitingSync) {
        if (st->currentBaudCode != kSyncBaudCode) SetPortBaud(port, st, kSyncBaudCode);
        SendBaudSync(port, st);
        return;
    }
    if (st->currentBaudCode != st->baudCode) SetPortBaud(port, st, st->baudCode);
    drv::SendFrame(port, frame, length, true);
}

// ---- Replies ------------------------------------------------------------------------------------

constexpr int32_t kFrameOverhead = 9;  // "/A", unit ID, two letters, sum, CR
constexpr int32_t kDataAt = 6;

// The checks of a complete reply, in order; 1 or 2006 with the text.
int32_t CheckReply(LOCAL_PORT_STRUCT* port, const PortState* st, uint8_t station) {
    const uint8_t* rx = st->reply.bytes;
    const int32_t n = st->reply.count;
    const char* letters = st->awaitingSync ? "CP" : kLetters[st->commandNumber];
    const uint8_t unit = st->awaitingSync ? 0 : station;
    if (rx[1] != 'A') {
        SetProtocolErrorText(port, "Start Receive Code Error. Recv Start Code = %c, Need Start Code = A", rx[1]);
        return PROTOCOL_DRIVER_ERROR;
    }
    const uint8_t received = HexToByte(reinterpret_cast<const char*>(rx + 2));
    if (received != unit) {
        SetProtocolErrorText(port, "Received Station (ID) Error. Recv Station = %02X, Need Station = %02X", received,
                             unit);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (rx[4] != letters[0] || rx[5] != letters[1]) {
        SetProtocolErrorText(port, "Received Data Type Error. Recv Type = %c%c, Need Type = %c%c", rx[4], rx[5],
                             letters[0], letters[1]);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (n >= kDataAt + 2 && rx[6] == 'N' && rx[7] == 'D') {
        SetProtocolErrorText(port, "Read/Write Command Error.");
        return PROTOCOL_DRIVER_ERROR;
    }
    // The sum is checked too: a character changed on the line would otherwise be stored as a
    // value. A reply too short to hold its sum is refused before the sum is read.
    if (n < kFrameOverhead) return drv::RefuseSize(port, n, kFrameOverhead, PROTOCOL_DRIVER_ERROR);
    const uint8_t sum = static_cast<uint8_t>(drv::Checksum8Range(rx, 2, n - 3));
    const uint8_t sent = HexToByte(reinterpret_cast<const char*>(rx + n - 3));
    if (sum != sent) return drv::RefuseCheckCode(port, sent, sum, 2, PROTOCOL_DRIVER_ERROR);
    return PROTOCOL_OK;
}

// Stores the data characters. A counted read stores no more values than it asked for (a longer
// reply would otherwise reach the cells of other methods); ID and RTC send no count, and every
// value their reply carries is stored, whatever the method's read size.
int32_t StoreReadValues(LOCAL_PORT_STRUCT* port, const PortState* st, const SCAN_METHOD_STRUCT* m) {
    const char* data = reinterpret_cast<const char*>(st->reply.bytes) + kDataAt;
    const int32_t n = st->reply.count - kFrameOverhead;
    const int32_t number = st->commandNumber;
    // Cells run on from the method's first; a method at the top of memory does not wrap onto cell 0.
    const auto cell = [m](int32_t i) { return static_cast<int32_t>(m->bufferAddress) + i; };
    if (IsBitRead(number)) {
        int32_t cells = (n + 9) / 10;
        if (cells > m->readSize) cells = m->readSize;
        for (int32_t c = 0; c < cells; ++c) {
            int64_t sum = 0;
            for (int32_t i = 10 * c; i < n && i < 10 * c + 10; ++i) {
                if (data[i] == '1') sum += int64_t{1} << (i % 10);
            }
            PokeValueFromInt64(port, m, cell(c), sum);
        }
        return PROTOCOL_OK;
    }
    const int32_t width = IsLongRead(number) ? 8 : (number == kUnitId || number == kClock) ? 2 : 4;
    const int32_t values = number < kUnitId ? std::min<int32_t>(n / width, m->readSize) : n / width;
    for (int32_t i = 0; i < values; ++i) {
        const char* p = data + i * width;
        int64_t v = 0;
        if (width == 8) v = static_cast<int64_t>(HexToWord(p)) << 16 | HexToWord(p + 4);
        else if (number == kUnitId) v = HexToByte(p);
        else if (number == kClock) v = drv::ParseLongField(p, 2);
        else v = HexToWord(p);
        PokeValueFromInt64(port, m, cell(i), v);
    }
    return PROTOCOL_OK;
}

// ---- Reads --------------------------------------------------------------------------------------

// Builds the read request of the method into the port's transmit area; its length, or -result
// when a field cannot carry what the method names (nothing is sent then).
int32_t BuildReadFrame(LOCAL_PORT_STRUCT* port, PortState* st, const SCAN_METHOD_STRUCT* m) {
    const int32_t number = kReadTable.Lookup(drv::TypeText(m).c_str(), kMemoryInts);
    if (m->station > 0xFF) return -drv::RefuseStationNumber(port, m->station, 0xFF);
    if (m->startAddress < 0 || m->startAddress > 0xFFFF) {
        return -drv::RefuseTooLong(port, "Address", m->startAddress, 0xFFFF, PROTOCOL_BAD_ADDRESS);
    }
    const int64_t length = IsBitRead(number) ? int64_t{m->readSize} * 10 : m->readSize;
    if (number < kUnitId && length > 0xFF) return -drv::RefuseTooLong(port, "Read Length", length, 0xFF);
    st->commandNumber = number;
    drv::FrameWriter w(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    w.Text("/").Hex(m->station, 2).Text(kLetters[number]);
    if (number < kUnitId) {
        const int32_t address = IsBitRead(number) ? m->startAddress / 10 * 10 : m->startAddress;
        w.Hex(static_cast<uint32_t>(address), 4).Hex(static_cast<uint64_t>(length), 2);
    }
    return Close(w, PROTOCOL_SIZE_TOO_BIG);
}

// Sends the method's request (or the synchronisation) and arms the read's wait; 2, or the
// refusal of a request that cannot be built.
int32_t StartMethodRead(LOCAL_PORT_STRUCT* port, PortState* st, const SCAN_METHOD_STRUCT* m) {
    const int32_t length = BuildReadFrame(port, st, m);
    if (length < 0) return -length;
    SendRequest(port, st, port->requestFrame, length);
    return drv::StartListening(port, st->reply.State(), kShortestReply);
}

// ---- Writes -------------------------------------------------------------------------------------

const char* const kWriteCommandError =
    "Write Command Error. \nCommand=O, MB, SB, MI, MLL, DW, SI, SL, SDW, ID, RTC, KB, RUN, STOP, INIT, RESET, BOOT.";

bool UsesAddress(int32_t n) { return (n >= kSetOutput && n <= kSetSystemDword) || n == kSetClock; }

// The commands that send digits of the value's integer: the integers, the unit ID and key code,
// and the clock's date. The bit commands test the value against 0; the others do not use it.
bool SendsValueDigits(int32_t n) { return (n >= kSetMemoryInt && n <= kSetSystemDword) || n >= kSetUnitId; }

// The clock digits of SC: the write address, then from extra2 (DDmm: day in the hundreds) and
// the value (YYMM) the minute-like low pair, the weekday plus 1, the day, and YYMM.
void PutClockDigits(drv::FrameWriter& w, int32_t address, double value, uint16_t extra2) {
    const int32_t v = drv::WrapToU16(value) % 10000;
    const int32_t x = extra2 % 10000;
    const int32_t weekday = DayNumber(2000 + v / 100, v % 100, x / 100) % 7;
    w.Decimal(address % 10000, 4).Decimal(x % 100, 2).Decimal(weekday + 1, 2).Decimal(x / 100, 2).Decimal(v, 4);
}

int32_t BuildWriteFrame(LOCAL_PORT_STRUCT* port, PortState* st, uint8_t* frame, int32_t room, int32_t number,
                        int32_t station, int32_t address, double value, uint16_t extra2) {
    st->commandNumber = number;
    drv::FrameWriter w(frame, room);
    w.Text("/").Hex(static_cast<uint32_t>(station), 2).Text(kLetters[number]);
    if (number >= kSetOutput && number <= kSetSystemDword) w.Hex(static_cast<uint32_t>(address), 4).Text("01");
    if (number >= kSetOutput && number <= kSetSystemBit) w.Text(value != 0 ? "1" : "0");
    if (number == kSetMemoryInt || number == kSetSystemInt) w.Hex(drv::WrapToU16(value), 4);
    if (number == kSetMemoryLong || number == kSetMemoryDword || number == kSetSystemLong ||
        number == kSetSystemDword) {
        w.Hex(drv::WrapToU32(value), 8);
    }
    if (number == kSetUnitId || number == kKeyboard) w.Hex(drv::WrapToU16(value) & 0xFF, 2);
    if (number == kSetClock) PutClockDigits(w, address, value, extra2);
    return Close(w, PROTOCOL_SIZE_TOO_BIG);
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, uint32_t hostAddress, double value,
                         const char* extra1, uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const int32_t number = kWriteTable.Lookup(extra1 ? extra1 : "", 0);
    if (number == 0) {
        SetProtocolErrorText(port, "%s", kWriteCommandError);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (station < 0 || station > 0xFF) return drv::RefuseStationNumber(port, station, 0xFF);
    int32_t address = 0;
    if (UsesAddress(number)) {
        if (!drv::HexDigitsAsDecimal(hostAddress, address)) return drv::RefuseNotDecimalAddress(port, hostAddress);
        // An operand number goes out as four hexadecimal digits; the clock takes only the last
        // four decimal digits of the address.
        if (number != kSetClock && address > 0xFFFF) {
            return drv::RefuseTooLong(port, "Address", address, 0xFFFF, PROTOCOL_BAD_ADDRESS);
        }
    }
    if (SendsValueDigits(number) && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    uint8_t frame[64];
    const int32_t length = BuildWriteFrame(port, st, frame, sizeof frame, number, station, address, value, extra2);
    if (length < 0) return -length;

    const drv::ExchangeOptions wait{.minLength = kShortestReply, .timeoutSec = port->writeTimeoutSec};
    SendRequest(port, st, frame, length);
    for (;;) {
        const int32_t r = drv::AwaitReply(port, kWriteRule, st->reply.State(), wait);
        if (r == PROTOCOL_TIMEOUT && st->linkOk && !st->retried) {
            st->linkOk = false;
            st->retried = true;
            SendRequest(port, st, frame, length);
            continue;
        }
        if (r == PROTOCOL_TIMEOUT) st->linkOk = false;
        if (r != drv::kFrameComplete) return r;
        if (IsModbusException(st->reply.bytes, st->reply.count)) {
            mb::SetExceptionText(port, "Modbus", st->reply.bytes[2]);
            return PROTOCOL_DRIVER_ERROR;
        }
        const int32_t checked = CheckReply(port, st, static_cast<uint8_t>(station));
        if (checked != PROTOCOL_OK) return checked;
        if (!st->awaitingSync) {
            // A resent write answered: the link is back, as after a read.
            st->linkOk = true;
            // The controller takes a moment to come back under its new unit ID.
            if (number == kSetUnitId) plat::SleepMs(1000);
            return PROTOCOL_OK;
        }
        st->linkOk = true;
        st->retried = true;
        SendRequest(port, st, frame, length);
    }
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "VISION120 (Unitronics)"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    ParseDriverOptions(port, st);
    return 1;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(
        dc, x, y, "           station,  type,  address,  buf address,  read size (VISION120 - Unitronics)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* m) {
    drv::DrawOneLineRow(dc, x, y, m, drv::OneLineLayout{{7, 13, 20, 30, 40}});
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, index);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    if (!port->readPending) {
        st->retried = false;
        return StartMethodRead(port, st, m);
    }
    const int32_t r = drv::CollectReply(port, kReadRule, st->reply.State());
    if (r == PROTOCOL_TIMEOUT && st->linkOk && !st->retried) {
        // One more try within the read: the synchronisation, or the same request again.
        st->linkOk = false;
        st->retried = true;
        return StartMethodRead(port, st, m);
    }
    if (r == PROTOCOL_TIMEOUT) st->linkOk = false;
    if (r != drv::kFrameComplete) return r;
    const int32_t checked = CheckReply(port, st, static_cast<uint8_t>(m->station));
    if (checked != PROTOCOL_OK) return checked;
    if (st->awaitingSync) {
        st->linkOk = true;
        st->retried = true;
        return StartMethodRead(port, st, m);
    }
    // A resent request answered: the link is back.
    st->linkOk = true;
    return StoreReadValues(port, st, m);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, station, static_cast<uint32_t>(address), value, extra1, extra2);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, station, static_cast<uint32_t>(address), value, extra1, extra2);
}
