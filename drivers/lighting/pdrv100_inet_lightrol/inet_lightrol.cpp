// INET Lightrol lighting control units (LCU), several on one port. Reads poll an LCU's status;
// writes switch a relay or a group (answered by a status, stored like a read) or download the
// group-data or switch-data table of a side file in the project's SCAN folder.
//
// Requests run from STX to ETX, replies from SOH to EOT; the check byte is the XOR of the frame
// up to it with bit 7 set. Numbers travel as one character, 30h plus the number.
#include <cstdio>
#include <cstring>

#include "common/hex_text.h"
#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03, kSoh = 0x01, kEot = 0x04;
// CheckReply reads rx[1], rx[2] and rx[n - 2]; four bytes keep these indexes inside the reply.
constexpr int32_t kShortestReply = 4;
// Must hold the larger table: 16 switch entries of 7 bytes are 112, the group data is 48.
constexpr int kDownloadBytes = 200;
constexpr int kGroupDataBytes = 48;
constexpr int kSwitchEntries = 16;
constexpr int kSwitchEntryBytes = 7;

// A relay or group write and a status poll are both answered by kStatus, both downloads by
// kDownloadAck. kUnknown is what the keyword lookup falls back to; it must differ from the codes
// in kWriteTable so that the write ends in the refusal branch.
enum OpCode : uint8_t {
    kStatus = 0x82, kRelay = 0x83, kGroup = 0x84, kGroupData = 0x90, kSwitchData = 0x92, kDownloadAck = 0x9D,
    kUnknown = 0x91,
};

// Kept per port. Both loaders use the one download buffer, so a table is valid only until the next
// load; each write loads it afresh before copying it to the frame.
struct PortState {
    int32_t opCode = 0;
    uint8_t downloadData[kDownloadBytes];
    int32_t switchCount = 0;
    PortState() { std::memset(downloadData, 0x20, sizeof downloadData); }
};

// The keyword comes from Extra1 and its value goes into the frame as the op code, so a new entry
// also needs its own case in WriteTransaction.
constexpr drv::Keyword kWriteKeywords[] = {
    {"RELAY", kRelay}, {"GROUP", kGroup}, {"SWITCH", kSwitchData}, {"G_DATA", kGroupData}};
constexpr drv::KeywordTable kWriteTable(kWriteKeywords, drv::KeywordCase::IgnoreCase);

// Used by reads and writes alike: a reply starts at SOH, and EOT ends it.
constexpr drv::FrameRule kReplyRule{.start = drv::StartFilter::Byte(kSoh), .end = drv::EndRule::Terminator(kEot)};

// Station 1 gives 31h, station 10 gives 3Ah. The modulo 192 keeps the character within 30h to EFh,
// clear of the frame's control bytes 01h to 04h, so station 192 is 30h again. The unsigned cast
// keeps the remainder from going negative.
uint8_t LcuChar(int32_t station) { return static_cast<uint8_t>(static_cast<uint32_t>(station) % 192 + 0x30); }
// Only the low byte of the address counts, and then modulo 192: 5 gives 35h, 200 gives 38h, 256
// gives 30h.
uint8_t NumberChar(int32_t address) { return static_cast<uint8_t>((static_cast<uint32_t>(address) & 0xFF) % 192 + 0x30); }
// Bit 7 keeps the check byte from looking like ETX or EOT. Polling station 1: 02 xor 82h xor 31h =
// B1h, so the request is 02 82 31 B1 03.
uint8_t Bcc(const uint8_t* data, int32_t length) { return static_cast<uint8_t>(drv::XorBytes(data, length) | 0x80); }

// Closes a request whose body (STX to the last payload byte) is `body` bytes long; answers its length.
int32_t CloseFrame(uint8_t* frame, int32_t body) {
    frame[body] = Bcc(frame, body);
    frame[body + 1] = kEtx;
    return body + 2;
}

// The length test comes first because the later ones index the reply. expectedOp is the answer's
// code, not the request's, and lcu is the character as sent, not the station number. Each failure
// leaves its error text on the port.
int32_t CheckReply(LOCAL_PORT_STRUCT* port, const uint8_t* rx, int32_t n, uint8_t expectedOp, uint8_t lcu) {
    if (n < kShortestReply) {
        SetProtocolErrorText(port, "Received Packet Size is Too Short. Need Size >= %d, Received Size = %d",
                             kShortestReply, n);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (rx[1] != expectedOp) {
        SetProtocolErrorText(port, "Received Op Code Error. Need Op Code = %02Xh, Received Op Code = %02Xh",
                             expectedOp, rx[1]);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (rx[2] != lcu) {
        // Back from characters to numbers for the message only; the comparison above is made on
        // the characters.
        const uint8_t need = static_cast<uint8_t>(lcu - 0x30), got = static_cast<uint8_t>(rx[2] - 0x30);
        SetProtocolErrorText(port,
                             "Received LCU No Code Error. Need LCU No = %02Xh(%02d), Received LCU No = %02Xh(%02d)",
                             need, need, got, got);
        return PROTOCOL_REPLY_REJECTED;
    }
    // The check byte is the last but one, ahead of EOT, so the XOR runs over the first n - 2
    // bytes.
    const uint8_t bcc = Bcc(rx, n - 2);
    if (rx[n - 2] != bcc) {
        SetProtocolErrorText(port, "Received BCC Error. Need BCC = %02Xh, Received BCC = %02Xh", bcc, rx[n - 2]);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

// count nibble characters (first the least significant) into one word; a character counts
// (character - 30h) modulo 16, so one below 30h still gives 0 to 15.
uint16_t NibbleWord(const uint8_t* chars, int count) {
    uint16_t word = 0;
    for (int i = count - 1; i >= 0; --i) word = static_cast<uint16_t>(word * 16 + ((chars[i] - 0x30) & 0x0F));
    return word;
}

// The status: 12 words of 4 nibbles, 2 words of 4, one of 2 and one character; only the groups
// the reply holds completely are stored.
void StoreStatus(LOCAL_PORT_STRUCT* port, int32_t cell, const uint8_t* rx, int32_t n) {
    if (n < 53) return;
    for (int i = 0; i < 12; ++i) PokeWordDwordFloatFromWord(port, cell++, NibbleWord(rx + 3 + 4 * i, 4));
    if (n < 61) return;
    for (int i = 0; i < 2; ++i) PokeWordDwordFloatFromWord(port, cell++, NibbleWord(rx + 51 + 4 * i, 4));
    if (n < 63) return;
    PokeWordDwordFloatFromWord(port, cell++, NibbleWord(rx + 59, 2));
    if (n < 64) return;
    // The last character is taken whole, not cut to a nibble: 41h gives 17.
    PokeWordDwordFloatFromWord(port, cell, static_cast<uint16_t>(rx[61] - 0x30));
}

// `panel` is set before the open, so the caller can name the file in its error text even when this
// returns null. A file returned must be closed by the caller.
std::FILE* OpenScanFile(const char* format, uint16_t number, std::string& panel) {
    panel = drv::ProjectPanelPathFor(drv::ProjectFolderRule::Registry, format, number);
    return std::fopen(drv::HostFilePath(panel).c_str(), "rb");
}

// Two hexadecimal digits of the next field into a byte.
uint8_t NextHexByte(CommaBlockString& fields) {
    char token[3] = {};
    fields.GetToken(token, sizeof token);
    return HexToByte(token);
}

// Reads only the first line of the file; number 7 means SCAN\G_DATA_007.ini. False means no file
// or no line, with `panel` set for the message.
bool LoadGroupData(PortState& st, uint16_t number, std::string& panel) {
    // Spaces first: positions the line does not reach are sent as 20h, since the full 48 bytes go
    // out however short the line is.
    std::memset(st.downloadData, 0x20, sizeof st.downloadData);
    std::FILE* f = OpenScanFile("SCAN\\G_DATA_%03d.ini", number, panel);
    if (!f) return false;
    char line[261] = {};
    const bool read = ReadTextLine(f, line, sizeof line) == 1;
    std::fclose(f);
    if (!read) return false;
    CommaBlockString fields(line);
    for (int i = 0; i < kGroupDataBytes && !fields.IsEnd(); ++i) st.downloadData[i] = NextHexByte(fields);
    return true;
}

// Packs up to 16 usable lines as 7-byte entries, one behind the other. A file without a usable
// line gives false, just as a missing one does.
bool LoadSwitchData(PortState& st, uint16_t number, std::string& panel) {
    std::memset(st.downloadData, 0x20, sizeof st.downloadData);
    // Reset before the open, so a failed load cannot leave the count of an earlier table.
    st.switchCount = 0;
    std::FILE* f = OpenScanFile("SCAN\\SWITCH_%03d.ini", number, panel);
    if (!f) return false;
    char line[261];
    while (st.switchCount < kSwitchEntries && ReadTextLine(f, line, sizeof line) == 1) {
        CommaBlockString fields(line);
        const uint8_t first = NextHexByte(fields);
        // A line whose first byte lies outside 30h to 3Fh is passed over and not counted, so it
        // leaves no gap between entries.
        if (first < 0x30 || first > 0x3F) continue;
        // The old count gives the place and is then raised: the third usable line goes to offset
        // 14.
        uint8_t* entry = st.downloadData + kSwitchEntryBytes * st.switchCount++;
        entry[0] = first;
        // Fields the line lacks stay 20h: "31,32" becomes 31 32 20 20 20 20 20.
        for (int i = 1; i < kSwitchEntryBytes && !fields.IsEnd(); ++i) entry[i] = NextHexByte(fields);
    }
    std::fclose(f);
    return st.switchCount > 0;
}

// Bit and word writes both end here. Extra1 picks the command, and Extra2 is the side file's
// number, used by the two downloads only. An unknown keyword or a table that cannot be loaded
// returns before anything is sent.
int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                         uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const uint8_t op = static_cast<uint8_t>(kWriteTable.Lookup(extra1, kUnknown));
    st->opCode = op;
    std::string panel;
    uint8_t* frame = port->requestFrame;
    const uint8_t lcu = LcuChar(station);
    frame[0] = kStx;
    frame[1] = op;
    frame[2] = lcu;
    // Index of the next free byte behind STX, op code and LCU character; CloseFrame later takes it
    // as the body length.
    int32_t body = 3;
    switch (op) {
        case kRelay: case kGroup:
            frame[body++] = NumberChar(address);
            // Only exactly 1 switches on; 2 or 0.5 sends 30h. Relay 5 on at station 1 is 02 83 31
            // 35 31 B4 03.
            frame[body++] = value == 1.0 ? 0x31 : 0x30;
            break;
        case kGroupData:
            if (!LoadGroupData(*st, extra2, panel)) {
                SetProtocolErrorText(port, "Group Setting Data File not Exist.\nfilename = %s", panel.c_str());
                return PROTOCOL_REPLY_REJECTED;
            }
            // Group data is preceded by the address character; switch data below has none and
            // ignores the address. A group frame is thus 54 bytes long.
            frame[body++] = NumberChar(address);
            std::memcpy(frame + body, st->downloadData, kGroupDataBytes);
            body += kGroupDataBytes;
            break;
        case kSwitchData:
            if (!LoadSwitchData(*st, extra2, panel)) {
                SetProtocolErrorText(port, "Switch Setting Data File not Exist.\nfilename = %s", panel.c_str());
                return PROTOCOL_REPLY_REJECTED;
            }
            // Sends only the entries loaded, so the frame length follows the file: 16 entries make
            // 117 bytes.
            std::memcpy(frame + body, st->downloadData, kSwitchEntryBytes * st->switchCount);
            body += kSwitchEntryBytes * st->switchCount;
            break;
        default:
            SetProtocolErrorText(port, "Write Op Code Input Error. Op Code = RELAY, GROUP, SWITCH, G_DATA");
            return PROTOCOL_REPLY_REJECTED;
    }
    const int32_t length = CloseFrame(frame, body);
    const drv::ReplyState reply = drv::PortReply(port);
    // Input is cleared first, so that bytes left from an earlier exchange are not taken for this
    // answer.
    const int32_t r = drv::Exchange(port, frame, length, kReplyRule, reply,
                                    {.clearInputFirst = true, .minLength = kShortestReply});
    if (r != drv::kFrameComplete) return r;
    const bool download = op == kGroupData || op == kSwitchData;
    // A download must be acknowledged with 9Dh, a relay or group write with a status.
    const int32_t checked = CheckReply(port, reply.area, *reply.count, download ? kDownloadAck : kStatus, lcu);
    if (download) return checked;
    // A bad answer to a download returns its own code, while for relay and group it becomes
    // PROTOCOL_NOT_COUNTED, as in DriverRead. The error text is set in both cases.
    if (checked != PROTOCOL_OK) return PROTOCOL_NOT_COUNTED;
    for (int32_t i = 0; i < port->readMethodCount; ++i) {
        const SCAN_METHOD_STRUCT& m = port->readMethods[i];
        // The status describes the whole LCU, so each read method of this station gets it at its
        // own buffer address. Station numbers are compared, not characters: 1 and 193 share the
        // character 31h but are kept apart here.
        if (m.station == station) StoreStatus(port, m.bufferAddress, reply.area, *reply.count);
    }
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "INET Lightrol"); }

// Returns 0 when the port state cannot be created; the reads and writes look that state up and
// refuse to run without it.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    if (!NewDriverState<PortState>(port)) return 0;
    drv::ProjectFolder(drv::ProjectFolderRule::Registry);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, index);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    // ReadStep gets the request from the lambda: a body of three bytes, closed to a five-byte
    // frame. Any result but a complete frame is handed on as it is.
    const int32_t r = drv::ReadStep(port, kReplyRule, reply,
                                    {.frame = port->requestFrame, .minLength = kShortestReply, .clearInputFirst = true},
                                    [&](uint8_t* frame, int32_t) {
                                        st->opCode = 0;
                                        frame[0] = kStx;
                                        frame[1] = kStatus;
                                        frame[2] = LcuChar(m->station);
                                        return CloseFrame(frame, 3);
                                    });
    if (r != drv::kFrameComplete) return r;
    // Whatever CheckReply finds wrong, the read returns PROTOCOL_NOT_COUNTED and stores nothing,
    // so the cells keep the last good status.
    if (CheckReply(port, reply.area, *reply.count, kStatus, LcuChar(m->station)) != PROTOCOL_OK) {
        return PROTOCOL_NOT_COUNTED;
    }
    StoreStatus(port, m->bufferAddress, reply.area, *reply.count);
    return PROTOCOL_OK;
}

// The bit widens to a double without loss, so a 1 still meets the exact comparison with 1.0.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, value, extra1, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, value, extra1, extra2);
}

namespace {
// Shared by the captions and the rows, so both stay aligned when a width changes; the read size
// column starts at unit 15 + 15 + 12 + 14 = 56.
const drv::ColumnLayout kColumns = drv::ColumnLayout::Widths(15, 15, 12, 14, 50);
}  // namespace

// One caption per column of kColumns, in the same order; a column added there needs its caption
// here.
void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Command,", "start address,", "buf address,",
                                            "read size(INET Lightrol)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, kColumns);
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    // The captions' own columns: the read size under its caption, not indented.
    drv::DrawMethodRow(dc, x, y, method, kColumns.LastCellInColumn());
}
