// VeltoOn dimming module: switch units addressed by a switch ID (1-64, the station's low byte) and
// a channel (1-3, its high byte), with PIR sensors, group switches, illuminance sensors, a lock
// and dimming outputs. Reads fetch status, PIR, illuminance and group-switch tables; writes set
// dimming, groups, PIR, lock, illuminance and channels, and three of them send tables from the
// project's side files.
//
// Frame: 7Eh, length (the bytes from the command code to the last data byte), command code,
// switch ID, channel (a LOCK write has none), data, XOR of the length through the last data
// byte, 7Fh. A data reply carries the code + 80h where the request had the code; an ACK reply
// carries 06h (15h for NACK), then the code + 80h and the switch ID.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kStart = 0x7E, kEnd = 0x7F, kAck = 0x06, kNack = 0x15;
constexpr int32_t kShortest = 7;
constexpr int kInitValues = 9, kGroupSwitchValues = 32, kPirIdValues = 34;

enum Code : uint8_t {
    kStatus = 0x11, kInit = 0x12, kDimm = 0x13, kPir = 0x21, kPirWrite = 0x22, kPirId = 0x23, kPirIdWrite = 0x24,
    kIllu = 0x31, kGroupSwitchWrite = 0x33, kGroupSwitch = 0x34, kGroup = 0x41, kPirAutoWrite = 0x43,
    kPirAuto = 0x44, kLockWrite = 0x45, kLock = 0x46, kIlluAutoWrite = 0x47, kIlluAuto = 0x48, kChannel = 0x70,
    kChannelWrite = 0x71, kClear = 0x72,
};

struct PortState {
    uint8_t command = 0;
    uint8_t switchId = 0;
    uint8_t channel = 1;
    uint8_t statusMode = 0;
    int32_t fileValueCount = 0;
    uint16_t initLedValues[kInitValues] = {};
    uint16_t groupSwitchValues[kGroupSwitchValues] = {};
    uint16_t pirIdValues[kPirIdValues] = {};
};

// In this order: the first keyword that begins the text wins; anything else reads as STS.
constexpr drv::Keyword kReadTypes[] = {{"STS", kStatus},     {"PIRID", kPirId}, {"PIR_A", kPirAuto},
                                       {"LOCK", kLock},       {"ILLU_A", kIlluAuto}, {"ILLU", kIllu},
                                       {"G_SW", kGroupSwitch}, {"PIR", kPir},     {"CH", kChannel}};
constexpr drv::KeywordTable kReadTable(kReadTypes, drv::KeywordCase::IgnoreCase);

constexpr int32_t kPirOne = 0x122;  // "PIR.1": the PIR write with its flag byte 01h
constexpr drv::Keyword kWriteCommands[] = {
    {"INIT", kInit},         {"DIMM", kDimm},          {"GROUP", kGroup},         {"PIR_A", kPirAutoWrite},
    {"LOCK", kLockWrite},    {"ILLU", kIlluAutoWrite}, {"G_SW", kGroupSwitchWrite}, {"PIRID", kPirIdWrite},
    {"PIR.1", kPirOne},      {"PIR", kPirWrite},       {"CH", kChannelWrite},     {"CLEAR", kClear}};
constexpr drv::KeywordTable kWriteTable(kWriteCommands, drv::KeywordCase::IgnoreCase);

// The channel byte on the wire: the station's high byte when it is 1-3, else 1.
uint8_t WireChannel(int32_t station) {
    const int32_t high = station >> 8 & 0xFF;
    return high >= 1 && high <= 3 ? static_cast<uint8_t>(high) : 1;
}

// 7Eh, length, the body (code to last data byte), XOR check, 7Fh; answers the frame's length.
int32_t WrapFrame(uint8_t* f, const uint8_t* body, int32_t bodyLength) {
    f[0] = kStart;
    f[1] = static_cast<uint8_t>(bodyLength);
    std::memcpy(f + 2, body, bodyLength);
    f[2 + bodyLength] = drv::XorRange(f, 1, 2 + bodyLength);
    f[3 + bodyLength] = kEnd;
    return bodyLength + 4;
}

// A frame ends at the first 7Fh at or past the length its length byte announces (7 bytes at
// least). A 7Fh that is a data or check byte inside that length does not end it: the device
// sends 7Fh there whenever the data or their XOR happen to be 7Fh.
int32_t AnnouncedLength(const uint8_t* a) { return a[1] + 4 > kShortest ? a[1] + 4 : kShortest; }
int32_t FrameEnd(const uint8_t* a, int32_t count, void*) {
    return count >= AnnouncedLength(a) && a[count - 1] == kEnd ? count : -1;
}

constexpr drv::FrameRule kRule{.start = drv::StartFilter::Byte(kStart),
                               .end = drv::EndRule::LengthFrom(kShortest, FrameEnd)};

// The checks of a complete frame in their order: kFrameComplete when it answers the exchange,
// kDropFrame when it belongs to another, 2007 with its text when it is refused.
int32_t CheckReply(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* rx, int32_t n) {
    if (n < kShortest) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Need Size >= 7, Received Size = %d", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint8_t bcc = drv::XorRange(rx, 1, n - 2);
    if (bcc != rx[n - 2]) {
        SetProtocolErrorText(port, "Received CRC code Error. Need crc = %1d, Received crc = %1d", bcc, rx[n - 2]);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (rx[2] == kNack) {
        SetProtocolErrorText(port, "Received NACK Command received. Need NACK Code = 15h");
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint8_t answered = static_cast<uint8_t>(st.command + 0x80);
    if (rx[2] == kAck) {
        if (rx[3] != answered) return drv::kDropFrame;
        if (st.command == kLockWrite) return drv::kFrameComplete;
        if (rx[4] != st.switchId) return drv::kDropFrame;
        // Byte 5, where the frame has one of its own, echoes the switch ID or the channel.
        if (n > 7 && rx[5] != st.switchId && rx[5] != st.channel) return drv::kDropFrame;
        return drv::kFrameComplete;
    }
    if (rx[2] != answered) return drv::kDropFrame;
    if (st.command == kLock) return drv::kFrameComplete;
    if (rx[3] != st.switchId || rx[4] != st.channel) return drv::kDropFrame;
    if (st.command == kStatus && rx[5] != st.statusMode) return drv::kDropFrame;
    return drv::kFrameComplete;
}

void StoreReply(LOCAL_PORT_STRUCT* port, const PortState& st, const SCAN_METHOD_STRUCT& m, const uint8_t* rx,
                int32_t n) {
    if (n < 8) return;
    int32_t cell = m.bufferAddress;
    auto put = [&](double v) { PokeWordDwordFloatDoubleFromDouble(port, cell++, v); };
    const int32_t last = n - 3;  // the last data byte
    switch (st.command) {
        case kStatus:
            for (int32_t i = 6, k = 0; i <= last; ++i, ++k) {
                // Modes 0 and 1: the second and third byte of every ten form one value.
                if (st.statusMode <= 1 && k % 10 == 1) {
                    if (i + 1 > last) break;
                    put(rx[i] << 8 | rx[i + 1]);
                    ++i;
                    ++k;
                } else {
                    put(rx[i]);
                }
            }
            break;
        case kPir:
        case kIllu:
            for (int32_t i = 8; i <= last; ++i) put(rx[i]);
            break;
        case kPirId:
            for (int32_t i = 8; i <= last && i < 10; ++i) put(rx[i]);
            for (int32_t i = 10; i + 1 <= last; i += 2) put(rx[i] << 8 | rx[i + 1]);
            break;
        case kGroupSwitch:
            for (int32_t i = 7; i + 1 <= last; i += 2) put(rx[i] << 8 | rx[i + 1]);
            break;
        default:
            for (int32_t i = 5; i <= last; ++i) put(rx[i]);
            break;
    }
}

struct SideFile {
    const char* format;
    const char* missingText;
    uint16_t* values;
    int capacity;
};

// One line of decimal numbers separated by commas, at most `capacity` of them; the table is
// zeroed first.
int32_t LoadSideFile(LOCAL_PORT_STRUCT* port, PortState& st, const SideFile& file, int32_t number) {
    std::memset(file.values, 0, sizeof(uint16_t) * file.capacity);
    st.fileValueCount = 0;
    const std::string panel = drv::ProjectPanelPathFor(drv::ProjectFolderRule::RegistryProbedTwoLevel, file.format,
                                                       number);
    std::FILE* f = std::fopen(drv::HostFilePath(panel).c_str(), "rb");
    char line[300] = {};
    const bool read = f && ReadTextLine(f, line, sizeof line) == 1;
    if (f) std::fclose(f);
    if (!read) {
        SetProtocolErrorText(port, file.missingText, panel.c_str());
        return PROTOCOL_REPLY_REJECTED;
    }
    CommaBlockString fields(line);
    while (st.fileValueCount < file.capacity && !fields.IsEnd()) {
        uint16_t v = 0;
        fields.GetUShort(v);
        file.values[st.fileValueCount++] = v;
    }
    return PROTOCOL_OK;
}

int32_t Refuse(LOCAL_PORT_STRUCT* port, const char* text) {
    SetProtocolErrorMessage(port, text);
    return PROTOCOL_REPLY_REJECTED;
}

// The range checks of a write, in their order; 1 when it may go. The value ranges hold for the
// value as written (its fraction dropped): its low 16 bits would pass DIMM 65537 as 1 or LOCK
// -65531 as 5. A value that is no finite number is in no range, and is no file number or byte of
// the other writes either (NaN would go as 0): only CLEAR does not use it.
int32_t CheckWrite(LOCAL_PORT_STRUCT* port, int32_t command, int32_t station, int32_t address, double v) {
    const int64_t value = std::isfinite(v) ? drv::TruncToInt64(v) : -1;
    if ((station & 0xFF) >= 65) return Refuse(port, "Writing 'Station' parameter setting range Error. Station = 1 ~ 64.");
    if ((station >> 8 & 0xFF) >= 4) {
        return Refuse(port, "Writing 'SW channel' parameter setting range Error. station high byte = 1 ~ 3.");
    }
    if ((command == kDimm || command == kGroup) && (value < 0 || value > 100)) {
        return Refuse(port, "Writing 'Dimming value' input range Error. Output value = 0 ~ 100.");
    }
    if (command == kGroupSwitchWrite && (address == 0 || address > 10)) {
        return Refuse(port, "Writing 'group switch ID' input range Error. Address value = 1 ~ 10.");
    }
    if ((command == kPirAutoWrite || command == kIlluAutoWrite) && (value < 0 || value > 1)) {
        return Refuse(port, "Writing 'PIR Auto/Manual' input range Error. Output value = 0 or 1.");
    }
    if (command == kLockWrite && (value < 0 || value > 7)) {
        return Refuse(port, "Writing 'PIR Auto/Manual' input range Error. Output value = 0 ~ 7.");
    }
    if (command != kClear && !std::isfinite(v)) return drv::RefuseNonFiniteValue(port, v);
    return PROTOCOL_OK;
}

// The write frame's body from the command code on.
int32_t BuildWriteBody(const PortState& st, int32_t keyword, uint8_t address, uint16_t extra2, uint16_t value,
                       uint8_t* b) {
    int32_t n = 0;
    auto put = [&](uint32_t v) { b[n++] = static_cast<uint8_t>(v); };
    auto putWord = [&](uint16_t v) {
        put(v >> 8);
        put(v);
    };
    put(st.command);
    put(st.switchId);
    if (st.command != kLockWrite) put(st.channel);
    switch (st.command) {
        case kInit:
            put(address);
            putWord(st.initLedValues[0]);
            for (int i = 1; i < kInitValues; ++i) put(st.initLedValues[i]);
            break;
        case kDimm:
            put(address);
            putWord(extra2);
            put(value);
            put(0);
            break;
        case kGroup: put(address); put(value); break;
        case kLockWrite:
            put(value & 1);
            put(value >> 1 & 1);
            put(value >> 2 & 1);
            put(0);
            break;
        case kGroupSwitchWrite:
            put(address);
            put(0x20);
            for (uint16_t v : st.groupSwitchValues) putWord(v);
            break;
        case kPirIdWrite:
            put(st.pirIdValues[0]);
            put(address);
            putWord(extra2);
            put(st.pirIdValues[1]);
            put(0x20);
            for (int i = 2; i < kPirIdValues; ++i) putWord(st.pirIdValues[i]);
            break;
        case kPirWrite:
            put(address);
            putWord(extra2);
            put(keyword == kPirOne ? 1 : 0);
            put(value);
            put(0);
            put(0);
            break;
        case kClear: break;
        default: put(value); break;  // PIR_A, ILLU, CH
    }
    return n;
}

// The writes whose frame carries the address (INIT its low byte).
bool SendsAddress(int32_t command) {
    switch (command) {
        case kInit:
        case kDimm:
        case kGroup:
        case kGroupSwitchWrite:
        case kPirIdWrite:
        case kPirWrite: return true;
        default: return false;
    }
}

// The address arrives as the operator's digits read in hexadecimal ("%04X" of it read back as a
// decimal number gives what was typed). Where it goes into the frame, a digit A-F is refused
// rather than cut at the letter; the other writes do not use it.
int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, uint32_t typedAddress, const char* extra1,
                         double v, uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const int32_t keyword = kWriteTable.Lookup(extra1, -1);
    if (keyword < 0) return Refuse(port, "Please Input Write Command(Extra1). Command = INIT, DIMM, GROUP, PIR, LOCK.");
    int32_t address = 0;
    if (SendsAddress(keyword & 0xFF) && !drv::HexDigitsAsDecimal(typedAddress, address)) {
        return drv::RefuseTypedWriteAddress(port, typedAddress);
    }
    const uint16_t value = drv::WrapToU16(v);
    // The switch ID and the channel are the station's two bytes: a station past them would be cut
    // onto another switch (10105h to switch 5 on channel 1).
    if (station < 0 || station > 0xFFFF) return drv::RefuseStationNumber(port, station, 0xFFFF);
    int32_t r = CheckWrite(port, keyword & 0xFF, station, address, v);
    if (r != PROTOCOL_OK) return r;
    st->command = static_cast<uint8_t>(keyword & 0xFF);
    st->switchId = static_cast<uint8_t>(station);
    st->channel = WireChannel(station);
    // The side files are numbered by the value, which is not sent itself.
    const int32_t fileNumber = value % 1000;
    if (st->command == kInit) {
        r = LoadSideFile(port, *st,
                         {"SCAN\\INIT_LED_%03d.ini", "Please Input Write Init LED data to file. \nfilename = %s.",
                          st->initLedValues, kInitValues},
                         fileNumber);
    } else if (st->command == kGroupSwitchWrite) {
        r = LoadSideFile(port, *st,
                         {"SCAN\\GROUP_SWITCH_%03d.ini", "Please Input Write Group Switch data to file. \nfilename = %s.",
                          st->groupSwitchValues, kGroupSwitchValues},
                         fileNumber);
    } else if (st->command == kPirIdWrite) {
        r = LoadSideFile(port, *st,
                         {"SCAN\\PIR_ID_%03d.ini", "Please Input Write Pir Lighting ID data to file. \nfilename = %s.",
                          st->pirIdValues, kPirIdValues},
                         fileNumber);
    }
    if (r != PROTOCOL_OK) return r;
    // The address travels in one byte: address 300 would reach 44.
    if (SendsAddress(st->command) && address > 0xFF) return drv::RefuseTooLong(port, "Address", address, 0xFF);
    uint8_t body[96];
    const int32_t length = WrapFrame(port->requestFrame, body,
                                     BuildWriteBody(*st, keyword, static_cast<uint8_t>(address), extra2, value, body));
    // The write's own timer is not restarted by a frame of another exchange.
    r = drv::ExchangeUntil(port, port->requestFrame, length, kRule, drv::PortReply(port),
                           {.clearInputFirst = true, .minLength = kShortest},
                           drv::AfterDroppedFrame::KeepDeadline,
                           [&](const uint8_t* rx, int32_t n) { return CheckReply(port, *st, rx, n); });
    return r == drv::kFrameComplete ? PROTOCOL_OK : r;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "VeltoOn Dimming Module"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    if (!NewDriverState<PortState>(port)) return 0;
    drv::ProjectFolder(drv::ProjectFolderRule::RegistryProbedTwoLevel);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, index);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        st->command = static_cast<uint8_t>(kReadTable.Lookup(drv::TypeText(m).c_str(), kStatus));
        st->switchId = static_cast<uint8_t>(m->station);
        st->channel = WireChannel(m->station);
        uint8_t body[8] = {st->command, st->switchId, st->channel};
        int32_t n = 3;
        const int32_t start = m->startAddress;
        switch (st->command) {
            case kStatus:
                st->statusMode = static_cast<uint8_t>(start >= 1 && start <= 3 ? start : 0);
                body[n++] = st->statusMode;
                break;
            case kPirId:
            case kIllu:
            case kPir:
                body[n++] = static_cast<uint8_t>(start);
                body[n++] = static_cast<uint8_t>(m->readSize >> 8);
                body[n++] = static_cast<uint8_t>(m->readSize);
                break;
            case kGroupSwitch: body[n++] = static_cast<uint8_t>(start >= 1 && start <= 10 ? start : 1); break;
            default: break;
        }
        const int32_t length = WrapFrame(port->requestFrame, body, n);
        return drv::StartRead(port, port->requestFrame, length, reply, kShortest, true);
    }
    // A frame of another exchange is dropped and the response timer starts again.
    const int32_t r = drv::CollectReplyUntil(port, kRule, reply, kShortest,
                                             drv::AfterDroppedFrame::RestartTimer,
                                             [&](const uint8_t* rx, int32_t n) { return CheckReply(port, *st, rx, n); });
    if (r != drv::kFrameComplete) return r;
    StoreReply(port, *st, *m, reply.area, *reply.count);
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, station, static_cast<uint32_t>(address), extra1 ? extra1 : "", value, extra2);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, station, static_cast<uint32_t>(address), extra1 ? extra1 : "", value ? 1.0 : 0.0,
                            extra2);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"SW ID/CH,", "Command,", "Index/Ch.,", "Buf address,",
                                            "ID No.(VeltoOn Dimming Module)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Standard());
}

// The standard row in the captions' own columns: the read size under its caption, not indented.
void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Standard().LastCellInColumn());
}
