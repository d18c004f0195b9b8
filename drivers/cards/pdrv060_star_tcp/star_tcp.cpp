// Star Micronics TCP series rewritable card reader/printer. Reads poll the device's status at an
// interval and, when no status character is '1', ask for the card data; each reply is stored by
// its own command byte from the first read method's buffer address B on. Writes send one device
// command (the command byte is the write's address, its parameter the command text) or, for
// station 255, the command line another program left in "SCAN\commNNN.ini"; the reply is stored
// from the write's extra2 cell.
//
//   request  02 body 03 BCC                     BCC = XOR of the body and the ETX
//   reply    [06] 02 command status data 03 BCC  status 20h accepted
//   refusal  15h (NAK) or 10h (DLE) in place of the frame
//
// The option text: the poll interval in milliseconds (5000), then 1 to ask for tracks 1 and 3
// ('!' and '#') around track 2 ('"').
//
// Cells from B: B+0/B+1 status and data of the reply to 21h or 25h, B+2/B+3 of 22h or 26h,
// B+4/B+5 of 23h or 27h, B+6 the status byte of 'Y', B+7 its data characters 1-4 as hexadecimal,
// B+8 characters 5-6; the data also as text in STRING B+1, B+3, B+5 and B+7.
#include <cstring>
#include <string>
#include <vector>

#include "common/text_number.h"
#include "drivers/cards/common/rewritable_card.h"
#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03, kAck = 0x06, kDle = 0x10, kNak = 0x15, kAccepted = 0x20;
constexpr uint8_t kStatusRequest = 'Y';
constexpr uint8_t kStationFromFile = 255;
constexpr int32_t kFrameRoom = 260;  // the send area: a body of 257 bytes at most
constexpr int32_t kShortest = 4;     // the ETX is looked for from the fourth byte on
constexpr int32_t kRefused = -10;    // the collector's answer to a refusal byte

struct PortState {
    int32_t extraReadCommands = 0;
    uint8_t command = 0;
    char commandText[260] = {};
    int16_t commandLineCount = 0;
    TickStopwatch pollTimer;
    uint16_t pollIntervalMs = 5000;
    uint8_t frame[kFrameRoom] = {};
};

constexpr drv::CodeText kStatusTexts[] = {
    {0x10, "DLE(Reject) Code Returned. Code = 10h", nullptr},
    {0x15, "NAK(Resend Request) Code Returned. Code = 15h", nullptr},
    {0x22, "'No Taget Card' Status Value Returned. Code = 22h", nullptr},
    {0x23, "'No Magnetic Stripe' Status Value Returned. Code = 23h", nullptr},
    {0x31, "'Parity Error' Status Value Returned. Code = 31h", nullptr},
    {0x32, "'No Start/End Code' Status Value Returned. Code = 32h", nullptr},
    {0x33, "'LRC Error' Status Value Returned. Code = 33h", nullptr},
    {0x34, "'Erroneous Character' Status Value Returned. Code = 34h", nullptr},
    {0x37, "'Magnetic Stripe Writing Error' Status Value Returned. Code = 37h", nullptr},
    {0x38, "'Card Jam' Status Value Returned. Code = 38h", nullptr},
    {0x40, "'Cover Open' Status Value Returned. Code = 40h", nullptr},
    {0x41, "'Invalid Command' Status Value Returned. Code = 41h", nullptr},
    {0x42, "'Cam Motor Error' Status Value Returned. Code = 42h", nullptr},
    {0x43, "'Erase Head Temperature Error' Status Value Returned. Code = 43h", nullptr},
    {0x45, "'EEPROM Error' Status Value Returned. Code = 45h", nullptr},
    {0x4C, "'Non-Compatible BMP File Data' Status Value Returned. Code = 4Ch", nullptr},
    {0x51, "'Expand Buffer Overflow' Status Value Returned. Code = 51h", nullptr},
};

int32_t ReportStatusCode(LOCAL_PORT_STRUCT* port, uint8_t code) {
    if (const drv::CodeText* known = drv::FindCodeText(kStatusTexts, code)) {
        SetProtocolErrorMessage(port, known->english);
    } else {
        SetProtocolErrorText(port, "New(Unknown) Status Value Returned. Code = %02Xh", code);
    }
    return PROTOCOL_REPLY_REJECTED;
}

// A lone ACK before the frame is dropped and ends the received line; so is any other byte before
// the STX. NAK or DLE in place of the frame is the device's refusal.
drv::ByteVerdict OnFirstByte(const uint8_t* area, int32_t count, void* context) {
    if (count != 1 || area[0] == kStx) return drv::ByteVerdict::Next();
    if (area[0] == kNak || area[0] == kDle) return drv::ByteVerdict::Result(kRefused);
    if (area[0] == kAck) CallDisplayRecvCodeNextLine(static_cast<LOCAL_PORT_STRUCT*>(context)->portNumber);
    return drv::ByteVerdict::DropLeading(0);
}

drv::FrameRule ReplyRule(LOCAL_PORT_STRUCT* port) {
    drv::FrameRule rule;
    rule.end = drv::EndRule::TerminatorPlusCheck(kEtx, 1);
    rule.onByte = drv::ByteHook{OnFirstByte, port};
    return rule;
}

bool TakesDigit(uint8_t command) {
    switch (command) {
        case '1': case '2': case 'F': case 'G': case 'H': case 'P': case '[': return true;
        default: return false;
    }
}

bool TakesText(uint8_t command) {
    return (command >= '8' && command <= '=') || (command >= 'A' && command <= 'E') || command == 'J' ||
           command == 'K' || command == 'M' || command == 'Z' || command == 0x90 || command == 0x91 ||
           command == 0x9B;
}

void PutBody(drv::FrameWriter& f, const PortState& st, int32_t station, const char* text) {
    if (station == kStationFromFile) {
        cards::CopyEscapedText(f, st.commandText);
        return;
    }
    f.RawByte(st.command);
    if (TakesDigit(st.command)) {
        f.RawByte(static_cast<uint8_t>('0' + static_cast<uint8_t>(textnum::ReadDecimal(text)) % 10));
    } else if (TakesText(st.command)) {
        cards::CopyEscapedText(f, text);
    }
}

// The request of `command`; a body past the send area is refused (2003) and nothing is sent.
int32_t BuildCommand(LOCAL_PORT_STRUCT* port, PortState& st, int32_t station, const char* text) {
    drv::FrameWriter f(st.frame, kFrameRoom);
    f.RawByte(kStx);
    PutBody(f, st, station, text);
    f.RawByte(kEtx).Xor8(1);
    if (f.Ok()) return f.Length();
    const char* source = station == kStationFromFile ? st.commandText : text;
    std::vector<uint8_t> body(std::strlen(source) + 2);
    drv::FrameWriter measure(body.data(), static_cast<int32_t>(body.size()));
    PutBody(measure, st, station, text);
    return -drv::RefuseTooLong(port, "Command bytes", measure.Length(), kFrameRoom - 3);
}

// The cell a reply goes to, by its own command byte.
int32_t ReadBlockCell(uint8_t replyCommand, int32_t b) {
    switch (replyCommand) {
        case '"': case '&': return b + 2;
        case '#': case '\'': return b + 4;
        case kStatusRequest: return b + 6;
        default: return b;
    }
}

int32_t FirstReadCell(const LOCAL_PORT_STRUCT* port) {
    const SCAN_METHOD_STRUCT* first = MethodAt(port, 0);
    return first ? first->bufferAddress : 0;
}

int32_t CheckReply(LOCAL_PORT_STRUCT* port, const uint8_t* rx, int32_t count, int32_t cell, bool statusIsError) {
    if (rx[2] != kAccepted) {
        PokeWordDwordFloatFromDouble(port, cell, rx[2]);
        if (statusIsError) return ReportStatusCode(port, rx[2]);
        SetProtocolErrorText(port, "Received Status Value Error. Need Status = 20h, Received = %02Xh", rx[2]);
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint8_t bcc = drv::XorRange(rx, 1, count - 1);
    if (bcc != rx[count - 1]) {
        SetProtocolErrorText(port, "Received Bcc Code Error. Need Bcc = %02Xh, Received Bcc = %02Xh", bcc,
                             rx[count - 1]);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

// The data of a reply: from byte 3 up to the ETX.
struct ReplyData {
    const uint8_t* bytes;
    int32_t length;
    std::string Text() const {
        const char* p = reinterpret_cast<const char*>(bytes);
        return std::string(p, strnlen(p, static_cast<size_t>(length)));
    }
    // The first six characters, missing ones as zero bytes (which count 0 as digits).
    std::string FirstSix() const {
        std::string six(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length < 6 ? length : 6));
        six.resize(8, '\0');
        return six;
    }
};

ReplyData DataOf(const uint8_t* rx, int32_t count) { return ReplyData{rx + 3, count - 5}; }

void StoreNumber(LOCAL_PORT_STRUCT* port, int32_t cell, double value) { PokeWordDwordFloatFromDouble(port, cell, value); }

void StoreDecimal(LOCAL_PORT_STRUCT* port, const uint8_t* rx, int32_t count, int32_t cell) {
    const ReplyData data = DataOf(rx, count);
    StoreNumber(port, cell, rx[2]);
    StoreNumber(port, cell + 1, cards::ParseDecimalField(data.bytes, data.length));
    PokeString(port, cell + 1, data.Text().c_str());
}

void StoreStatus(LOCAL_PORT_STRUCT* port, const uint8_t* rx, int32_t count, int32_t cell) {
    const ReplyData data = DataOf(rx, count);
    const std::string six = data.FirstSix();
    StoreNumber(port, cell, rx[2]);
    StoreNumber(port, cell + 1, HexToWord(six.c_str()));
    StoreNumber(port, cell + 2, HexToByte(six.c_str() + 4));
    PokeString(port, cell + 1, data.Text().c_str());
}

bool CardReply(uint8_t command) { return (command >= '!' && command <= '#') || (command >= '%' && command <= '\''); }

void DecodeReadReply(LOCAL_PORT_STRUCT* port, const uint8_t* rx, int32_t count) {
    if (!MethodAt(port, 0)) return;
    const int32_t k = ReadBlockCell(rx[1], FirstReadCell(port));
    if (CardReply(rx[1])) StoreDecimal(port, rx, count, k);
    else if (rx[1] == kStatusRequest) StoreStatus(port, rx, count, k);
}

void DecodeWriteReply(LOCAL_PORT_STRUCT* port, uint8_t sent, const uint8_t* rx, int32_t count, int32_t a) {
    const bool readBlock = MethodAt(port, 0) != nullptr;
    if (CardReply(sent) || sent == kStatusRequest) {
        if (readBlock) DecodeReadReply(port, rx, count);
        else if (sent == kStatusRequest) StoreStatus(port, rx, count, a);
        else StoreDecimal(port, rx, count, a);
    } else if ((sent >= 0x29 && sent <= 0x2B) || sent == 0x95 || sent == 0x96) {
        StoreDecimal(port, rx, count, a);
    } else if (sent == 'X') {
        StoreNumber(port, a, rx[2]);
        PokeString(port, a + 1, DataOf(rx, count).Text().c_str());
    } else {
        StoreNumber(port, a, rx[2]);
    }
}

// Sends `command` with no parameter and no wait (the status and card-data requests).
void SendBare(LOCAL_PORT_STRUCT* port, PortState& st, uint8_t command) {
    st.command = command;
    const int32_t length = BuildCommand(port, st, 0, "");
    drv::SendFrame(port, st.frame, length);
    drv::ResetReply(drv::PortReply(port), kShortest);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "StarMicronics TCP Series Card Reader"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    st->pollTimer.Start(0);
    drv::ProjectFolder(drv::ProjectFolderRule::Registry);
    if (!drv::OptionText(port).empty()) {
        CommaBlockString fields(drv::OptionText(port).c_str());
        int16_t interval = 0;
        fields.GetShort(interval);
        st->pollIntervalMs = static_cast<uint16_t>(interval);
        if (!fields.IsEnd()) {
            int32_t extra = 0;
            fields.GetInt(extra);
            st->extraReadCommands = extra == 1 ? 1 : 0;
        }
    }
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st || !MethodAt(port, methodIndex)) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    // Every read runs the same poll cycle: the status request once an interval.
    if (!port->readPending) {
        if (!st->pollTimer.IsExpired(st->pollIntervalMs)) return PROTOCOL_NOT_COUNTED;
        st->pollTimer.Start(0);
        st->command = kStatusRequest;
        return drv::StartRead(port, st->frame, BuildCommand(port, *st, 0, ""), reply, kShortest);
    }
    // A silent device is not counted as a time-out: the poll goes on at the next interval.
    const int32_t r = drv::CollectReply(port, ReplyRule(port), reply,
                                        drv::PortReadDeadline(port).Answering(PROTOCOL_NOT_COUNTED));
    if (r == kRefused) return ReportStatusCode(port, reply.area[0]);
    if (r != drv::kFrameComplete) return r;
    const uint8_t* rx = reply.area;
    const int32_t count = *reply.count;
    if (CheckReply(port, rx, count, ReadBlockCell(rx[1], FirstReadCell(port)), false) != PROTOCOL_OK) {
        return PROTOCOL_NOT_COUNTED;
    }
    DecodeReadReply(port, rx, count);
    // No card reported (no status character '1'): ask for the card data; the replies are taken by
    // the next poll cycles, one frame each, and stored by their own command byte.
    if (rx[1] == kStatusRequest && DataOf(rx, count).FirstSix().find('1') >= 4) {
        if (st->extraReadCommands) SendBare(port, *st, '!');
        SendBare(port, *st, '"');
        if (st->extraReadCommands) SendBare(port, *st, '#');
    }
    return PROTOCOL_NOT_COUNTED;
}

namespace {

int32_t LoadCommandFile(LOCAL_PORT_STRUCT* port, PortState& st) {
    const int32_t r = cards::LoadCommandLine(port, st.commandText, sizeof st.commandText, "TCP Series Command");
    st.commandLineCount = r == PROTOCOL_OK ? 1 : 0;
    return r;
}

// The value is not sent: a write of 0 and one of 1 send the same frame.
int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* extra1, double,
                         uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    st->command = static_cast<uint8_t>(address);
    if (station == kStationFromFile) {
        if (int32_t r = LoadCommandFile(port, *st); r != PROTOCOL_OK) return r;
    }
    const int32_t length = BuildCommand(port, *st, station, extra1);
    if (length < 0) return -length;
    const drv::ReplyState reply = drv::PortReply(port);
    // A reply to another command is stored as such and skipped; the wait for ours starts again.
    const int32_t r = drv::ExchangeUntil(port, st->frame, length, ReplyRule(port), reply, {.minLength = kShortest},
                                         drv::AfterDroppedFrame::RestartTimer,
                                         [&](const uint8_t* rx, int32_t count) {
                                             const int32_t checked = CheckReply(port, rx, count, extra2, true);
                                             if (checked != PROTOCOL_OK) return checked;
                                             DecodeWriteReply(port, st->command, rx, count, extra2);
                                             return rx[1] == st->command ? drv::kFrameComplete : drv::kDropFrame;
                                         });
    if (r == kRefused) {
        PokeWordDwordFloatFromDouble(port, extra2, reply.area[0]);
        return ReportStatusCode(port, reply.area[0]);
    }
    return r == drv::kFrameComplete ? PROTOCOL_OK : r;
}

}  // namespace

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value,
                       const char* extra1, uint16_t extra2, const char*) {
    return drv::ForwardWriteBit(port, station, address, value, extra1, extra2, WriteTransaction);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value,
                        const char* extra1, uint16_t extra2, const char*) {
    return drv::ForwardWriteWord(port, station, address, value, extra1, extra2, WriteTransaction);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    cards::DrawPrinterTitle(dc, x, y, "read size(StarMicronics TCP Series Card Reader)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    cards::DrawPrinterRow(dc, x, y, method);
}
