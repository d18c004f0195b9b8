// SNCU-2A light controller: up to 64 light control units (LCU 0 to 63), each with 192 relays in
// 30 groups, 16 pattern switches, group schedules and a clock. Reads poll an LCU's status (or
// the LSTS and PSTS tables); writes switch relays and groups, download group and pattern tables
// from the port's download file, set schedules, the clock and the controller's run state.
//
// Frames: STX, command, LCU character, data characters, check, ETX. A number travels as one
// character, 30h plus the number; the check is the XOR of STX through the last data byte with
// bit 7 set. ACK-answered commands may see a blank in place of the LCU character.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "drivers/framework/driver.h"
#include "platform/clock.h"

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03, kAck = 0x06, kNak = 0x15;
constexpr uint8_t kInvalid = 0xFF;
constexpr int32_t kShortestReply = 4;
constexpr int kDownloadValues = 192;

enum Code : uint8_t {
    kScan = 0x80, kStop = 0x81, kStatus = 0x82, kRelay = 0x83, kGroup = 0x84, kAllGroup = 0x86,
    kLcuStatus = 0x8A, kGroupDownload = 0x90, kPatternSwitch = 0x92, kGroupPatternSwitch = 0x93,
    kGroupSchedule = 0x94, kTime = 0x95, kClear = 0x96, kTimeSet = 0x99, kPatternStatus = 0x9B,
};

struct PortState {
    uint8_t commandCode = 0;
    uint8_t downloadData[kDownloadValues] = {};
    int32_t downloadCount = 0;
};

constexpr drv::Keyword kReadTypes[] = {{"LSTS", kLcuStatus}, {"PSTS", kPatternStatus}};
constexpr drv::KeywordTable kReadTable(kReadTypes, drv::KeywordCase::IgnoreCase);

// In this order: the first keyword that begins the text wins (GROUP2 is GROUP).
constexpr drv::Keyword kWriteCommands[] = {
    {"SCAN", kScan},   {"STOP", kStop},          {"RELAY", kRelay},          {"GROUP", kGroup},
    {"A_GROUP", kAllGroup}, {"GDN", kGroupDownload}, {"PSW", kPatternSwitch}, {"GPSW", kGroupPatternSwitch},
    {"GSCH", kGroupSchedule}, {"TIME", kTime},   {"CLEAR", kClear},          {"T_SET", kTimeSet},
};
constexpr drv::KeywordTable kWriteTable(kWriteCommands, drv::KeywordCase::IgnoreCase);

bool AnsweredByAck(uint8_t code) {
    switch (code) {
        case kScan: case kStop: case kGroupDownload: case kPatternSwitch: case kGroupPatternSwitch:
        case kGroupSchedule: case kTime: case kClear: case kTimeSet: return true;
        default: return false;
    }
}

uint8_t ExpectedReplyCode(uint8_t code) {
    return (code == kRelay || code == kGroup) ? static_cast<uint8_t>(kStatus) : code;
}

uint8_t BccXorBit7(const uint8_t* data, int32_t length) {
    return static_cast<uint8_t>(drv::XorBytes(data, length) | 0x80);
}

uint8_t Digit(uint32_t value) { return static_cast<uint8_t>(0x30 + value); }

// A reply runs from STX to the first ETX at or after its fourth byte.
constexpr drv::FrameRule kReadRule{.start = drv::StartFilter::Byte(kStx), .end = drv::EndRule::Terminator(kEtx)};
constexpr drv::FrameRule kWriteRule{.start = drv::StartFilter::Byte(kStx),
                                    .end = drv::EndRule::Terminator(kEtx),
                                    .limitBeforeTimeout = true};

// The checks of a complete reply in their order; 1 when it passes.
int32_t CheckLcuReply(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* rx, int32_t n, uint8_t station) {
    const uint8_t code = st.commandCode;
    const bool ack = AnsweredByAck(code);
    if (code != kLcuStatus) {
        const bool blankAccepted = ack && rx[2] == 0x20;
        if (rx[2] != 0x30 + station && !blankAccepted) {
            SetProtocolErrorText(port, "Received LCU Address Error. Need Address = %02d, Received Address = %02d",
                                 station, static_cast<uint8_t>(rx[2] - 0x30));
            return PROTOCOL_DRIVER_ERROR;
        }
    }
    const uint8_t bcc = BccXorBit7(rx, n - 2);
    if (rx[n - 2] != bcc) {
        SetProtocolErrorText(port, "Received BCC Data Error. Need BCC = %02X, Received BCC = %02X", bcc, rx[n - 2]);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (ack) {
        if (rx[1] != kAck) {
            SetProtocolErrorText(port, "Write Command Error. LCU Returned NAK or Error Code.(Code = %02Xh)", rx[1]);
            return PROTOCOL_DRIVER_ERROR;
        }
        return PROTOCOL_OK;
    }
    const uint8_t expected = ExpectedReplyCode(code);
    if (rx[1] == expected) return PROTOCOL_OK;
    if (rx[1] == kNak) {
        SetProtocolErrorText(port, "Write Command Error. LCU Returned NAK Code.(Code = 15h)");
    } else {
        SetProtocolErrorText(port, "Write Command Error. Need Command = %02Xh, Received Command = %02Xh", expected,
                             rx[1]);
    }
    return PROTOCOL_DRIVER_ERROR;
}

// Characters of 4-bit values (30h to 3Fh; anything else counts 0) laid end to end, least
// significant bit first, into 10-bit words, each stored as it completes and a last partial one
// too. Answers the cell after the next one, so one cell stays free between groups.
int32_t UnpackDigitsToWords(LOCAL_PORT_STRUCT* port, int32_t cell, const uint8_t* chars, int32_t count) {
    uint32_t word = 0;
    int bits = 0;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t v = (chars[i] >= 0x30 && chars[i] <= 0x3F) ? chars[i] - 0x30u : 0u;
        word |= v << bits;
        bits += 4;
        if (bits >= 10) {
            PokeWordDwordFloatFromDouble(port, cell++, word & 0x3FF);
            word >>= 10;
            bits -= 10;
        }
    }
    if (bits > 0) PokeWordDwordFloatFromDouble(port, cell++, word);
    return cell + 1;
}

void StoreBytes(LOCAL_PORT_STRUCT* port, int32_t cell, const uint8_t* from, const uint8_t* end) {
    for (; from < end; ++from) PokeWordDwordFloatFromDouble(port, cell++, *from);
}

void StoreReadReply(LOCAL_PORT_STRUCT* port, const PortState& st, const SCAN_METHOD_STRUCT& m, const uint8_t* rx,
                    int32_t n) {
    const int32_t base = m.bufferAddress;
    if (st.commandCode == kLcuStatus) return StoreBytes(port, base, rx + 2, rx + n - 2);
    if (st.commandCode == kPatternStatus) return StoreBytes(port, base, rx + 3, rx + n - 2);
    // Status: 48 relay digits (relay 10k + j in bit j of word k), 8 group digits, then the rest.
    if (n < 53) return;
    int32_t next = UnpackDigitsToWords(port, base, rx + 3, 48);
    if (n < 61) return;
    next = UnpackDigitsToWords(port, next, rx + 51, 8);
    if (n < 63) return;
    UnpackDigitsToWords(port, next, rx + 59, n - 61);
}

// The first line of "%s\SCAN\comm%03d.ini": up to 192 comma-separated numbers, each kept in its
// low 8 bits. The file is consumed: it is deleted once read.
int32_t LoadDownloadData(LOCAL_PORT_STRUCT* port, PortState& st) {
    const std::string panel = drv::ProjectPanelPathFor(drv::ProjectFolderRule::RegistryProbedThreeLevel,
                                                       "SCAN\\comm%03d.ini", port->portNumber);
    const std::string host = drv::HostFilePath(panel);
    std::FILE* f = std::fopen(host.c_str(), "rb");
    if (!f) {
        SetProtocolErrorText(port, "SNCU-2A Download Data File Does Not Exist. \nFilename = %s", panel.c_str());
        return PROTOCOL_DRIVER_ERROR;
    }
    char line[576] = {};
    const bool read = ReadTextLine(f, line, sizeof line) == 1;
    std::fclose(f);
    unlink(host.c_str());
    st.downloadCount = 0;
    std::memset(st.downloadData, 0, sizeof st.downloadData);
    if (!read || line[0] == '\0') {
        SetProtocolErrorText(port, "SNCU-2A Download Data is Empty. \nFilename = %s", panel.c_str());
        return PROTOCOL_REPLY_REJECTED;
    }
    CommaBlockString fields(line);
    while (st.downloadCount < kDownloadValues && !fields.IsEnd()) {
        int8_t v = 0;
        fields.GetChar(v);
        st.downloadData[st.downloadCount++] = static_cast<uint8_t>(v);
    }
    return PROTOCOL_OK;
}

// "GSCH.5": the field after the keyword, 8 bits; none gives 0.
uint8_t ScheduleIndexFromText(const char* text) {
    CommaBlockString fields(text);
    fields.SetSeparator('.');
    char keyword[40];
    fields.GetToken(keyword, sizeof keyword);
    uint8_t index = 0;
    fields.GetByte(index);
    return index;
}

// Highest relay, group or pattern number + 1 of a command; 0 where the station is not checked,
// 1 where only the station is.
uint32_t NumberLimit(uint8_t code) {
    switch (code) {
        case kScan: case kStop: return 0;
        case kRelay: return 192;
        case kGroup: case kAllGroup: case kGroupDownload: case kGroupSchedule: return 30;
        case kPatternSwitch: case kGroupPatternSwitch: return 16;
        default: return 1;
    }
}

// Builds the frame of a write into port->requestFrame; answers its length or -result.
int32_t BuildWriteFrame(LOCAL_PORT_STRUCT* port, PortState& st, uint16_t station, uint32_t number, const char* extra1,
                        uint16_t value, uint16_t extra2) {
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(kStx).RawByte(st.commandCode);
    if (st.commandCode == kScan || st.commandCode == kStop) return f.Length();
    const uint8_t lcu = Digit(station);
    const uint8_t on = value != 0 ? '1' : '0';
    switch (st.commandCode) {
        case kRelay: case kGroup: f.RawByte(lcu).RawByte(Digit(number)).RawByte(on); break;
        case kAllGroup: f.RawByte(lcu).RawByte(Digit(number)).RawByte(value != 0 ? '?' : '0'); break;
        case kGroupDownload:
            f.RawByte(lcu).RawByte(Digit(number));
            for (int j = 0; j < 48; ++j) {
                const uint8_t* d = st.downloadData + 4 * j;
                f.RawByte(Digit((d[0] ? 1 : 0) + (d[1] ? 2 : 0) + (d[2] ? 4 : 0) + (d[3] ? 8 : 0)));
            }
            break;
        case kPatternSwitch: case kGroupPatternSwitch: {
            const uint8_t highest = st.commandCode == kPatternSwitch ? 192 : 30;
            f.RawByte(lcu).RawByte(Digit(number));
            for (int j = 0; j < 8; ++j) f.RawByte(st.downloadData[j] > highest ? 0x20 : Digit(st.downloadData[j]));
            break;
        }
        case kGroupSchedule:
            f.RawByte(lcu).RawByte(Digit(number));
            f.RawByte(Digit(static_cast<uint8_t>(extra2 / 100) % 24)).RawByte(Digit((extra2 % 100) % 60));
            f.RawByte(on).RawByte(Digit(ScheduleIndexFromText(extra1) % 18));
            break;
        case kTime: {
            const plat::LocalTime t = plat::GetLocalTime();
            f.RawByte(lcu).RawByte(Digit(t.second)).RawByte(Digit(t.minute)).RawByte(Digit(t.hour));
            f.RawByte(Digit(t.day)).RawByte(Digit(t.month)).RawByte(Digit(t.year - 2000)).RawByte(Digit(t.dayOfWeek));
            break;
        }
        case kClear: f.RawByte(lcu).RawByte(static_cast<uint8_t>(value + 0x90)); break;
        default: f.RawByte(lcu); break;  // T_SET
    }
    return f.Length();
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* extra1,
                         double v, uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const uint8_t code = static_cast<uint8_t>(kWriteTable.Lookup(extra1, kInvalid));
    st->commandCode = code;
    if (code == kInvalid) {
        SetProtocolErrorText(port, "Write Command Input Error. \nCommand = SCAN, STOP, RELAY, GROUP, A_GROUP, GDN, "
                                   "PSW, GPSW, GSCH, TIME, CLEAR");
        return PROTOCOL_DRIVER_ERROR;
    }
    const uint32_t limit = NumberLimit(code);
    int32_t number = 0;
    if (limit > 1 && !drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), number)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    // The whole station: cut to 16 bits first, 65537 would pass as LCU 1.
    if (limit > 0 && (station < 0 || station >= 64)) {
        SetProtocolErrorText(port, "SNCU-2A Protocol LCU Address Input Error. LCU Address = 0 ~ 63.");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (limit > 1 && static_cast<uint32_t>(number) >= limit) {
        SetProtocolErrorText(port, "SNCU-2A Protocol LCU Relay or Group No Input Error. Relay or Group No = 0 ~ %u.",
                             limit - 1);
        return PROTOCOL_DRIVER_ERROR;
    }
    // CLEAR sends the value as a number; the switches take it as on or off. NaN or an infinity
    // has no number.
    if (code == kClear && !std::isfinite(v)) return drv::RefuseNonFiniteValue(port, v);
    const uint16_t value = drv::WrapToU16(v);
    if (code == kGroupDownload || code == kPatternSwitch || code == kGroupPatternSwitch) {
        if (int32_t r = LoadDownloadData(port, *st); r != PROTOCOL_OK) return r;
    }
    const int32_t body = BuildWriteFrame(port, *st, static_cast<uint16_t>(station), static_cast<uint32_t>(number),
                                         extra1, value, extra2);
    const uint8_t bcc = BccXorBit7(port->requestFrame, body);
    port->requestFrame[body] = bcc;
    port->requestFrame[body + 1] = kEtx;
    const int32_t length = body + 2;

    const drv::ReplyState reply = drv::PortReply(port);
    if (code == kAllGroup) {
        // The controller does not answer an all-group switch.
        drv::SendFrame(port, port->requestFrame, length, true);
        plat::SleepMs(500);
        return PROTOCOL_OK;
    }
    const int32_t r = drv::Exchange(port, port->requestFrame, length, kWriteRule, reply,
                                    {.clearInputFirst = true, .minLength = kShortestReply});
    if (r != drv::kFrameComplete) return r;
    return CheckLcuReply(port, *st, reply.area, *reply.count, static_cast<uint8_t>(station));
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "SNCU-2A Light Controller"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    if (!NewDriverState<PortState>(port)) return 0;
    drv::ProjectFolder(drv::ProjectFolderRule::RegistryProbedThreeLevel);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, index);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    // The request carries the station modulo 64 and the reply is checked against its low 8 bits:
    // past 255 the reply of another LCU would pass (262 asks LCU 6 and takes its answer).
    if (!port->readPending && m->station > 0xFF) return drv::RefuseStationNumber(port, m->station, 0xFF);
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::ReadStep(port, kReadRule, reply, {.frame = port->requestFrame, .minLength = kShortestReply,
                                                               .clearInputFirst = true},
                                    [&](uint8_t* frame, int32_t) {
                                        st->commandCode =
                                            static_cast<uint8_t>(kReadTable.Lookup(drv::TypeText(m).c_str(), kStatus));
                                        frame[0] = kStx;
                                        frame[1] = st->commandCode;
                                        frame[2] = Digit(m->station % 64);
                                        frame[3] = BccXorBit7(frame, 3);
                                        frame[4] = kEtx;
                                        return 5;
                                    });
    if (r != drv::kFrameComplete) return r;
    const int32_t checked = CheckLcuReply(port, *st, reply.area, *reply.count, static_cast<uint8_t>(m->station));
    if (checked != PROTOCOL_OK) return checked;
    StoreReadReply(port, *st, *m, reply.area, *reply.count);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, extra1, value, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, extra1, value, extra2);
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char* addressHex) {
    return WriteBlockArrayTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}

namespace {
const drv::ColumnLayout kColumns = drv::ColumnLayout::Widths(15, 15, 12, 14, 50);
}  // namespace

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"LCU Address,", "Command,", "start address,", "buf address,",
                                            "read size(SNCU-2A Light Controller)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, kColumns);
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, kColumns);
}
