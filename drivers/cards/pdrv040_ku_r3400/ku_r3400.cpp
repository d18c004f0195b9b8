// KU-R3400 rewritable card reader-printer. The link is an enquiry protocol: the driver sends an
// enquiry and the device answers with a text (its status, a busy mark, or the answer to the last
// command); a command goes out as a text frame, the device takes it with a lone ACK and its
// answer is fetched with another enquiry.
//
//   enquiry   04 05
//   command   04 02 text 03 BCC      BCC = XOR of the text and the ETX
//   device    06 alone (command taken), or 02 text 03 BCC:
//             'R' and four status characters, 'B' busy, 'A' mnemonic, two-digit result, data
//
// Reads poll the status once an interval (the option text, in milliseconds, 5000) and, on the
// first status of a cycle, run one follow-up: PA, CI, or the series DT:1, DT:2, DT:3. Writes send
// any command text (station 255: the line another program left in "SCAN\commNNN.ini") through
// the same exchange and answer the device's result code.
//
// Cells from B, the first read method's buffer address: B..B+3 the status characters minus 30h
// (B also the result of PA or CI), B+4/B+5 result and data of DT:1 (the data as text in STRING
// B+5), B+6/B+7 of DT:2, B+8/B+9 of DT:3. A write's answer goes from its extra2 cell on.
#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/cards/common/card_write.h"
#include "drivers/cards/common/poll_interval.h"
#include "drivers/cards/common/rewritable_card.h"
#include "drivers/framework/driver.h"
#include "drivers/framework/support/ms_timer.h"
#include "platform/clock.h"

namespace {

constexpr uint8_t kEot = 0x04, kEnq = 0x05, kStx = 0x02, kEtx = 0x03, kAck = 0x06;
constexpr uint8_t kEnquiry[] = {kEot, kEnq};
constexpr int32_t kStationFromFile = 255;
constexpr int32_t kFrameRoom = 260;  // the send area: a command text of 256 bytes after escapes
constexpr int32_t kBusyLimit = 100;  // the 101st busy reply of an exchange ends it
constexpr uint32_t kBusyPauseMs = 100;
constexpr int32_t kBusy = 2;         // CheckReply: the device is busy

enum Phase : int32_t { kStatusEnquiry = 0, kCommandSent = 1, kAnswerEnquiry = 2 };

enum Code : int32_t { kVs = 40, kSt = 41, kMr = 42, kCt = 43, kRc = 44, kDt = 45, kUnknown = 597 };

struct PortState {
    char commandText[260] = {};
    int32_t commandLineCount = 0;
    MsTimer pollTimer;
    uint16_t pollIntervalMs = 5000;
    int32_t phase = kStatusEnquiry;
    int32_t commandCode = 0;
    uint16_t dtNumber = 0;
    uint8_t pendingPA = 0, pendingCI = 0, pendingDT = 0;
    uint8_t eventTaken = 0;
    char lastCommand[80] = {};
    int32_t busyCount = 0;
    uint8_t busyPause = 0;  // a read waits out the pause after a busy reply between its calls
    MsTimer busyTimer;
    uint8_t frame[kFrameRoom] = {};
    int32_t frameLength = 0;
};

// The mnemonics compared case-sensitively; anything else is 597, so the answer to an unknown
// command matches any unknown answer.
int32_t CommandCode(const char* text) {
    static constexpr struct {
        char mnemonic[3];
        int32_t code;
    } kCodes[] = {
        {"PA", 1},  {"CL", 2},  {"PC", 3},  {"IC", 4},  {"RS", 20}, {"CI", 21}, {"CO", 22}, {"RP", 23},
        {"FP", 24}, {"HC", 25}, {"CR", 26}, {"RD", 27}, {"WR", 28}, {"WN", 29}, {"VR", 30}, {"PR", 31},
        {"PO", 32}, {"PP", 33}, {"EP", 34}, {"VS", 40}, {"ST", 41}, {"MR", 42}, {"CT", 43}, {"RC", 44},
        {"DT", 45}, {"MS", 60}, {"LD", 61}, {"SG", 62}, {"BZ", 63}, {"CK", 64}, {"WD", 65}, {"GJ", 66},
        {"HJ", 67}, {"PD", 68}, {"PI", 69}, {"AS", 70}, {"IB", 71},
    };
    if (!text || text[0] == '\0') return kUnknown;
    for (const auto& c : kCodes) {
        if (text[0] == c.mnemonic[0] && text[1] == c.mnemonic[1]) return c.code;
    }
    return kUnknown;
}

constexpr drv::CodeText kResultTexts[] = {
    {0, "Transmission Framing Error. Code = 0", nullptr},
    {1, "Transmission Overrun Error. Code = 1", nullptr},
    {2, "Transmission Parity Error. Code = 2", nullptr},
    {3, "Transmission Buffer Error. Code = 3", nullptr},
    {4, "BCC Error. Code = 4", nullptr},
    {10, "Power Up(Once Power Down) Error. Code = 10", nullptr},
    {11, "Command Error(Command Undefined). Code = 11", nullptr},
    {12, "Command is Executing. Code = 12", nullptr},
    {13, "Command cannot be Executed. Code = 13", nullptr},
    {14, "Parameter Error. Code = 14", nullptr},
    {20, "Card Inside(Command cannot Executed). Code = 20", nullptr},
    {21, "Waiting for Card to be Pulled out(Command cannot Executed). Code = 21", nullptr},
    {22, "Card Size Error. Code = 22", nullptr},
    {23, "Card Inserting Error. Code = 23", nullptr},
    {25, "No Card Inside(Command cannot Executed). Code = 25", nullptr},
    {30, "Card Jam Error. Code = 30", nullptr},
    {32, "Thermal Head and Erase Head Up/Down Error(Mechanical Error). Code = 32", nullptr},
    {33, "Encoder Pulse Error(Hardware Error). Code = 33", nullptr},
    {34, "Cover Open Error. Code = 34", nullptr},
    {35, "Hardware Error 1 (A/D Converter Error). Code = 35", nullptr},
    {36, "Hardware Error 2 (Sensor Error). Code = 36", nullptr},
    {37, "Hardware Error 3 (EEPROM Error). Code = 37", nullptr},
    {38, "Hardware Error 4 (DMA Error). Code = 38", nullptr},
    {40, "No Encoding Read or Verify Error. Code = 40", nullptr},
    {41, "No Start Code. Code = 41", nullptr},
    {42, "Parity Error. Code = 42", nullptr},
    {43, "No End Code. Code = 43", nullptr},
    {44, "LRC Error. Code = 44", nullptr},
    {45, "Verify Error. Code = 45", nullptr},
    {46, "No Read Data(Command cannot Executed). Code = 46", nullptr},
    {47, "No Write Data(Command cannot Executed). Code = 47", nullptr},
    {48, "Magnetic Data Code Error. Code = 48", nullptr},
    {50, "No Printing Data(Command Cannot Executed). Code = 50", nullptr},
    {51, "Thermal High Temperature Error. Code = 51", nullptr},
    {52, "Erase Head Error. Code = 52", nullptr},
    {53, "Illegal Printing Character Error. Code = 53", nullptr},
    {54, "Printing Area Over. Code = 54", nullptr},
};

// The ACK of a command is one byte (anything else before it is dropped) and ends no received line
// in the code view; a text starts at its STX and ends one byte past its ETX.
constexpr drv::FrameRule kAckRule{.start = drv::StartFilter::Byte(kAck), .end = drv::EndRule::Fixed(), .lineEnd = false};
constexpr drv::FrameRule kTextRule{.start = drv::StartFilter::Byte(kStx),
                                   .end = drv::EndRule::TerminatorPlusCheck(kEtx, 1)};

const drv::FrameRule& RuleOf(const PortState& st) { return st.phase == kCommandSent ? kAckRule : kTextRule; }

int32_t ReadBlockCell(const LOCAL_PORT_STRUCT* port) {
    const SCAN_METHOD_STRUCT* first = MethodAt(port, 0);
    return first ? first->bufferAddress : 0;
}

// The command frame of a text; false when the text does not fit the send area.
bool BuildCommandFrame(PortState& st, const char* text) {
    drv::FrameWriter f(st.frame, kFrameRoom);
    f.RawByte(kEot).RawByte(kStx);
    cards::CopyEscapedText(f, text);
    f.RawByte(kEtx).Xor8(2);
    st.frameLength = f.Length();
    return f.Ok();
}

// Refuses a command text the send area cannot hold; nothing is sent.
int32_t RefuseLongCommand(LOCAL_PORT_STRUCT* port, const char* text) {
    std::string room(std::strlen(text) + 1, '\0');
    drv::FrameWriter measure(room.data(), static_cast<int32_t>(room.size()));
    cards::CopyEscapedText(measure, text);
    return drv::RefuseTooLong(port, "Command bytes", measure.Length(), kFrameRoom - 4);
}

// Sends the enquiry in phases 0 and 2 and the built command frame in phase 1, and waits anew
// for one frame.
void Send(LOCAL_PORT_STRUCT* port, PortState& st, const char* command) {
    if (st.phase == kCommandSent) {
        std::snprintf(st.lastCommand, sizeof st.lastCommand, "%s", command);
        st.commandCode = CommandCode(command);
        drv::SendFrame(port, st.frame, st.frameLength);
    } else {
        drv::SendFrame(port, kEnquiry, sizeof kEnquiry);
    }
    drv::ResetReply(drv::PortReply(port), 1);
}

// 1 accepted, kBusy, or 2007. An 'R' status of at least 8 bytes goes to c..c+3.
int32_t CheckReply(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* rx, int32_t count, int32_t c) {
    if (st.phase == kCommandSent) return PROTOCOL_OK;
    if (count < 5) {
        SetProtocolErrorText(port, "Received Data Size Error. Need Size : >= 5, Received = %d", count);
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint8_t bcc = drv::XorRange(rx, 1, count - 1);
    if (bcc != rx[count - 1]) {
        SetProtocolErrorText(port, "Received Bcc Code Error. Need Bcc = %02Xh, Received Bcc = %02Xh", bcc,
                             rx[count - 1]);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (rx[1] == 'B') return kBusy;
    if (rx[1] == 'R' && count >= 8) {
        for (int i = 0; i < 4; ++i) PokeWordDwordFloatFromDouble(port, c + i, rx[2 + i] - 0x30);
    }
    return PROTOCOL_OK;
}

// The first 'R' status of a poll cycle chooses its follow-up. Only a text frame is looked at: the
// ACK of a command holds one byte.
void TakeStatusEvent(PortState& st, const uint8_t* rx, int32_t count) {
    if (count < 5 || rx[1] != 'R' || st.eventTaken) return;
    st.eventTaken = 1;
    st.pendingPA = st.pendingCI = st.pendingDT = 0;
    if (rx[2] == '2') {
        st.pendingPA = 1;
    } else if (rx[3] == '0' && (rx[4] & 1) != 0) {
        st.pendingCI = 1;
    } else {
        st.pendingDT = 1;
    }
}

void RestartResponseTimer(LOCAL_PORT_STRUCT* port) {
    if (port->responseTimer) port->responseTimer->Reset();
}

bool SendNextCommand(LOCAL_PORT_STRUCT* port, PortState& st) {
    char text[8];
    if (st.pendingPA) {
        st.pendingPA = 0;
        std::snprintf(text, sizeof text, "PA");
    } else if (st.pendingCI) {
        st.pendingCI = 0;
        std::snprintf(text, sizeof text, "CI");
    } else if (st.pendingDT) {
        st.dtNumber = st.dtNumber < 3 ? static_cast<uint16_t>(st.dtNumber + 1) : 1;
        std::snprintf(text, sizeof text, "DT:%1d", st.dtNumber);
        if (st.dtNumber == 3) st.pendingDT = 0;
    } else {
        return false;
    }
    BuildCommandFrame(st, text);
    Send(port, st, text);
    RestartResponseTimer(port);
    return true;
}

// The first two characters of a text up to its end, for the mismatch message.
std::string Mnemonic(const char* text) { return std::string(text, strnlen(text, 2)); }

void StoreNumber(LOCAL_PORT_STRUCT* port, int32_t cell, double value) { PokeWordDwordFloatFromDouble(port, cell, value); }

double Decimal(const uint8_t* rx, int32_t at, int32_t n) { return cards::ParseDecimalField(rx + at, n); }

// The answer's text from byte `from` up to the ETX (replaced by a zero byte).
std::string TextFrom(const uint8_t* rx, int32_t count, int32_t from) {
    const char* p = reinterpret_cast<const char*>(rx + from);
    return std::string(p, strnlen(p, static_cast<size_t>(count - 2 - from)));
}

int32_t CheckResultCode(LOCAL_PORT_STRUCT* port, double result) {
    const int32_t code = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(result)) & 0xFF);
    if (code >= 90 && code <= 99) return PROTOCOL_OK;
    if (const drv::CodeText* known = drv::FindCodeText(kResultTexts, code)) {
        SetProtocolErrorMessage(port, known->english);
    } else {
        SetProtocolErrorText(port, "New(Unknown) Error Code Returned. Code = %d", code);
    }
    return PROTOCOL_REPLY_REJECTED;
}

// Stores an 'A' answer from cell a (a read: from B, the DT answers by their number).
int32_t DecodeAnswer(LOCAL_PORT_STRUCT* port, const PortState& st, uint8_t* rx, int32_t n, int32_t a, bool readBlock) {
    if (readBlock) {
        if (!MethodAt(port, 0)) return PROTOCOL_OK;
        a = ReadBlockCell(port);
    }
    if (n < 8) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Need Size >= 8, Received Size = %02d", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    const char received[3] = {static_cast<char>(rx[2]), static_cast<char>(rx[3]), '\0'};
    if (rx[1] != 'A' || CommandCode(received) != st.commandCode) {
        SetProtocolErrorText(port, "Received Command Does Not Match. Need Command = %s, Received Command = %s",
                             Mnemonic(st.lastCommand).c_str(), Mnemonic(received).c_str());
        return PROTOCOL_REPLY_REJECTED;
    }
    rx[n - 2] = 0;
    const double result = Decimal(rx, 4, 2);
    if (st.commandCode == kDt && readBlock) a += 2 * st.dtNumber + 2;
    StoreNumber(port, a, result);
    switch (st.commandCode) {
        case kVs:
            if (n >= 15) {
                StoreNumber(port, a + 1, Decimal(rx, 6, 4));
                StoreNumber(port, a + 2, Decimal(rx, 11, 2));
                PokeString(port, a + 1, TextFrom(rx, n, 6).c_str());
            }
            break;
        case kSt:
            if (n >= 19) {
                uint32_t flags = 0;
                for (int i = 0; i < 11; ++i) {
                    if (rx[6 + i] == '1') flags |= 1u << i;
                }
                StoreNumber(port, a + 1, flags);
                PokeString(port, a + 1, TextFrom(rx, n, 6).c_str());
            }
            break;
        case kMr:
            if (n >= 46) {
                for (int i = 0; i < 19; ++i) StoreNumber(port, a + 1 + i, Decimal(rx, 7 + 2 * i, 1));
                PokeString(port, a + 1, TextFrom(rx, n, 6).c_str());
            }
            break;
        case kCt:
            if (n >= 16) {
                const char* hex = reinterpret_cast<const char*>(rx + 6);
                StoreNumber(port, a + 1, HexToWord(hex) * 65536.0 + HexToWord(hex + 4));
                PokeString(port, a + 1, TextFrom(rx, n, 6).c_str());
            }
            break;
        case kRc:
            if (n >= 16) {
                for (int i = 0; i < 4; ++i) StoreNumber(port, a + 1 + i, Decimal(rx, 6 + 2 * i, 2));
                PokeString(port, a + 1, TextFrom(rx, n, 6).c_str());
            }
            break;
        case kDt:
            if (n < 10) {
                StoreNumber(port, a + 1, 0);
                PokeString(port, a + 1, "");
            } else if (!readBlock || rx[6] == '0' + st.dtNumber) {
                StoreNumber(port, a + 1, Decimal(rx, 7, n - 9));
                PokeString(port, a + 1, TextFrom(rx, n, 7).c_str());
            }
            break;
        default: break;
    }
    return readBlock ? PROTOCOL_OK : CheckResultCode(port, result);
}

bool AnyPending(const PortState& st) { return st.pendingPA || st.pendingCI || st.pendingDT; }

// A busy reply is answered by a new enquiry after a pause; the 101st in one exchange ends it.
// (A write waits the pause out within its call.)
bool BusyAgain(LOCAL_PORT_STRUCT* port, PortState& st) {
    if (++st.busyCount > kBusyLimit) return false;
    plat::SleepMs(kBusyPauseMs);
    Send(port, st, nullptr);
    return true;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "KU-R3400 Card Reader"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    MsTimerStart(st->pollTimer, 0);
    drv::ProjectFolder(drv::ProjectFolderRule::Registry);
    st->pollIntervalMs = cards::PollIntervalOption(port, 5000);
    return 1;
}

// Every read runs the same poll cycle whatever method is in turn: enquiry and status; on the
// cycle's first 'R' status its follow-up: command, ACK, enquiry, answer (three such rounds for
// DT, each after a status enquiry). A silent device is not counted: the poll goes on at the next
// interval.
int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st || !MethodAt(port, methodIndex)) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        if (!MsTimerElapsed(st->pollTimer, st->pollIntervalMs)) return PROTOCOL_NOT_COUNTED;
        MsTimerStart(st->pollTimer, 0);
        st->eventTaken = 0;
        st->phase = kStatusEnquiry;
        st->busyCount = 0;
        st->busyPause = 0;
        return drv::StartRead(port, kEnquiry, sizeof kEnquiry, reply, 1);
    }
    // The pause after a busy reply passes between calls: a read never holds the scan step.
    if (st->busyPause) {
        if (!MsTimerElapsed(st->busyTimer, kBusyPauseMs)) return PROTOCOL_PENDING;
        st->busyPause = 0;
        Send(port, *st, nullptr);
        RestartResponseTimer(port);
    }
    const int32_t b = ReadBlockCell(port);
    for (;;) {
        const int32_t r = drv::CollectReply(port, RuleOf(*st), reply,
                                            drv::PortReadDeadline(port).Answering(PROTOCOL_NOT_COUNTED));
        if (r != drv::kFrameComplete) return r;
        const int32_t count = *reply.count;
        const int32_t checked = CheckReply(port, *st, reply.area, count, b);
        if (checked == kBusy) {
            if (++st->busyCount > kBusyLimit) return PROTOCOL_CODE_BAD;
            st->busyPause = 1;
            MsTimerStart(st->busyTimer, 0);
            return PROTOCOL_PENDING;
        }
        if (checked != PROTOCOL_OK) return checked;
        if (st->phase != kCommandSent) TakeStatusEvent(*st, reply.area, count);
        switch (st->phase) {
            case kStatusEnquiry:
                st->phase = kCommandSent;
                if (!SendNextCommand(port, *st)) return PROTOCOL_NOT_COUNTED;
                break;
            case kCommandSent:
                st->phase = kAnswerEnquiry;
                Send(port, *st, nullptr);
                RestartResponseTimer(port);
                break;
            default:
                DecodeAnswer(port, *st, reply.area, count, 0, true);
                if (!AnyPending(*st)) return PROTOCOL_OK;
                st->phase = kStatusEnquiry;
                Send(port, *st, nullptr);
                RestartResponseTimer(port);
                break;
        }
    }
}

namespace {

int32_t LoadCommandFile(LOCAL_PORT_STRUCT* port, PortState& st) {
    const int32_t r = cards::LoadCommandLine(port, st.commandText, sizeof st.commandText, "KU-R3400 Card Reader Command");
    st.commandLineCount = r == PROTOCOL_OK ? 1 : 0;
    return r;
}

}  // namespace

// Status enquiry, command, ACK, answer enquiry, answer: each frame awaited within the write
// time-out from its own request. The address and the value are not used.
int32_t cards::WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, const char* extra1, double,
                                uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    if (station == kStationFromFile) {
        if (int32_t r = LoadCommandFile(port, *st); r != PROTOCOL_OK) return r;
    }
    const char* text = station == kStationFromFile ? st->commandText : extra1;
    if (!BuildCommandFrame(*st, text)) return RefuseLongCommand(port, text);
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t b = ReadBlockCell(port);
    st->phase = kStatusEnquiry;
    st->busyCount = 0;
    Send(port, *st, nullptr);
    for (;;) {
        const int32_t r = drv::AwaitReply(port, RuleOf(*st), reply, {.minLength = 1});
        if (r != drv::kFrameComplete) return r;
        const int32_t count = *reply.count;
        const int32_t checked = CheckReply(port, *st, reply.area, count, b);
        if (checked == kBusy) {
            if (!BusyAgain(port, *st)) return PROTOCOL_CODE_BAD;
            continue;
        }
        if (checked != PROTOCOL_OK) return checked;
        switch (st->phase) {
            case kStatusEnquiry:
                st->phase = kCommandSent;
                Send(port, *st, text);
                break;
            case kCommandSent:
                st->phase = kAnswerEnquiry;
                Send(port, *st, nullptr);
                break;
            default: return DecodeAnswer(port, *st, reply.area, count, extra2, false);
        }
    }
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    cards::DrawPrinterTitle(dc, x, y, "read size(KU-R3400 Card Reader(Sindo Computer))");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    cards::DrawPrinterRow(dc, x, y, method);
}
