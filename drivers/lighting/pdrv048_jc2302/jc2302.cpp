// JC-2302 lighting controller: relays, dimmers, groups, patterns, scenes, events, power, VELTO
// relays, voltage, current, energy and power readings, photo and motion data. A read polls one
// data block; a write sends one control frame and waits for the controller's answer; a block
// write sends the 64-byte MOTION table.
//
// Frame (both ways): STX, destination (the station in requests), FBh in requests and the
// station in replies, command, data length L, L data bytes, XOR of bytes 1 to n-3, ETX.
// With the option's first field 1 (wide relay mode) relay addresses reach 511 in two bytes and
// data replies are told from answer codes by their length alone.
#include <strings.h>

#include <cmath>
#include <cstring>

#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03;
// STX, destination, sender, command, L, check byte and ETX with no data between them. The same 7
// is the overhead taken off a frame's size to get its data count.
constexpr int32_t kShortest = 7;
constexpr int32_t kReceiveLimit = 3000;
constexpr int kMotionValues = 64;

// Reads and writes share one numbering because PortState keeps a single commandType for both.
// kWriteGroup, kWritePattern and kWriteScene must stay consecutive: WriteTransaction subtracts
// kWriteGroup to pick the matching error text.
enum Type : int32_t {
    kRelay = 0, kDim = 1, kGroup = 2, kPattern = 3, kScene = 4, kEvent = 5, kPower = 6, kVelto = 7, kVolt = 8,
    kCurr = 9, kEnergy = 10, kWriteRelay = 11, kWriteDim = 12, kWriteGroup = 13, kWritePattern = 14,
    kWriteScene = 15, kWritePower = 16, kWriteVelto = 17, kPhoto = 18, kWatt = 19, kMotion = 20,
    kWriteMotion = 21, kNoWrite = 22,
};

// Outlives a single call, because DriverRead may need several calls to collect one reply.
// commandType and sentCommand describe the latest request, and CheckReply and StoreReadReply
// interpret the received bytes by them.
struct PortState {
    bool wideRelayMode = false;
    int32_t commandType = kRelay;
    uint8_t sentCommand = 0;
    drv::ReplyBuffer<kReceiveLimit> reply;
    int16_t blockCount = 0;
    uint8_t blockData[100] = {};
};

constexpr drv::Keyword kReadTypes[] = {
    {"RELAY", kRelay}, {"DIM", kDim},       {"GROUP", kGroup},   {"PATTERN", kPattern}, {"SCENE", kScene},
    {"EVENT", kEvent}, {"POWER", kPower},   {"VELTO", kVelto},   {"VOLT", kVolt},       {"CURR", kCurr},
    {"ENERGY", kEnergy}, {"PHOTO", kPhoto}, {"WATT", kWatt},     {"MOTION", kMotion},
};
constexpr drv::KeywordTable kReadTable(kReadTypes, drv::KeywordCase::IgnoreCase);

constexpr drv::Keyword kWriteTypes[] = {
    {"RELAY", kWriteRelay}, {"DIM", kWriteDim},     {"GROUP", kWriteGroup},  {"PATTERN", kWritePattern, 6},
    {"SCENE", kWriteScene}, {"POWER", kWritePower}, {"VELTO", kWriteVelto},
};
constexpr drv::KeywordTable kWriteTable(kWriteTypes, drv::KeywordCase::IgnoreCase);

// Wide mode moves VOLT and CURR down by one, to 35h and 36h. Code 35h is then shared with VELTO,
// and in narrow mode 37h is shared by CURR and WATT, so the command byte alone does not tell how
// to decode a reply; the type has to be kept beside it. RELAY is the default.
uint8_t ReadCommand(int32_t type, bool wide) {
    switch (type) {
        case kDim: return 0x22;
        case kGroup: return 0x29;
        case kPattern: return 0x2A;
        case kScene: return 0x2B;
        case kEvent: return 0x2C;
        case kPower: return 0x34;
        case kVelto: return 0x35;
        case kVolt: return wide ? 0x35 : 0x36;
        case kCurr: return wide ? 0x36 : 0x37;
        case kEnergy: return 0x38;
        case kPhoto: return 0x25;
        case kWatt: return 0x37;
        case kMotion: return 0x68;
        default: return 0x21;
    }
}

// The default, 88h, serves the MOTION table. kNoWrite would land there too, but WriteTransaction
// refuses it before asking for a command.
uint8_t WriteCommand(int32_t type) {
    switch (type) {
        case kWriteRelay: return 0x41;
        case kWriteDim: return 0x42;
        case kWriteGroup: return 0x49;
        case kWritePattern: return 0x4A;
        case kWriteScene: return 0x4B;
        case kWritePower: return 0x54;
        case kWriteVelto: return 0x55;
        default: return 0x88;
    }
}

// The reply's length byte tells where its ETX lies; a frame that has not met it there reads on.
int32_t ReplyLength(const uint8_t* a, int32_t count, void*) {
    // L is byte 4, so a frame with L = 1 is complete at 8 bytes if the last one is ETX. An ETX
    // value inside the data does not end the frame, because the count is still short of L + 7 at
    // that point.
    return (count >= a[4] + kShortest && a[count - 1] == kEtx) ? count : -1;
}

constexpr drv::FrameRule kReadRule{.start = drv::StartFilter::Byte(kStx),
                                   .end = drv::EndRule::LengthFrom(kShortest, ReplyLength),
                                   .capacity = kReceiveLimit};
// Used by writes through Transact. It differs from the read rule only in limitBeforeTimeout.
constexpr drv::FrameRule kWriteRule{.start = drv::StartFilter::Byte(kStx),
                                    .end = drv::EndRule::LengthFrom(kShortest, ReplyLength),
                                    .capacity = kReceiveLimit,
                                    .limitBeforeTimeout = true};

// A reply that carries data rather than an answer code.
bool IsDataReply(const PortState& st, const uint8_t* rx, int32_t n) {
    const uint8_t length = rx[4];
    // Eight bytes means a single data byte, which is the size of an answer code; in wide mode any
    // other size is taken as data for the types that use this flag.
    const bool wideByLength = st.wideRelayMode && n != 8;
    switch (st.commandType) {
        // Outside wide mode a full block is 20h = 32 bytes, that is 256 bits, one for each of the
        // 256 addresses a narrow relay write accepts.
        case kRelay: case kGroup: case kPattern: case kScene: case kEvent: case kVelto:
            return st.wideRelayMode ? wideByLength : length == 0x20;
        case kDim: return st.wideRelayMode ? wideByLength : length == 0x40;
        // Power state and answer code both come as a first data byte, so they are told apart by
        // value: 00h and FFh are states, while 01h, 10h and 11h go on to the error texts.
        case kPower: return rx[5] == 0x00 || rx[5] == 0xFF;
        case kVolt: case kCurr: case kEnergy: return st.wideRelayMode ? wideByLength : length == 0xFF;
        case kPhoto: case kWatt: return n != 8;
        case kMotion: return length == 0x40;
        // The size is tested first so that byte 7 is read only when the frame reaches that far.
        case kWriteDim: return n > 7 && rx[7] == 0x00;
        default: return rx[5] == 0x00;  // the other writes and the MOTION table
    }
}

// The order matters: the size is checked before any byte is indexed, station and command before
// the check byte, and the answer code is looked at last, once the frame is known to be intact and
// to belong to this request.
int32_t CheckReply(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* rx, int32_t n, uint8_t station) {
    if (n < kShortest) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Recv Size = %d, Need Size >= 7", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    // A frame from another station or for another command gets its own result code and sets no
    // error text.
    if (rx[2] != station || rx[3] != st.sentCommand) return PROTOCOL_CODE_BAD;
    // The end index is exclusive, so bytes 1 to n - 3 are covered: STX, the check byte itself and
    // ETX stay out of the sum.
    const uint8_t check = drv::XorRange(rx, 1, n - 2);
    if (rx[n - 2] != check) {
        SetProtocolErrorText(port, "Received Check Sum Error. Recv Sum = %02Xh, Need Sum = %02Xh", rx[n - 2], check);
        return PROTOCOL_REPLY_REJECTED;
    }
    // Data must be recognised before the switch below, since a data block may well begin with 01h,
    // 10h or 11h and would otherwise be reported as an error.
    if (IsDataReply(st, rx, n)) return PROTOCOL_OK;
    const char* text = nullptr;
    switch (rx[5]) {
        case 0x01: text = "Parity or Check Sum Error. Error Code = %02Xh"; break;
        case 0x10: text = "Command Code Error. Error Code = %02Xh"; break;
        case 0x11: text = "Communication Error. Error Code = %02Xh"; break;
        default: return PROTOCOL_OK;
    }
    SetProtocolErrorText(port, text, rx[5]);
    return PROTOCOL_REPLY_REJECTED;
}

// Writes one cell for each decoded value, starting at the method's buffer address. How many cells
// are filled follows from the reply's size, not from the method.
void StoreReadReply(LOCAL_PORT_STRUCT* port, const PortState& st, const SCAN_METHOD_STRUCT& m, const uint8_t* rx,
                    int32_t n) {
    const uint8_t* data = rx + 5;
    const int32_t count = n - kShortest;
    int32_t cell = m.bufferAddress;
    // Advances the cell on every call, so each branch only has to produce its values in order.
    auto store = [&](int64_t v) { PokeValueFromInt64(port, &m, cell++, v); };
    switch (st.commandType) {
        case kDim: case kPower: case kMotion:
            for (int32_t i = 0; i < count; ++i) store(data[i]);
            return;
        case kVolt: case kCurr: case kPhoto:
            // The bound i + 1 < count keeps the word inside the data: a block of 255 bytes gives
            // 127 cells, and the odd last byte is left out.
            for (int32_t i = 0; i + 1 < count; i += 2) store(drv::GetBigEndianWord(data + i));
            return;
        case kEnergy: case kWatt:
            // Four bytes a cell: a block of 255 bytes gives 63 cells, and the three bytes left
            // over are not stored.
            for (int32_t i = 0; i + 3 < count; i += 4) store(drv::GetBigEndianDword(data + i));
            return;
        default: {
            // Bit j of value k is bit 10k + j of the data, least significant bit of each byte first.
            uint32_t value = 0;
            int bits = 0;
            for (int32_t i = 0; i < count; ++i) {
                // Collects bits until ten are there. Bytes FFh and 03h build 03FFh over 16 bits:
                // 1023 is stored and the upper six bits, all 0 here, start the next cell. Fewer
                // than ten bits are pending before a byte is added, so the sum stays far below the
                // 32 bits of the accumulator.
                value |= uint32_t{data[i]} << bits;
                bits += 8;
                // One test is enough: at most 9 pending bits plus 8 new ones make 17, so a byte
                // can never complete two values.
                if (bits >= 10) {
                    store(value & 0x3FF);
                    value >>= 10;
                    bits -= 10;
                }
            }
            // The last cell takes what is left. A block of 32 bytes has 256 bits: 25 full cells
            // and a 26th with only six bits.
            if (bits > 0) store(value);
        }
    }
}

// STX, station, FBh, command, L, data, XOR of bytes 1 to the last data byte, ETX.
int32_t Frame(uint8_t* frame, int32_t station, uint8_t command, const uint8_t* data, int32_t length) {
    drv::FrameWriter f(frame, LOCAL_PORT_REQUEST_FRAME);
    // A RELAY poll of station 1 becomes 02 01 FB 21 01 00 DA 03, where DA is 01 ^ FB ^ 21 ^ 01 ^
    // 00.
    f.RawByte(kStx).RawByte(static_cast<uint8_t>(station)).RawByte(0xFB).RawByte(command);
    f.RawByte(static_cast<uint8_t>(length)).Bytes(data, length).Xor8(1).RawByte(kEtx);
    return f.Length();
}

// Sends a write frame and waits for the answer inside the call.
int32_t Transact(LOCAL_PORT_STRUCT* port, PortState& st, int32_t station, uint8_t command, const uint8_t* data,
                 int32_t length) {
    // Recorded before the exchange, because CheckReply compares the answer's command byte with it.
    st.sentCommand = command;
    const int32_t n = Frame(port->requestFrame, station, command, data, length);
    const drv::ReplyState reply = st.reply.State();
    const int32_t r = drv::Exchange(port, port->requestFrame, n, kWriteRule, reply, {.minLength = kShortest});
    // A result other than a complete frame, such as a time-out, is passed to the caller unchanged,
    // and the buffer is not examined.
    if (r != drv::kFrameComplete) return r;
    return CheckReply(port, st, reply.area, *reply.count, static_cast<uint8_t>(station));
}

// Joins setting the text and choosing the result code. Callers return its result before reaching
// Transact, so a refused write sends nothing.
int32_t RefuseRange(LOCAL_PORT_STRUCT* port, const char* text) {
    SetProtocolErrorMessage(port, text);
    return PROTOCOL_REPLY_REJECTED;
}

// Checks everything first and sends last: command word, address digits, station, then the range
// for the chosen command. Each branch of the switch fills data and, if needed, length, and the
// single Transact at the end sends them.
int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    // The fallback kNoWrite is not in the table, so an unknown word cannot be confused with a real
    // command.
    st->commandType = kWriteTable.Lookup(extra1, kNoWrite);
    if (st->commandType == kNoWrite) {
        return RefuseRange(port, "Please Input Write Command. Command = RELAY, DIM, GROUP, PATTER, SCENE, POWER.");
    }
    // The typed digits of the whole address as a decimal number; a digit A-F is refused where
    // the number picks the relay, dimmer, group, pattern or scene (POWER sends no address).
    int32_t number = 0;
    // The address arrives with its typed digits as hexadecimal digits: 255h is read as the number
    // 255, and 1Ah is refused. For POWER the test is skipped and number stays 0, unused.
    if (st->commandType != kWritePower && !drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), number)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    // The frame has one byte for the station, so a larger number would be cut and would address
    // another controller.
    if (station < 0 || station > 255) return drv::RefuseStationNumber(port, station, 255);
    // The fraction is dropped before anything is decided: 0.5 becomes 0 and switches off, and a
    // dimmer value of 100.9 becomes 100 and passes the range check.
    const int64_t level = drv::TruncToInt64(value);
    const uint8_t state = level != 0 ? 0xFF : 0x00;
    uint8_t data[3] = {};
    // Two data bytes suit every command except the wide relay write, which sets 3.
    int32_t length = 2;
    switch (st->commandType) {
        case kWriteRelay:
            if (st->wideRelayMode) {
                if (number > 511) {
                    return RefuseRange(port, "Relay Control Write Address Input Error. Address = 0 ~ 511");
                }
                // High byte first: relay 300 goes as 01 2C, and the highest, 511, as 01 FF.
                data[0] = static_cast<uint8_t>(number >> 8);
                data[1] = static_cast<uint8_t>(number);
                data[2] = state;
                length = 3;
            } else {
                if (number > 255) {
                    return RefuseRange(port, "Relay Control Write Address Input Error. Address = 0 ~ 255");
                }
                data[0] = static_cast<uint8_t>(number);
                data[1] = state;
            }
            break;
        case kWriteDim:
            if (number > 254) return RefuseRange(port, "Dimmer Control Write Address Input Error. Address = 0 ~ 254");
            if (!std::isfinite(value) || level < 0 || level > 100) {  // NaN would have gone as 0
                return RefuseRange(port, "Dimmer Control Write Value Input Error. Dimmer Value = 0 ~ 100");
            }
            // Dimmers count from 1 on the wire, so address 0 goes as 01h. This is why the limit is
            // 254 and not 255: 254 already becomes FFh, and one more would wrap to 0.
            data[0] = static_cast<uint8_t>(number + 1);
            data[1] = static_cast<uint8_t>(level);
            break;
        case kWriteGroup: case kWritePattern: case kWriteScene: {
            static const char* const kTexts[] = {"Group Control Write Address Input Error. Address = 0 ~ 254",
                                                 "Pattern Control Write Address Input Error. Address = 0 ~ 254",
                                                 "Scene Control Write Address Input Error. Address = 0 ~ 254"};
            // The index follows the enumerator order: kWriteScene - kWriteGroup is 2, the scene
            // text.
            if (number > 254) return RefuseRange(port, kTexts[st->commandType - kWriteGroup]);
            data[0] = static_cast<uint8_t>(number + 1);
            data[1] = state;
            break;
        }
        case kWritePower:
            // FFh stands where the other commands put an address; POWER ignores the caller's
            // address altogether.
            data[0] = 0xFF;
            data[1] = state;
            break;
        default:  // VELTO
            if (number > 255) {
                return RefuseRange(port, "Velto Relay Control Write Address Input Error. Address = 0 ~ 255");
            }
            // Unlike dimmers, groups, patterns and scenes, the VELTO number is sent as typed,
            // without adding 1, so 255 is allowed.
            data[0] = static_cast<uint8_t>(number);
            data[1] = state;
            break;
    }
    return Transact(port, *st, station, WriteCommand(st->commandType), data, length);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "JC-2302 Lighting Controller"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    const auto option = drv::OptionText(port);
    if (!option.empty()) {
        CommaBlockString fields(option.c_str());
        int16_t wide = 0;
        fields.GetShort(wide);
        // Only the value 1 turns wide mode on; without an option text the field keeps its default,
        // false.
        st->wideRelayMode = wide == 1;
    }
    return 1;
}

// Works across calls. With no read pending it checks the station, sends the poll and starts
// collecting; with one pending it skips straight to collecting, using the type and command kept in
// PortState.
int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, index);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = st->reply.State();
    if (!port->readPending) {
        if (m->station > 255) return drv::RefuseStationNumber(port, m->station, 255);
        // A type text that is empty or unknown is read as RELAY rather than refused, unlike the
        // write commands.
        st->commandType = kReadTable.Lookup(drv::TypeText(m).c_str(), kRelay);
        st->sentCommand = ReadCommand(st->commandType, st->wideRelayMode);
        // DIM alone sends two data bytes, the other types a single 00h; the length passed to Frame
        // has to match the array chosen.
        static constexpr uint8_t kAll[] = {0x00}, kDimmers[] = {0x01, 0x40};
        const bool dim = st->commandType == kDim;
        const int32_t n = Frame(port->requestFrame, m->station, st->sentCommand, dim ? kDimmers : kAll, dim ? 2 : 1);
        drv::StartRead(port, port->requestFrame, n, reply, kShortest);
        // The same call goes on to take what has already come.
    }
    const int32_t r = drv::CollectReply(port, kReadRule, reply);
    // Until the frame is complete nothing is checked or stored, so the cells keep their earlier
    // values.
    if (r != drv::kFrameComplete) return r;
    // The station is cut to a byte to match the one in the reply; the check at the start of the
    // read has already kept it to 255 at most.
    const int32_t checked = CheckReply(port, *st, reply.area, *reply.count, static_cast<uint8_t>(m->station));
    if (checked != PROTOCOL_OK) return checked;
    StoreReadReply(port, *st, *m, reply.area, *reply.count);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    // A 16-bit value converts to double exactly, so bit and word writes share one path with the
    // same result.
    return WriteTransaction(port, station, address, value, extra1);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    return WriteTransaction(port, station, address, value, extra1);
}

// Refuses in turn a wrong block type, a wrong command word, too little data and a bad station, and
// only then touches the port's state, so a refused call leaves the stored block and command type
// as they were.
int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char* addressHex) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    if (blockType != BLOCK_WRITE_BYTE) {
        return WriteBlockProperTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
    }
    // Ignores case and compares six characters only, so "motion" and a longer text beginning with
    // MOTION are both accepted.
    if (!extra1 || strncasecmp(extra1, "MOTION", 6) != 0) {
        SetProtocolErrorText(port, "Block write command error. Write command = MOTION.");
        return PROTOCOL_DRIVER_ERROR;
    }
    // Both tests come before the copy: a shorter block would leave part of the 64-byte table
    // without data, and a null block cannot be read.
    if (count < kMotionValues || !block) {
        SetProtocolErrorText(port, "Please input 64 writing data for Block Write.");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (station < 0 || station > 255) return drv::RefuseStationNumber(port, station, 255);
    // Limits the copy to the 100 bytes that blockData holds; a count of 300 copies 100. The count
    // is already known to be at least 64 here.
    st->blockCount = count < 100 ? count : 100;
    std::memcpy(st->blockData, block, static_cast<size_t>(st->blockCount));
    st->commandType = kWriteMotion;
    // Exactly 64 bytes are sent, whatever larger count was copied, so the frame's L is always 40h.
    // The address takes no part in the frame.
    return Transact(port, *st, station, WriteCommand(kWriteMotion), st->blockData, kMotionValues);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Destination ID,", "read Command,", "Start Address,", "buf address,",
                                            "read Size(JC-2302 Lighting Controller)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Standard().LastCaptionIndented());
}

// The standard row in the captions' columns, the read size at its column's left edge: only the
// caption is set in 4 units.
void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Standard().LastCellInColumn());
}
