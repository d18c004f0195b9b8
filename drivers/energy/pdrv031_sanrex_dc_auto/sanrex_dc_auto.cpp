// SanRex DC AUTO C rectifiers on a select-and-answer line (up to 32 units).
//
//   select        EOT, base + unit, ENQ         base 60h (data block), E0h (setting block), 20h (send)
//   data request  STX "00,13" ETX BCC           answered by the unit's data block
//   block         STX "00" x items ETX BCC      19 items as hexadecimal text, BCC the XOR after STX
//   end           EOT
//
// A read selects the unit, takes its ACK, asks for the block and stores its 19 items. A write keeps
// the port's copy of the 19 setting items: it reads the unit's setting block where the command needs
// it, changes the copy and sends it whole after selecting the unit, which answers with its data
// block first and acknowledges the settings with ACK. Each unit's communication statistics (success
// rate, time-outs and errors in a row, a status code) are stored from the statistics base.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "drivers/energy/common/method_rows.h"
#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03, kEot = 0x04, kEnq = 0x05, kAck = 0x06, kNak = 0x15;
constexpr int kItems = 19, kUnits = 32;
constexpr int kItemsA[kItems] = {2, 2, 2, 4, 4, 4, 4, 8, 2, 2, 4, 4, 4, 4, 4, 2, 2, 4, 4};  // data block
constexpr int kItemsB[kItems] = {2, 2, 2, 4, 4, 4, 4, 4, 2, 2, 4, 4, 4, 4, 4, 8, 2, 2, 2};  // setting block

enum Command : int32_t {
    kData = 0xD0, kData2 = 0xD1, kSettings = 0x60, kSettings2 = 0x61,
    kSet = 0x20, kSet2 = 0x21, kOpMode = 0x22, kStart = 0x23, kStop = 0x24, kMem = 0x25,
    kOther = 0x26,  // any other write text: an item of the copy set, nothing sent
};

struct Counters {
    uint16_t count = 0, timeouts = 0, errors = 0;
    uint8_t timeoutRun = 0, errorRun = 0;
};

struct UnitStatistics {
    Counters read, write;
};

struct PortState {
    int32_t step = 0;
    int32_t command = kData;
    uint16_t option1 = 500;  // read from the option text, no effect
    int32_t settings[kItems] = {};
    uint8_t option2 = 0;     // read from the option text, no effect
    uint16_t statisticsBase = 2000;
    UnitStatistics units[kUnits];
};

bool LowByteFirst(int32_t command) { return command == kData2 || command == kSettings2 || command == kSet2; }
const int* ItemTable(int32_t command) { return command == kData || command == kData2 ? kItemsA : kItemsB; }
int32_t BlockSize(const int* table) { return table == kItemsA ? 72 : 70; }

// ---- Statistics --------------------------------------------------------------------------------

void Count(Counters& c) {
    if (++c.count < 50000) return;
    c.count /= 5;
    c.timeouts /= 5;
    c.errors /= 5;
    if (c.timeouts > c.count) c.timeouts = c.count;
    if (c.errors > c.count) c.errors = c.count;
}

void CountRequest(PortState& st, int32_t station, bool write) {
    if (station < 0 || station >= kUnits) return;
    Count(write ? st.units[station].write : st.units[station].read);
}

// One statistics value as WORD, DWORD and FLOAT, each only inside its memory: the cells come from
// the option's base, and past 65535 this generation's stores would wrap onto the first cells.
void StoreStatistic(LOCAL_PORT_STRUCT* port, int32_t address, float value) {
    const uint32_t integer = value >= 0 ? static_cast<uint32_t>(value) : 0;
    if (address < port->wordCount) PokeWord(port, address, static_cast<uint16_t>(integer));
    if (address < port->dwordCount) PokeDword(port, address, integer);
    if (address < port->floatCount) PokeFloat(port, address, value);
}

void StoreStatistics(LOCAL_PORT_STRUCT* port, PortState& st, int32_t station, bool write, int32_t result) {
    if (station < 0 || station >= kUnits || result == PROTOCOL_DRIVER_ERROR) return;
    Counters& c = write ? st.units[station].write : st.units[station].read;
    int status = 0;
    if (result == PROTOCOL_CODE_BAD || result == PROTOCOL_SIZE_TOO_BIG || result == PROTOCOL_REPLY_REJECTED) {
        ++c.errors;
        c.timeoutRun = 0;
        ++c.errorRun;
        status = 0x02 + (c.errorRun >= 5 ? 0x10 : 0) + (c.errorRun >= 10 ? 0x20 : 0);
    } else if (result == PROTOCOL_TIMEOUT || result == 2008) {
        ++c.timeouts;
        c.errorRun = 0;
        ++c.timeoutRun;
        status = 0x01 + (c.timeoutRun >= 5 ? 0x04 : 0) + (c.timeoutRun >= 10 ? 0x08 : 0);
    } else {
        c.timeoutRun = 0;
        c.errorRun = 0;
    }
    const int32_t b = st.statisticsBase + station * 10 + (write ? 5 : 0);
    if (c.count != 0)
        StoreStatistic(port, b, 100.0f - static_cast<float>(c.timeouts + c.errors) * 100.0f / c.count);
    StoreStatistic(port, b + 1, c.timeoutRun);
    StoreStatistic(port, b + 2, c.errorRun);
    StoreStatistic(port, b + 3, static_cast<float>(status));
}

int32_t Fail(LOCAL_PORT_STRUCT* port, PortState& st, int32_t station, bool write, int32_t result) {
    StoreStatistics(port, st, station, write, result);
    return result;
}

// ---- Frames ------------------------------------------------------------------------------------

// A NAK ends any answer wherever it comes (a block's text is hexadecimal digits, and the parity of
// its characters keeps its BCC from ever being 15h).
drv::ByteVerdict NakEnds(const uint8_t* a, int32_t count, void*) {
    return a[count - 1] == kNak ? drv::ByteVerdict::CompleteNow() : drv::ByteVerdict::Next();
}
constexpr drv::FrameRule kOneByte{.end = drv::EndRule::Fixed()};
constexpr drv::FrameRule kBlock{.end = drv::EndRule::TerminatorPlusCheck(kEtx, 1), .onByte = {NakEnds, nullptr}};

// The select carries the unit, the station's low 8 bits modulo 32 (station 35 selects unit 3, and
// keeps no statistics: those are kept for stations 0 to 31 only).
int32_t SendSelect(LOCAL_PORT_STRUCT* port, uint8_t base, int32_t station) {
    const uint8_t frame[3] = {kEot, static_cast<uint8_t>(base + (station & 0xFF) % kUnits), kEnq};
    std::memcpy(port->requestFrame, frame, sizeof frame);
    return 3;
}

int32_t FinishBlock(LOCAL_PORT_STRUCT* port, drv::FrameWriter& f) {
    f.RawByte(kEtx);
    f.RawByte(BccXorSkipFirst(port->requestFrame, f.Length()));
    return f.LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

int32_t BuildDataRequest(LOCAL_PORT_STRUCT* port) {
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(kStx).Text("00,13");
    return FinishBlock(port, f);
}

int32_t BuildSettingBlock(LOCAL_PORT_STRUCT* port, const PortState& st) {
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(kStx).Text("00,");
    const bool lowFirst = LowByteFirst(st.command);
    for (int i = 0; i < kItems; ++i) {
        const int chars = kItemsB[i];
        const uint32_t v = static_cast<uint32_t>(st.settings[i]);
        if (!lowFirst || chars == 2) {
            f.Hex(chars == 8 ? v : v & ((1u << (4 * chars)) - 1), chars);
        } else {
            for (int b = 0; b < chars / 2; ++b) f.Hex((v >> (8 * b)) & 0xFF, 2);
        }
    }
    return FinishBlock(port, f);
}

uint32_t Item(const uint8_t* p, int chars, bool lowFirst) {
    const char* t = reinterpret_cast<const char*>(p);
    if (chars == 2) return HexToByte(t);
    if (!lowFirst) return chars == 4 ? HexToWord(t) : (static_cast<uint32_t>(HexToWord(t)) << 16) | HexToWord(t + 4);
    uint32_t v = 0;
    for (int b = 0; b < chars / 2; ++b) v |= static_cast<uint32_t>(HexToByte(t + 2 * b)) << (8 * b);
    return v;
}

template <typename Use>
void ForEachItem(const uint8_t* block, int32_t command, Use use) {
    const int* table = ItemTable(command);
    const bool lowFirst = LowByteFirst(command);
    int32_t at = 4;
    for (int i = 0; i < kItems; ++i) {
        use(i, Item(block + at, table[i], lowFirst));
        at += table[i];
    }
}

// ---- Answers -----------------------------------------------------------------------------------

// The answer held in the port's receive area and its length.
const uint8_t* Rx(LOCAL_PORT_STRUCT* port) { return drv::PortReply(port).area; }
int32_t RxCount(LOCAL_PORT_STRUCT* port) { return *drv::PortReply(port).count; }

int32_t ReportNak(LOCAL_PORT_STRUCT* port, PortState& st, int32_t station, bool write) {
    SetProtocolErrorText(port, "Received NAK Code From DC AUTO.");
    return Fail(port, st, station, write, PROTOCOL_REPLY_REJECTED);
}

int32_t ReportAckError(LOCAL_PORT_STRUCT* port, PortState& st, int32_t station, bool write, uint8_t got) {
    SetProtocolErrorText(port, "ACK Code Receive Error. Recv Code = %02Xh, Need Code = 06h", got);
    return Fail(port, st, station, write, PROTOCOL_REPLY_REJECTED);
}

int32_t CheckDataBlock(LOCAL_PORT_STRUCT* port, PortState& st, int32_t size, int32_t station, bool write) {
    const uint8_t* a = Rx(port);
    const int32_t n = RxCount(port);
    if (n != size) SetProtocolErrorText(port, "Read Size Error. Recv Size = %d, Need dize = %d", n, size);
    else if (a[0] != kStx)
        SetProtocolErrorText(port, "Start STX Read Error. Recv Start Code = %02Xh, Need Start Code = 02h", a[0]);
    else if (HexToByte(reinterpret_cast<const char*>(a + 1)) != 0)
        SetProtocolErrorText(port, "Start Data No Error. Recv Data No = %d, Need Data No = 0",
                             HexToByte(reinterpret_cast<const char*>(a + 1)));
    else if (a[n - 2] != kEtx)
        SetProtocolErrorText(port, "End ETX Read Error. Recv End Code = %02Xh, Need End Code = 03h", a[n - 2]);
    else if (BccXorSkipFirst(a, n - 1) != a[n - 1])
        SetProtocolErrorText(port, "Received BCC Error. Recv BCC = %02Xh, Need BCC = %02Xh", a[n - 1],
                             BccXorSkipFirst(a, n - 1));
    else return PROTOCOL_OK;
    return Fail(port, st, station, write, PROTOCOL_REPLY_REJECTED);
}

// One blocking exchange of a write (or of the settings read inside it): the frame goes, the answer
// is collected against its own timer; a time-out or a full area enters the statistics.
int32_t Await(LOCAL_PORT_STRUCT* port, PortState& st, int32_t length, const drv::FrameRule& rule, int32_t minLength,
              int32_t timeoutSec, int32_t station, bool write) {
    const int32_t r = drv::Exchange(port, port->requestFrame, length, rule, drv::PortReply(port),
                                    {.minLength = minLength, .timeoutSec = timeoutSec});
    if (r != drv::kFrameComplete) return Fail(port, st, station, write, r);
    if (Rx(port)[RxCount(port) - 1] == kNak) return ReportNak(port, st, station, write);
    return PROTOCOL_OK;
}

// The unit's setting block into the copy (nothing is stored in scan memory).
int32_t ReadSettings(LOCAL_PORT_STRUCT* port, PortState& st, int32_t station) {
    st.step = 0;
    if (st.command != kSettings2) st.command = kSettings;
    CountRequest(st, station, false);
    int32_t r = Await(port, st, SendSelect(port, 0xE0, station), kOneByte, 1, port->readTimeoutSec, station, false);
    if (r != PROTOCOL_OK) return r;
    if (Rx(port)[0] != kAck) return ReportAckError(port, st, station, false, Rx(port)[0]);
    st.step = 1;
    r = Await(port, st, BuildDataRequest(port), kBlock, 3, port->readTimeoutSec, station, false);
    if (r != PROTOCOL_OK) return r;
    r = CheckDataBlock(port, st, 70, station, false);
    if (r != PROTOCOL_OK) return r;
    StoreStatistics(port, st, station, false, PROTOCOL_OK);
    ForEachItem(Rx(port), st.command, [&](int i, uint32_t v) { st.settings[i] = static_cast<int32_t>(v); });
    return PROTOCOL_OK;
}

constexpr drv::Keyword kWriteWords[] = {{"OP_MODE", kOpMode}, {"SET2", kSet2},   {"SET", kSet},
                                        {"MEM", kMem},        {"READ2", kSettings2}, {"READ", kSettings},
                                        {"START", kStart},    {"STOP", kStop}};
constexpr drv::KeywordTable kWriteCommands(kWriteWords, drv::KeywordCase::Exact);

uint8_t ComposeOpMode(uint8_t force, uint8_t mask, uint8_t current, uint8_t value) {
    uint8_t out = 0;
    for (int bit = 0x80; bit; bit >>= 1) {
        if (force & bit) out |= bit;
        else if (mask & bit) out |= value ? bit : 0;
        else out |= current & bit;
    }
    return out;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, const char* extra1, int32_t address,
                         double value, uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const int32_t command = kWriteCommands.Lookup(extra1 ? extra1 : "", kOther);
    const int64_t v = drv::TruncToInt64(value);
    // SET2 and any text that names no command take an item: its number is the whole address typed
    // in decimal. The other commands take any address.
    int32_t n = 0;
    if (command == kSet2 || command == kOther) {
        if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), n)) return drv::RefuseNotDecimalAddress(port, address);
        if (n > 18) {
            SetProtocolErrorText(port, "Write Address Error. Address = 0 ~ 18");
            return PROTOCOL_DRIVER_ERROR;
        }
        // The item's hexadecimal characters limit its value.
        const int64_t limit = kItemsB[n] == 8 ? 0xFFFFFFFFll : (int64_t{1} << (4 * kItemsB[n])) - 1;
        if (!std::isfinite(value)) {
            SetProtocolErrorText(port, "Write Value Error. Value = %g, Need 0 ~ %lld", value,
                                 static_cast<long long>(limit));
            return PROTOCOL_DRIVER_ERROR;
        }
        if (v < 0 || v > limit) {
            SetProtocolErrorText(port, "Write Value Error. Value = %lld, Need 0 ~ %lld", static_cast<long long>(v),
                                 static_cast<long long>(limit));
            return PROTOCOL_DRIVER_ERROR;
        }
    }
    // MEM picks its memory by the value's last two digits, which NaN and the infinities have not.
    if (command == kMem && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    st->command = command;
    int32_t r = PROTOCOL_OK;
    switch (command) {
        case kSettings:
        case kSettings2: return ReadSettings(port, *st, station);
        // Staged in the copy; the next SET sends it.
        case kOther: st->settings[n] = static_cast<int32_t>(v); return PROTOCOL_OK;
        case kSet: break;
        case kSet2:
        case kOpMode:
            st->command = kSettings2;
            r = ReadSettings(port, *st, station);
            if (r != PROTOCOL_OK) return r;
            st->command = kSet2;
            if (command == kSet2) {
                st->settings[0] |= 0x04;
                st->settings[n] = static_cast<int32_t>(v);
            } else {
                st->settings[0] = ComposeOpMode(static_cast<uint8_t>(extra2 >> 8), static_cast<uint8_t>(extra2),
                                                static_cast<uint8_t>(st->settings[0]), static_cast<uint8_t>(v));
            }
            break;
        case kStart: st->settings[0] |= 0xC0; break;
        case kStop: st->settings[0] = (st->settings[0] | 0x80) & ~0x40; break;
        case kMem: {
            const uint32_t m = static_cast<uint32_t>(v) % 100;
            st->settings[0] = m == 0 ? 1 : 2;
            st->settings[1] = static_cast<int32_t>(m);
            break;
        }
    }
    CountRequest(*st, station, true);
    st->step = 0;
    if (st->command != kSet2) st->command = kSet;
    r = Await(port, *st, SendSelect(port, 0x20, station), kBlock, 1, port->writeTimeoutSec, station, true);
    if (r != PROTOCOL_OK) return r;
    r = CheckDataBlock(port, *st, 72, station, true);
    if (r != PROTOCOL_OK) return r;
    st->step = 1;
    r = Await(port, *st, BuildSettingBlock(port, *st), kOneByte, 1, port->writeTimeoutSec, station, true);
    if (r != PROTOCOL_OK) return r;
    if (Rx(port)[0] != kAck) return ReportAckError(port, *st, station, true, Rx(port)[0]);
    st->step = 3;
    port->requestFrame[0] = kEot;
    drv::SendFrame(port, port->requestFrame, 1);
    drv::ResetReply(drv::PortReply(port), 1);
    StoreStatistics(port, *st, station, true, PROTOCOL_OK);
    return PROTOCOL_OK;
}

Command ParseReadCommand(const char* type) {
    if (std::strncmp(type, "DATA2", 5) == 0) return kData2;
    if (std::strncmp(type, "SET2", 4) == 0) return kSettings2;
    if (std::strncmp(type, "SET", 3) == 0) return kSettings;
    return kData;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "SanRex DC AUTO C Type"); }

// Options: option 1 (above 5000 becomes 1000), option 2 (1 or 0), the statistics base; the first
// two have no effect.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    const auto option = drv::OptionText(port);
    if (option.empty()) return 1;
    CommaBlockString fields(option.c_str());
    int16_t v = 0;
    fields.GetShort(v);
    st->option1 = static_cast<uint16_t>(v) > 5000 ? 1000 : static_cast<uint16_t>(v);
    if (fields.IsEnd()) return 1;
    fields.GetShort(v);
    st->option2 = v == 1 ? 1 : 0;
    if (fields.IsEnd()) return 1;
    fields.GetShort(v);
    st->statisticsBase = static_cast<uint16_t>(v);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!m || !st) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t station = m->station & 0xFF;
    if (!port->readPending) {
        st->step = 0;
        st->command = ParseReadCommand(drv::TypeText(m).c_str());
        const uint8_t base = st->command == kData || st->command == kData2 ? 0x60 : 0xE0;
        CountRequest(*st, station, false);
        return drv::StartRead(port, port->requestFrame, SendSelect(port, base, station), reply, 1);
    }
    for (;;) {
        int32_t r = drv::CollectReply(port, st->step == 0 ? kOneByte : kBlock, reply);
        if (r == PROTOCOL_PENDING) return r;
        if (r != drv::kFrameComplete) return Fail(port, *st, station, false, r);
        if (reply.area[*reply.count - 1] == kNak) return ReportNak(port, *st, station, false);
        if (st->step == 1) break;
        if (reply.area[0] != kAck) return ReportAckError(port, *st, station, false, reply.area[0]);
        // The ACK is in: the data request goes at once and its block is awaited in this call.
        st->step = 1;
        drv::StartRead(port, port->requestFrame, BuildDataRequest(port), reply, 3);
    }
    const int* table = ItemTable(st->command);
    int32_t r = CheckDataBlock(port, *st, BlockSize(table), station, false);
    if (r != PROTOCOL_OK) return r;
    StoreStatistics(port, *st, station, false, PROTOCOL_OK);
    ForEachItem(reply.area, st->command, [&](int i, uint32_t v) {
        PokeWordDwordFloatFromFloat(port, m->bufferAddress + i, static_cast<float>(v));
    });
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, station, extra1, address, value, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, station, extra1, address, value, extra2);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    energy::DrawMethodCaptions(dc, x, y, "read size(SanRex DC AUTO C Type)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    energy::DrawMethodCells(dc, x, y, method);
}
