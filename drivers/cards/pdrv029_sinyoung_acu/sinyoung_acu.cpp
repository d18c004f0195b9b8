// Sin Young access control units, up to 64 stations on one line (common/unit_link.h frames).
// Reads poll the units in turn, one enabled read method per poll interval (the option text, in
// milliseconds, 500), with the unit's scan, dump and flag requests; writes download cards,
// schedules and card groups, clear cards, set the clock, switch the relays, or run a read request
// and store its answer from the write's extra2 cell. Card and schedule lists come from
// "SCAN\commNNN.ini", which another program leaves for a SCH or GDOWN write.
//
// The unit carries small numbers as one character '0' + n (a nibble: 30h to 3Fh).
#include <cmath>
#include <cstring>

#include "common/text_number.h"
#include "drivers/cards/common/card_columns.h"
#include "drivers/cards/common/card_write.h"
#include "drivers/cards/common/poll_interval.h"
#include "drivers/cards/common/side_file.h"
#include "drivers/cards/common/unit_link.h"
#include "drivers/framework/driver.h"
#include "drivers/framework/support/ms_timer.h"
#include "platform/clock.h"

namespace {

enum Command : int32_t {
    kScan = 0xB0, kDown = 0xB1, kAclr = 0xB2, kClr = 0xB3, kTime = 0xB4, kRelay2 = 0xB5, kArelay = 0xB6,
    kSch = 0xB7, kDiscan = 0xB8, kOntime = 0xB9, kGdown = 0xBA, kRelay1 = 0xBC, kCdump = 0xBD, kSdump = 0xBE,
    kSflag = 0xBF, kNone = 0xFF,
};
constexpr uint8_t kScanEvent = 0xA0, kScanStatus = 0xA1, kScanNothing = 0xAD, kWriteAck = 0xAA;

constexpr drv::Keyword kReadCommands[] = {
    {"SCAN", kScan}, {"CDUMP", kCdump}, {"SDUMP", kSdump}, {"SFLAG", kSflag}, {"DISCAN", kDiscan},
};
constexpr drv::KeywordTable kReadTable(kReadCommands, drv::KeywordCase::IgnoreCase);
constexpr drv::Keyword kWriteCommands[] = {
    {"DOWN", kDown}, {"ACLR", kAclr},     {"CLR", kClr},   {"TIME", kTime},     {"ARELAY", kArelay},
    {"RELAY1", kRelay1}, {"RELAY2", kRelay2}, {"SCH", kSch}, {"ONTIME", kOntime}, {"GDOWN", kGdown},
};
constexpr drv::KeywordTable kWriteTable(kWriteCommands, drv::KeywordCase::IgnoreCase);

constexpr int32_t kStations = 64;
constexpr int32_t kCardLimit = 1500;
constexpr int32_t kClearLimit = 30;
constexpr int32_t kMaxValues = 200;
constexpr int32_t kFrameRoom = 514;  // GDOWN, the longest request, takes 406 bytes
constexpr int32_t kMinAnswer = 5;

struct PortState {
    int32_t command = kScan;
    uint8_t downHourA = 0, downHourB = 0;
    uint8_t downCodePresent = 0;
    uint16_t downCode = 0;
    uint16_t downloadData[kMaxValues] = {};
    uint16_t downloadCount = 0;
    uint16_t replyCounters[kStations] = {};
    MsTimer pollTimer;
    uint16_t pollIntervalMs = 500;
    int32_t methodIndex = 0;
    uint8_t frame[kFrameRoom] = {};
};

// No match: a read method's text is a SCAN; a write's names no read request (FFh).
int32_t ReadCommandCode(const char* text, bool forRead) { return kReadTable.Lookup(text, forRead ? kScan : kNone); }

uint8_t StationCharacter(int32_t station) { return static_cast<uint8_t>('0' + station % kStations); }
uint8_t Char(int32_t n) { return static_cast<uint8_t>('0' + n); }

// Two characters, the high nibble first; four for a word, the high byte first.
void PutNibbles(drv::FrameWriter& f, uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) f.RawByte(Char(static_cast<int32_t>((value >> (4 * i)) & 0x0F)));
}

int32_t BuildReadRequest(PortState& st, int32_t station, const char* text, int32_t parameter) {
    st.command = ReadCommandCode(text, true);
    drv::FrameWriter f(st.frame, kFrameRoom);
    cards::OpenUnitRequest(f, static_cast<uint8_t>(st.command), StationCharacter(station));
    if (st.command == kCdump) f.RawByte(Char(static_cast<uint8_t>(parameter) % 30));
    cards::CloseUnitRequest(f);
    return f.Length();
}

// A station the station character cannot carry would reach another unit (station 70 is unit 6),
// whose answer the station check then throws away: refused before anything is sent.
int32_t CheckStation(LOCAL_PORT_STRUCT* port, int32_t station) {
    if (station >= 0 && station < kStations) return PROTOCOL_OK;
    SetProtocolErrorMessage(port, "Sin Young ACS Station Input Error. Station = 0 ~ 63.");
    return PROTOCOL_DRIVER_ERROR;
}

bool Accepted(int32_t command, uint8_t response) {
    switch (command) {
        case kScan: return response == kScanEvent || response == kScanStatus || response == kScanNothing;
        case kDiscan: return response == kScanStatus;
        case kCdump:
        case kSdump:
        case kSflag: return response == command;
        default: return response == kWriteAck;
    }
}

int32_t CheckReply(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* rx, int32_t count, int32_t s) {
    if (int32_t r = cards::CheckUnitAnswerSize(port, count, kMinAnswer); r != PROTOCOL_OK) return r;
    if (!Accepted(st.command, rx[1])) {
        SetProtocolErrorText(port, "Received Command(or ACK) Error. Received Command = %02X", rx[1]);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (rx[2] - 0x30 != s) {
        SetProtocolErrorText(port, "Received Station Error. Need Station = %02d, Received Station = %02d", s,
                             rx[2] - 0x30);
        return PROTOCOL_DRIVER_ERROR;
    }
    return cards::CheckUnitAnswerBcc(port, rx, count);
}

// The characters of an answer; a position past the bytes received reads as a zero byte, so the
// fields a short DISCAN answer lacks read 0 and nothing is read past the answer.
struct Answer {
    const uint8_t* rx;
    int32_t count;
    uint8_t At(int32_t i) const { return i >= 0 && i < count ? rx[i] : 0; }
    // DigitValue: the character minus 30h when above '0', else 0 (':' to '?' give 10 to 15).
    uint8_t Digit(int32_t i) const { return At(i) > 0x30 ? static_cast<uint8_t>(At(i) - 0x30) : 0; }
    uint8_t Byte(int32_t i) const { return static_cast<uint8_t>((Digit(i) % 16) * 16 + Digit(i + 1) % 16); }
    uint16_t Word(int32_t i) const { return static_cast<uint16_t>(Byte(i) * 256 + Byte(i + 2)); }
    // ParseShortField of two characters: a decimal integer (blanks, sign, digits), 16 bits.
    uint16_t Short(int32_t i) const {
        const char two[3] = {static_cast<char>(At(i)), static_cast<char>(At(i + 1)), '\0'};
        return static_cast<uint16_t>(textnum::ReadDecimal(two));
    }
};

void StoreNumber(LOCAL_PORT_STRUCT* port, int32_t cell, double value) { PokeWordDwordFloatFromDouble(port, cell, value); }

void StoreShorts(LOCAL_PORT_STRUCT* port, const Answer& a, int32_t cell, int32_t from, int n) {
    for (int i = 0; i < n; ++i) StoreNumber(port, cell + i, a.Short(from + 2 * i));
}

int32_t DecodeReply(LOCAL_PORT_STRUCT* port, PortState& st, const uint8_t* rx, int32_t count, int32_t s, int32_t d) {
    const Answer a{rx, count};
    const uint8_t response = rx[1];
    switch (st.command) {
        case kScan:
            if (response == kScanEvent && count >= 23) {
                StoreNumber(port, d, response);
                StoreNumber(port, d + 1, ++st.replyCounters[s % kStations]);
                StoreNumber(port, d + 2, a.Byte(3));
                StoreNumber(port, d + 3, a.Word(5));
                StoreNumber(port, d + 4, a.Digit(9));
                StoreNumber(port, d + 5, a.At(10));
                StoreShorts(port, a, d + 6, 11, 5);
            } else if (response == kScanStatus && count >= 17) {
                StoreNumber(port, d, response);
                StoreNumber(port, d + 1, ++st.replyCounters[s % kStations]);
                StoreNumber(port, d + 2, a.Digit(3));
                StoreNumber(port, d + 3, a.Digit(4));
                StoreShorts(port, a, d + 4, 5, 5);
            } else {
                StoreNumber(port, d, response);
            }
            break;
        case kDiscan:
            StoreNumber(port, d, a.Digit(3));
            StoreNumber(port, d + 1, a.Digit(4));
            StoreShorts(port, a, d + 2, 5, 5);
            break;
        case kCdump:
            for (int32_t k = 0; k < (count - 6) / 8; ++k) {
                const int32_t at = 4 + 8 * k;
                StoreNumber(port, d + 4 * k, a.Byte(at));
                StoreNumber(port, d + 4 * k + 1, a.Word(at + 2));
                StoreNumber(port, d + 4 * k + 2, a.Digit(at + 6));
                StoreNumber(port, d + 4 * k + 3, a.Digit(at + 7));
            }
            break;
        case kSdump:
            for (int32_t i = 0; i < (count - 5) / 4 * 4; ++i) StoreNumber(port, d + i, a.Digit(3 + i));
            break;
        case kSflag:
            for (int32_t i = 0; i < count - 5; ++i) StoreNumber(port, d + i, a.Digit(3 + i));
            break;
        default: break;
    }
    return PROTOCOL_OK;
}

// Round the port's read methods once from the one after the last polled; false when none is
// enabled.
bool NextEnabledMethod(const LOCAL_PORT_STRUCT* port, PortState& st) {
    const int32_t n = port->readMethodCount;
    for (int32_t k = 1; k <= n; ++k) {
        const int32_t i = (st.methodIndex + k) % n;
        const SCAN_METHOD_STRUCT* m = MethodAt(port, i);
        if (m && m->enabled) {
            st.methodIndex = i;
            return true;
        }
    }
    return false;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Sin Young Access Control Unit"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    drv::ProjectFolder(drv::ProjectFolderRule::Registry);
    MsTimerStart(st->pollTimer, 0);
    st->pollIntervalMs = cards::PollIntervalOption(port, 500);
    return 1;
}

// One enabled method a poll interval, in the driver's own turn; the host's index is not used.
int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        if (!MsTimerElapsed(st->pollTimer, st->pollIntervalMs)) return PROTOCOL_NOT_COUNTED;
        MsTimerStart(st->pollTimer, 0);
        if (!NextEnabledMethod(port, *st)) return PROTOCOL_NOT_COUNTED;
        const SCAN_METHOD_STRUCT* m = MethodAt(port, st->methodIndex);
        if (int32_t r = CheckStation(port, m->station); r != PROTOCOL_OK) return r;
        const int32_t length = BuildReadRequest(*st, m->station, drv::TypeText(m).c_str(), m->startAddress);
        return drv::StartRead(port, st->frame, length, reply, 4, true);
    }
    const SCAN_METHOD_STRUCT* m = MethodAt(port, st->methodIndex);
    if (!m) return PROTOCOL_BAD_COMMAND;
    const int32_t r = drv::CollectReply(port, cards::UnitAnswerRule(false), reply);
    if (r != drv::kFrameComplete) return r;
    const int32_t s = m->station & 0xFF;
    if (int32_t c = CheckReply(port, *st, reply.area, *reply.count, s); c != PROTOCOL_OK) return c;
    return DecodeReply(port, *st, reply.area, *reply.count, s, m->bufferAddress);
}

namespace {

int32_t CheckStationAndNumber(LOCAL_PORT_STRUCT* port, int32_t station, int32_t number, int32_t limit) {
    if (int32_t r = CheckStation(port, station); r != PROTOCOL_OK) return r;
    if (number >= 0 && number < limit) return PROTOCOL_OK;
    SetProtocolErrorMessage(port, "Sin Young ACS Card Number(Address) Input Range Error. Number = 0 ~ 1499.");
    return PROTOCOL_DRIVER_ERROR;
}

// The DOWN text: keyword, two hours and an optional hexadecimal code, separated by points
// ("DOWN.8.18.1A2B"); an hour above 24 or missing is 0.
void ParseDownFields(PortState& st, const char* text) {
    st.downHourA = st.downHourB = st.downCodePresent = 0;
    CommaBlockString fields(text);
    fields.SetSeparator('.');
    char keyword[16];
    fields.GetToken(keyword, sizeof keyword);
    uint8_t* hours[] = {&st.downHourA, &st.downHourB};
    for (uint8_t* hour : hours) {
        if (fields.IsEnd()) return;
        uint16_t value = 0;
        fields.GetUShort(value);
        *hour = value <= 24 ? static_cast<uint8_t>(value) : 0;
    }
    if (fields.IsEnd()) return;
    int16_t code = 0;
    fields.GetHexShort(code);
    st.downCode = static_cast<uint16_t>(code);
    st.downCodePresent = 1;
}

int32_t ParseNumberLine(PortState& st, const char* line, int32_t count) {
    CommaBlockString fields(line);
    while (!fields.IsEnd() && count < kMaxValues) {
        uint16_t value = 0;
        fields.GetUShort(value);
        st.downloadData[count++] = value;
    }
    return count;
}

int32_t LoadDownloadFile(LOCAL_PORT_STRUCT* port, PortState& st) {
    st.downloadCount = 0;
    const cards::SideFile file =
        cards::ProjectSideFile(drv::ProjectFolderRule::Registry, "SCAN\\comm%03d.ini", port->portNumber);
    std::FILE* f = std::fopen(file.host.c_str(), "rb");
    if (!f) {
        SetProtocolErrorText(port, "Sin Young ACU Schedule/Card Data File Does Not Exist. \nFilename = %s",
                             file.panel.c_str());
        return PROTOCOL_DRIVER_ERROR;
    }
    char line[260];
    int32_t count = 0;
    for (int lines = 0; count < kMaxValues && lines < kMaxValues && ReadTextLine(f, line, sizeof line);) {
        if (line[0] == '\0') continue;
        ++lines;
        count = ParseNumberLine(st, line, count);
    }
    st.downloadCount = static_cast<uint16_t>(count);
    std::fclose(f);
    std::remove(file.host.c_str());
    return PROTOCOL_OK;
}

int32_t TooFewValues(LOCAL_PORT_STRUCT* port, const char* text) {
    SetProtocolErrorMessage(port, text);
    return PROTOCOL_DRIVER_ERROR;
}

// Builds the frame of a write command; answers its length or -result (nothing is sent).
int32_t BuildWriteCommand(LOCAL_PORT_STRUCT* port, PortState& st, int32_t station, int32_t n, const char* text,
                          double value, uint16_t e) {
    st.command = kWriteTable.Lookup(text, kNone);
    if (st.command == kNone) {
        SetProtocolErrorMessage(port, "Write Command Input Error. Command = DOWN, ACLR, CLR, TIME, ARELAY, RELAY1, "
                                      "\nRELAY2, SCH, ONTIME, GDOWN, SCAN, CDUMP, SDUMP, SFLAG, DISCAN.");
        return -PROTOCOL_DRIVER_ERROR;
    }
    if (int32_t r = CheckStationAndNumber(port, station, n, kCardLimit); r != PROTOCOL_OK) return -r;
    // DOWN and ONTIME send the value's digits; one that is no number has none (it went out as 0).
    if ((st.command == kDown || st.command == kOntime) && !std::isfinite(value)) {
        return -drv::RefuseNonFiniteValue(port, value);
    }
    const uint16_t v = drv::WrapToU16(value);
    drv::FrameWriter f(st.frame, kFrameRoom);
    cards::OpenUnitRequest(f, static_cast<uint8_t>(st.command), StationCharacter(station));
    switch (st.command) {
        case kDown:
            f.RawByte(Char(n / 50)).RawByte(Char(n % 50));
            PutNibbles(f, e & 0xFF, 2);
            PutNibbles(f, v, 4);
            ParseDownFields(st, text);
            f.RawByte(Char(st.downHourA)).RawByte(Char(st.downHourB));
            if (st.downCodePresent) PutNibbles(f, st.downCode, 4);
            break;
        case kClr:
            if (int32_t r = CheckStationAndNumber(port, station, n, kClearLimit); r != PROTOCOL_OK) return -r;
            f.RawByte(Char(n % 30));
            break;
        case kTime: {
            const plat::LocalTime t = plat::GetLocalTime();
            for (int field : {t.second, t.minute, t.hour, t.day, t.month, t.year % 100, t.dayOfWeek}) {
                f.RawByte(Char(field));
            }
            break;
        }
        case kRelay2: f.RawByte('0').RawByte(Char(v != 0 ? 1 : 0)).RawByte('0'); break;
        case kArelay: f.RawByte('0').RawByte(Char(v != 0 ? 1 : 0)); break;
        case kRelay1: f.RawByte('0').RawByte('1').RawByte('0'); break;
        case kOntime: f.RawByte(Char(static_cast<uint8_t>(v) % 208)); break;
        case kSch: {
            if (int32_t r = LoadDownloadFile(port, st); r != PROTOCOL_OK) return -r;
            if (st.downloadCount < 4) return -TooFewValues(port, "Schedule Download Data Too Short. Download Data >= 4.");
            f.RawByte('0');
            for (int32_t i = 0; i + 4 <= st.downloadCount; i += 4) {
                const uint16_t* g = st.downloadData + i;
                f.RawByte(Char(g[0] % 25)).RawByte(Char(g[1] % 60)).RawByte(Char(g[2] % 25)).RawByte(Char(g[3] % 60));
            }
            break;
        }
        case kGdown: {
            if (int32_t r = LoadDownloadFile(port, st); r != PROTOCOL_OK) return -r;
            if (st.downloadCount < kMaxValues) {
                return -TooFewValues(port, "Schedule Download Data Too Short. Group Download Data = 200.");
            }
            f.RawByte(Char(n % 30));
            for (int32_t i = 0; i < kMaxValues; i += 4) {
                const uint16_t* g = st.downloadData + i;
                PutNibbles(f, g[0] & 0xFF, 2);
                PutNibbles(f, g[1], 4);
                f.RawByte(Char(g[2] % 25)).RawByte(Char(g[3] % 60));
            }
            break;
        }
        default: break;  // ACLR: no parameter
    }
    cards::CloseUnitRequest(f);
    return f.Length();
}

}  // namespace

// The card number is the address as the operator typed it (common/card_write.h); a text naming a
// read request runs it and stores its answer from extra2, any other is a write command the unit
// acknowledges with AAh. The number goes into the frame of DOWN, CLR and GDOWN and is CDUMP's
// parameter: there it is read whole and an address with a digit A-F is refused. The other
// commands send no card number and only range-check it as the panel read it (up to a letter).
int32_t cards::WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* extra1,
                                double value, uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const int32_t read = ReadCommandCode(extra1, false);
    const bool readRequest = read != kNone;
    const int32_t write = readRequest ? kNone : kWriteTable.Lookup(extra1, kNone);
    int32_t number = drv::HexDigitsAsDecimalLenient(static_cast<uint32_t>(address));
    if (read == kCdump || write == kDown || write == kClr || write == kGdown) {
        if (int32_t r = drv::TypedWriteAddress(port, address, 99999999, number); r != PROTOCOL_OK) return r;
    }
    int32_t length = 0;
    if (readRequest) {
        if (int32_t r = CheckStation(port, station); r != PROTOCOL_OK) return r;
        length = BuildReadRequest(*st, station, extra1, number);
    } else {
        length = BuildWriteCommand(port, *st, station, number, extra1, value, extra2);
        if (length < 0) return -length;
    }
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::Exchange(port, st->frame, length, cards::UnitAnswerRule(true), reply,
                                    {.clearInputFirst = true, .minLength = 4});
    if (r != drv::kFrameComplete) return r;
    const int32_t s = station & 0xFF;
    const int32_t checked = CheckReply(port, *st, reply.area, *reply.count, s);
    if (checked != PROTOCOL_OK || !readRequest) return checked;
    return DecodeReply(port, *st, reply.area, *reply.count, s, extra2);
}

// The write hooks of the card drivers whose routine turns the address around itself, but with
// the station handed on whole: the station check holds for the station as given, where its low
// 16 bits would pass 65541 as unit 5.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return cards::WriteTransaction(port, station, address, extra1 ? extra1 : "", value ? 1.0 : 0.0, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return cards::WriteTransaction(port, station, address, extra1 ? extra1 : "", value, extra2);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    cards::DrawCardCaptions(dc, x, y,
                         {"Station,", "Command,", "start address,", "buf address,",
                          "read size(Sin Young Access Control Unit)"});
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    cards::DrawCardRow(dc, x, y, method, 50);
}
