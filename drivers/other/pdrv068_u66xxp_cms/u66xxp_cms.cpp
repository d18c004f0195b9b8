// U-66xxP series CMS units: short ASCII frames '@', station and signal number in two hexadecimal
// digits each, the data, the XOR of every byte before it in two hexadecimal digits, '*' and CR.
// A read asks one signal and stores its values by the method's data type; a write sends one of
// six setting blocks, whose values come from the port's hand-over file "SCAN\comm%03d.ini"
// (read once and deleted), or the control command 53h, and waits for the unit's answer.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/hex_text.h"
#include "drivers/framework/driver.h"
#include "drivers/other/common/first_option.h"
#include "platform/clock.h"

namespace {

constexpr uint8_t kCr = 0x0D, kAck = 0x06;
constexpr int32_t kShortestReply = 9;
constexpr int32_t kEndMinimum = 4;  // a CR ends the reply once at least this many bytes are in
constexpr int kItemCount = 21;
constexpr int kNeededItems = 6;
constexpr uint8_t kControlSignal = 0x53;

struct PortState {
    uint8_t signalNo = 0;
    uint16_t writeDelayMs = 200;
    uint16_t writeItems[kItemCount] = {};
    uint16_t writeItemCount = 0;
};

constexpr drv::FrameRule kReplyRule{.start = drv::StartFilter::Byte('@'), .end = drv::EndRule::Terminator(kCr)};

// Two characters as a byte; a character that is not a hexadecimal digit counts 0.
uint8_t HexByteAt(const uint8_t* rx, int32_t at) { return HexToByte(reinterpret_cast<const char*>(rx + at)); }

uint8_t SignalFromTypeText(const char* text) {
    const size_t n = std::strlen(text);
    if (n == 0) return 1;
    uint32_t v = 0;
    if (n == 1) return drv::ParseHexAnyCase(text, 1, v) ? static_cast<uint8_t>(v) : 1;
    if (!drv::ParseHexAnyCase(text, 2, v)) return 1;
    return (v == 0x51 || v == 0x80) ? static_cast<uint8_t>(v) : 1;
}

// The checks of an answer, in their order; 1 or 2006 with its text.
int32_t CheckReply(LOCAL_PORT_STRUCT* port, const uint8_t* rx, int32_t n, uint8_t station, uint8_t signal) {
    if (n < kShortestReply) {
        SetProtocolErrorText(port, "Received Packet Size is Too Short. Need Size >= %d, Received Size = %d",
                             kShortestReply, n);
        return PROTOCOL_DRIVER_ERROR;
    }
    const uint8_t gotStation = HexByteAt(rx, 1);
    if (gotStation != station) {
        SetProtocolErrorText(port, "Received Station No. Error. Need Station = %02Xh, Received Station = %02Xh",
                             station, gotStation);
        return PROTOCOL_DRIVER_ERROR;
    }
    const uint8_t gotSignal = HexByteAt(rx, 3);
    if (gotSignal != signal) {
        SetProtocolErrorText(port, "Received Signal No. Error. Need = %02Xh, Received = %02Xh", signal, gotSignal);
        return PROTOCOL_DRIVER_ERROR;
    }
    const uint8_t fcs = drv::XorRange(rx, 0, n - 4);
    const uint8_t gotFcs = HexByteAt(rx, n - 4);
    if (fcs != gotFcs) {
        SetProtocolErrorText(port, "Received Frame Check Code(FCS) Error. Need = %02Xh, Received = %02Xh", fcs, gotFcs);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (signal >= 0x10 && signal <= 0x15) {
        const uint8_t code = HexByteAt(rx, 5);
        switch (code) {
            case 0: break;
            case 1: SetProtocolErrorText(port, "Write FCS Code Error. Error Code = 01h"); return PROTOCOL_DRIVER_ERROR;
            case 2: SetProtocolErrorText(port, "Write Range Overflow. Error Code = 02h"); return PROTOCOL_DRIVER_ERROR;
            case 3: SetProtocolErrorText(port, "Write Step OVerflow. Error Code = 03h"); return PROTOCOL_DRIVER_ERROR;
            default:
                SetProtocolErrorText(port, "Unknown Write Code Error. Error Code = %02Xh", code);
                return PROTOCOL_DRIVER_ERROR;
        }
    }
    if (signal == kControlSignal && rx[7] != kAck) {
        SetProtocolErrorText(port, "Control Write Error. Error Code = %02Xh", rx[7]);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

// Where the values of a read answer lie: offset and width (2 or 4 characters) per cell.
struct Field {
    int8_t at;
    int8_t width;
};
constexpr Field kSignal1[] = {{5, 4},  {9, 4},  {13, 4}, {17, 4}, {21, 2}, {23, 2},
                              {25, 4}, {29, 2}, {31, 4}, {35, 2}, {37, 2}};
constexpr Field kSignal51[] = {{5, 4}, {9, 4}};
constexpr Field kSignal80[] = {{5, 4}};

// Stores the answer's values; an answer too short to hold them (with its FCS, '*' and CR) is
// refused before anything is stored.
int32_t StoreValues(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* m, const uint8_t* rx, int32_t n,
                    uint8_t signal) {
    const Field* fields = nullptr;
    int count = 0;
    if (signal == 1) {
        fields = kSignal1;
        count = static_cast<int>(std::size(kSignal1));
    } else if (signal == 0x51) {
        fields = kSignal51;
        count = 2;
    } else if (signal == 0x80) {
        fields = kSignal80;
        count = 1;
    }
    if (count == 0) return PROTOCOL_OK;
    const int32_t need = fields[count - 1].at + fields[count - 1].width + 4;
    if (n < need) {
        SetProtocolErrorText(port, "Received Packet Size is Too Short. Need Size >= %d, Received Size = %d", need, n);
        return PROTOCOL_DRIVER_ERROR;
    }
    for (int i = 0; i < count; ++i) {
        const char* text = reinterpret_cast<const char*>(rx + fields[i].at);
        int64_t v = fields[i].width == 4 ? HexToWord(text) : HexToByte(text);
        // The last two bytes of signal 1 read "--" (or one '-') when the unit has no value.
        if (signal == 1 && i >= 9 && (text[0] == '-' || text[1] == '-')) v = -1;
        PokeValueFromInt64(port, m, m->bufferAddress + i, v);
    }
    return PROTOCOL_OK;
}

std::string ItemFilePanelPath(const LOCAL_PORT_STRUCT* port) {
    return drv::ProjectPanelPathFor(drv::ProjectFolderRule::Registry, "SCAN\\comm%03d.ini", port->portNumber);
}

// The write items from the hand-over file: up to 21 numbers of its first line, the file deleted.
int32_t LoadWriteItems(LOCAL_PORT_STRUCT* port, PortState* st) {
    const std::string panel = ItemFilePanelPath(port);
    const std::string host = drv::HostFilePath(panel);
    std::FILE* f = std::fopen(host.c_str(), "rb");
    if (!f) {
        SetProtocolErrorText(port, "U-66xxP CMS Write Item File Does Not Exist. \nFilename = %s", panel.c_str());
        return PROTOCOL_REPLY_REJECTED;
    }
    char line[260] = {};
    ReadTextLine(f, line, sizeof line);
    std::fclose(f);
    std::remove(host.c_str());  // the values serve one write
    CommaBlockString fields;
    fields.Set(line);
    uint16_t count = 0;
    while (count < kItemCount && line[0] != '\0' && !fields.IsEnd()) {
        int16_t v = 0;
        fields.GetShort(v);
        st->writeItems[count++] = static_cast<uint16_t>(v);
    }
    st->writeItemCount = count;
    if (count < kNeededItems) {
        SetProtocolErrorText(port, "U-66xxP CMS Write Items are < 6. \nFilename = %s", panel.c_str());
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

// The data fields of a write from offset 5 on.
bool WriteData(drv::FrameWriter& f, const uint16_t* it, uint8_t signal, uint16_t extra2, int32_t value) {
    auto low = [&](int k) { f.Hex(it[k] & 0xFF, 2); };
    auto word = [&](int k) { f.Hex(it[k], 4); };
    auto nibble = [&](int k) { f.Hex(it[k] % 16, 1); };
    switch (signal) {
        case 0x10:
            low(0);
            for (int k = 1; k <= 3; ++k) word(k);
            for (int k = 4; k <= 7; ++k) low(k);
            break;
        case 0x11:
            low(0);
            for (int k = 1; k <= 16; ++k) word(k);
            break;
        case 0x12:
            f.Hex(it[0] % 2, 1);
            // Item 1 has two digits; a larger value is refused rather than widening the frame.
            f.Hex(it[1], 2);
            nibble(2);
            for (int k = 3; k <= 6; ++k) low(k);
            nibble(7);
            break;
        case 0x13:
            for (int k = 0; k <= 6; ++k) low(k);
            break;
        case 0x14:
            for (int k = 0; k <= 4; ++k) low(k);
            nibble(5);
            break;
        case 0x15:
            word(0);
            word(1);
            low(2);
            low(3);
            nibble(4);
            nibble(5);
            break;
        default:  // the control command
            f.Hex(extra2 & 0xFF, 2).Hex(value != 0 ? 1 : 0, 1);
            break;
    }
    return f.Ok();
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, int32_t value, uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const uint8_t signal = static_cast<uint8_t>(address & 0xFF);
    const uint8_t unit = static_cast<uint8_t>(station & 0xFF);
    st->signalNo = signal;
    // The address is held whole against the signal list: by its low 8 bits 153h would pass as the
    // control command 53h and 110h as the setting block 10h.
    if (address < 0x10 || (address > 0x15 && address != kControlSignal)) {
        SetProtocolErrorText(port, "U-66xxP CMS Write Address Error. Address = 10, 11, 12, 13, 14, 15, 53");
        return PROTOCOL_REPLY_REJECTED;
    }
    // The write frame carries the station modulo 100, the answer the station's low 8 bits: a unit
    // of 100 or more would be set at another unit's number and its answer refused.
    if (unit > 99) return drv::RefuseStationNumber(port, station, 99);
    if (signal != kControlSignal) {
        if (int32_t r = LoadWriteItems(port, st); r != PROTOCOL_OK) return r;
    }
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte('@').Hex(unit, 2).Hex(signal, 2);
    if (!WriteData(f, st->writeItems, signal, extra2, value)) {
        SetProtocolErrorText(port, "U-66xxP CMS Write Item 1 = %u Does Not Fit Two Hexadecimal Digits.",
                             static_cast<unsigned>(st->writeItems[1]));
        return PROTOCOL_REPLY_REJECTED;
    }
    f.Xor8Hex().RawByte('*').RawByte(kCr);
    const drv::ReplyState reply = drv::PortReply(port);
    int32_t r = drv::Exchange(port, port->requestFrame, f.Length(), kReplyRule, reply,
                              {.clearInputFirst = true, .minLength = kEndMinimum, .pollMs = 1});
    if (r != drv::kFrameComplete) return r;
    r = CheckReply(port, reply.area, *reply.count, unit, signal);
    plat::SleepMs(st->writeDelayMs);
    return r;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "U-66xxP Series CMS"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    drv::ProjectFolder(drv::ProjectFolderRule::Registry);
    if (int16_t delay = 0; other::FirstOptionShort(port, delay)) st->writeDelayMs = static_cast<uint16_t>(delay);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    const uint8_t unit = static_cast<uint8_t>(m->station & 0xFF);
    if (!port->readPending) {
        st->signalNo = SignalFromTypeText(drv::TypeText(m).c_str());
        drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
        f.RawByte('@').Hex(unit, 2).Hex(st->signalNo, 2).Xor8Hex().RawByte('*').RawByte(kCr);
        return drv::StartRead(port, port->requestFrame, f.Length(), reply, kEndMinimum, true);
    }
    const int32_t r = drv::CollectReply(port, kReplyRule, reply);
    if (r != drv::kFrameComplete) return r;
    const int32_t check = CheckReply(port, reply.area, *reply.count, unit, st->signalNo);
    if (check != PROTOCOL_OK) return check;
    return StoreValues(port, m, reply.area, *reply.count, st->signalNo);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char*,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, value, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char*,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, drv::WrapToU16(value), extra2);
}

namespace {
const drv::ColumnLayout kColumns = drv::ColumnLayout::Widths(15, 15, 12, 14, 50);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"station,", "Command,", "read address,", "buf address,",
                                            "read size(U-66xxP Series CMS)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, kColumns);
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, kColumns);
}
