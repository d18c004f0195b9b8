// Yaskawa NX100 robot controller through its host remote-control text protocol, normally on a
// TCP/IP client port. The link opens once with a connect line; then each command is a request
// line answered by an echo line, an optional data line, and the controller's answer line:
//
//   -> CONNECT Robot_access Keep-Alive:-1 CR LF      <- OK: NX Information Server ... CR LF
//   -> HOSTCTRL_REQUEST RPOSC 4 CR LF                <- OK: RPOSC CR LF
//   -> 1,0 CR                                        <- 0,10.5,20.25,... CR
//
// The count of a request line is the length of its data line plus its CR (0 when none follows).
// Reads store the answer's comma-separated fields; writes carry out the remote commands, or run a
// read command and store its answer at the cell the write address names.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "drivers/framework/driver.h"
#include "platform/clock.h"

namespace {

enum LinkState : int32_t { kDisconnected = 0, kConnected = 1, kRequestAccepted = 2, kAnswerReceived = 3 };

// One command: the name its request line carries, its data line and how much of the name the
// echo must repeat.
struct Command {
    char name[64] = "";
    char data[64] = "";
    bool hasData = false;  // a data line follows the echo (an empty one is announced, not sent)
    int32_t echoLength = 0;
};

struct PortState {
    int32_t link = kDisconnected;
    Command command;
};

constexpr int32_t kMaxFields = 51;

void SetName(Command& c, const char* name, int32_t echoLength) {
    std::snprintf(c.name, sizeof c.name, "%s", name);
    c.echoLength = echoLength;
}
void SetData(Command& c, const char* format, int32_t a, int32_t b = 0) {
    std::snprintf(c.data, sizeof c.data, format, a, b);
    c.hasData = true;
}

// ---- Read commands ---------------------------------------------------------------------------

enum ReadCode : int32_t { kRAlarm = 1, kRPosJ, kRPosC, kRStats, kRJSeq, kRGroup, kRJDir, kRUFrame, kSaveV, kIoRead };

constexpr drv::Keyword kReadKeywords[] = {
    {"RALARM", kRAlarm, 0, true}, {"RPOSJ", kRPosJ, 0, true},     {"RPOSC", kRPosC, 0, true},
    {"RSTATS", kRStats, 0, true}, {"RJSEQ", kRJSeq, 0, true},     {"RGROUP", kRGroup, 0, true},
    {"RJDIR", kRJDir, 0, true},   {"RUFRAME", kRUFrame, 0, true}, {"SAVEV", kSaveV, 0, true},
    {"IOREAD", kIoRead, 0, true},
};
constexpr drv::KeywordTable kReadTable(kReadKeywords, drv::KeywordCase::IgnoreCase);

// The read command of a type text (an empty one reads the status); any other text goes out as
// written with no data line.
Command ReadCommand(const char* text, int32_t data1, int32_t data2) {
    Command c;
    const int32_t code = text[0] == '\0' ? kRStats : kReadTable.Lookup(text, 0);
    const auto length = static_cast<int32_t>(std::strlen(text));
    switch (code) {
        case kRPosC: SetName(c, "RPOSC", 5); SetData(c, "%d,%d", data1, data2); break;
        case kRStats: SetName(c, "RSTATS", 6); break;
        case kRJDir: SetName(c, "RJDIR", 5); SetData(c, "*", 0); break;
        case kRUFrame: SetName(c, "RUFRAME", 7); SetData(c, "%d", data1); break;
        case kSaveV: SetName(c, "SAVEV", 5); SetData(c, "%d,%d", data1, data2); break;
        case kIoRead: SetName(c, "IOREAD", 6); SetData(c, "%d,%d", data1, data2); break;
        default: SetName(c, text, length); break;  // RALARM, RPOSJ, RJSEQ, RGROUP and any other
    }
    return c;
}

// ---- Write commands --------------------------------------------------------------------------

enum WriteCode : int32_t {
    kHold = 11, kReset, kCancel, kMode, kCycle, kSvOn, kHLock, kMdsp, kCGroup, kCTask, kStart, kDelete, kSetMj, kJSeq
};

constexpr drv::Keyword kWriteKeywords[] = {
    {"HOLD", kHold, 0, true},     {"RESET", kReset, 0, true},   {"CANCEL", kCancel, 0, true},
    {"MODE", kMode, 0, true},     {"CYCLE", kCycle, 0, true},   {"SVON", kSvOn, 0, true},
    {"HLOCK", kHLock, 0, true},   {"MDSP", kMdsp, 4, false},    {"CGROUP", kCGroup, 0, true},
    {"CTASK", kCTask, 0, true},   {"START", kStart, 5, false},  {"DELETE", kDelete, 5, false},
    {"SETMJ", kSetMj, 5, false},  {"JSEQ", kJSeq, 0, true},
};
constexpr drv::KeywordTable kWriteTable(kWriteKeywords, drv::KeywordCase::IgnoreCase);

// The command of a write keyword, or false when the text names none. The value is taken as a
// 16-bit integer.
bool WriteCommand(const char* text, int16_t value, uint16_t extra2, Command& c) {
    const int32_t code = kWriteTable.Lookup(text, 0);
    const auto length = static_cast<int32_t>(std::strlen(text));
    switch (code) {
        case kHold: case kSvOn: case kHLock: SetName(c, text, length); SetData(c, value != 0 ? "1" : "0", 0); break;
        case kReset: case kCancel: SetName(c, text, length); break;
        case kMode: SetName(c, "MODE", 4); SetData(c, value == 1 ? "1" : "2", 0); break;
        case kCycle: case kCTask: SetName(c, text, length); SetData(c, "%d", value & 0xFF); break;
        case kCGroup: SetName(c, text, length); SetData(c, "%d,%d", extra2, value); break;
        case kJSeq: SetName(c, "JSEQ", 4); SetData(c, ",%d", value); break;
        case kMdsp: case kStart: case kDelete: case kSetMj: {
            // "NAME.argument": each part at most 50 characters.
            char name[51] = "", argument[51] = "";
            const char* dot = std::strchr(text, '.');
            const size_t nameLength = dot ? static_cast<size_t>(dot - text) : std::strlen(text);
            std::snprintf(name, sizeof name, "%.*s", static_cast<int>(nameLength), text);
            if (dot) std::snprintf(argument, sizeof argument, "%s", dot + 1);
            if (code == kStart) {
                SetName(c, "START", 5);
            } else {
                SetName(c, name, static_cast<int32_t>(std::strlen(name)));
            }
            std::snprintf(c.data, sizeof c.data, "%s", argument);
            c.hasData = true;
            break;
        }
        default: return false;
    }
    return true;
}

// Whether a write's data line carries digits of the value's 16-bit integer: CYCLE, CTASK, CGROUP,
// JSEQ and the read commands whose second number it is. HOLD, SVON, HLOCK and MODE only compare
// it; the others do not use it.
bool PrintsValue(const char* text) {
    switch (kWriteTable.Lookup(text, 0)) {
        case kCycle: case kCTask: case kCGroup: case kJSeq: return true;
        case 0: {
            const int32_t read = kReadTable.Lookup(text, 0);
            return read == kRPosC || read == kSaveV || read == kIoRead;
        }
        default: return false;
    }
}

// ---- Lines -----------------------------------------------------------------------------------

// Where a line's reply is collected and what bounds its wait: the port's response timer for
// reads, a timer of the write's own for writes, restarted with every line sent and every reply
// dropped, within the bound on the whole wait of the read or write.
struct Session {
    LOCAL_PORT_STRUCT* port;
    PortState* st;
    SecondTimer* timer;
    drv::Deadline deadline;
    uint8_t* writeBoundArmed;  // a write's own bound, armed by a dropped reply; reads use the port's
    bool blocking;
};

// Echo and connect replies end in CR LF (two bytes at least); the data line's answer at its CR.
constexpr drv::FrameRule kLineRule{.end = drv::EndRule::CrLf()};
constexpr drv::FrameRule kAnswerRule{.end = drv::EndRule::Terminator('\r')};

const drv::FrameRule& RuleOf(const PortState* st) { return st->link == kRequestAccepted ? kAnswerRule : kLineRule; }

void ExpectReply(const Session& s, bool restartTimer) {
    drv::ResetReply(drv::PortReply(s.port), s.st->link == kRequestAccepted ? 1 : 2);
    if (restartTimer) s.timer->Reset();
}

// Sends the line the link state calls for: the connect line, the command's request line, or its
// data line (an empty data line is not sent; the answer is awaited all the same).
int32_t SendNextStep(const Session& s) {
    LOCAL_PORT_STRUCT* port = s.port;
    const Command& c = s.st->command;
    uint8_t* tx = port->requestFrame;
    std::memset(tx, 0, LOCAL_PORT_REQUEST_FRAME);
    drv::FrameWriter f(tx, LOCAL_PORT_REQUEST_FRAME);
    if (s.st->link == kDisconnected) {
        f.Text("CONNECT Robot_access Keep-Alive:-1\r\n");
    } else if (s.st->link == kConnected) {
        const int32_t count = c.hasData ? static_cast<int32_t>(std::strlen(c.data)) + 1 : 0;
        char tail[16];
        std::snprintf(tail, sizeof tail, " %d\r\n", count);
        f.Text("HOSTCTRL_REQUEST ").Text(c.name).Text(tail);
    } else if (c.hasData) {
        f.Text(c.data).Text("\r");
    }
    if (!f.Ok()) return drv::RefuseTooLong(port, "Line length", f.Length(), LOCAL_PORT_REQUEST_FRAME);
    // Input is cleared only before a line that goes out: with nothing sent, an answer already
    // on its way is the one awaited.
    if (f.Length() > 1) drv::SendFrame(port, tx, f.Length(), true);
    ExpectReply(s, true);
    return PROTOCOL_OK;
}

bool StartsWithOk(const drv::ReplyState& r) {
    return *r.count >= 2 && strncasecmp(reinterpret_cast<const char*>(r.area), "OK", 2) == 0;
}

// Whether the reply holds the text (either case) from its fourth byte on, ending before its CR LF.
bool Holds(const drv::ReplyState& r, const char* text, int32_t length) {
    const auto* a = reinterpret_cast<const char*>(r.area);
    for (int32_t at = 3; at + length <= *r.count - 2; ++at) {
        if (strncasecmp(a + at, text, static_cast<size_t>(length)) == 0) return true;
    }
    return false;
}

int32_t RefuseErrorPacket(LOCAL_PORT_STRUCT* port, const drv::ReplyState& r) {
    std::string text(reinterpret_cast<const char*>(r.area), static_cast<size_t>(*r.count));
    SetProtocolErrorText(port, "Received Error Data Packet from NX100.\n%s", text.c_str());
    return PROTOCOL_REPLY_REJECTED;
}

// The check of a complete reply by the link state; 1 advances the state, 1000 drops the reply.
int32_t CheckReply(const Session& s) {
    const drv::ReplyState r = drv::PortReply(s.port);
    PortState* st = s.st;
    switch (st->link) {
        case kDisconnected:
            if (!StartsWithOk(r)) return RefuseErrorPacket(s.port, r);
            if (!Holds(r, "NX Information Server", 21)) return PROTOCOL_CODE_BAD;
            st->link = kConnected;
            return PROTOCOL_OK;
        case kConnected: {
            if (!StartsWithOk(r)) return RefuseErrorPacket(s.port, r);
            const auto nameLength = static_cast<int32_t>(std::strlen(st->command.name));
            const int32_t echo = st->command.echoLength < nameLength ? st->command.echoLength : nameLength;
            if (!Holds(r, st->command.name, echo)) return PROTOCOL_CODE_BAD;
            st->link = kRequestAccepted;
            return PROTOCOL_OK;
        }
        case kRequestAccepted: st->link = kAnswerReceived; return PROTOCOL_OK;
        default: return PROTOCOL_OK;
    }
}

// Runs the link until the answer line is in: each good reply sends the next line within the
// same call, a reply that is not the one awaited is dropped and the wait starts over. Answers 1
// with the answer in the receive area, 2 while a read waits, or the failure.
int32_t RunUntilAnswer(const Session& s) {
    LOCAL_PORT_STRUCT* port = s.port;
    for (;;) {
        const int32_t r = s.blocking ? drv::AwaitFrame(drv::PortBytes(port), RuleOf(s.st), drv::PortReply(port), s.deadline)
                                     : drv::CollectFrame(drv::PortBytes(port), RuleOf(s.st), drv::PortReply(port), s.deadline);
        if (r == PROTOCOL_TIMEOUT) s.st->link = kDisconnected;  // the next call connects again
        if (r != drv::kFrameComplete) return r;
        const int32_t c = CheckReply(s);
        if (c == PROTOCOL_CODE_BAD) {
            ExpectReply(s, false);
            if (s.blocking) {
                *s.writeBoundArmed = 1;
                s.timer->Reset();
            } else {
                drv::RestartReadWait(port);
            }
            continue;
        }
        if (c != PROTOCOL_OK) return c;
        if (s.st->link == kAnswerReceived) return PROTOCOL_OK;
        const int32_t sent = SendNextStep(s);
        if (sent != PROTOCOL_OK) return sent;
    }
}

// The answer's comma-separated fields, at most 51, from the cell on: each as a number into WORD,
// DWORD and FLOAT and as its text into STRING.
int32_t StoreAnswerFields(LOCAL_PORT_STRUCT* port, PortState* st, int32_t cell) {
    st->link = kConnected;
    const drv::ReplyState r = drv::PortReply(port);
    if (*r.count <= 1) return PROTOCOL_OK;
    const std::string text(reinterpret_cast<const char*>(r.area), static_cast<size_t>(*r.count - 1));
    CommaBlockString fields(text.c_str());
    for (int32_t i = 0; i < kMaxFields && !fields.IsEnd(); ++i) {
        char field[81];
        fields.GetToken(field, sizeof field);
        PokeWordDwordFloatFromDouble(port, cell + i, std::strtod(field, nullptr));
        PokeString(port, cell + i, field);
    }
    return PROTOCOL_OK;
}

// A read or write starting anew leaves an earlier exchange's answer behind.
void BeginCommand(PortState* st, const Command& c) {
    if (st->link == kRequestAccepted || st->link == kAnswerReceived) st->link = kConnected;
    st->command = c;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t address, const char* extra1, double value, uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* text = extra1 ? extra1 : "";
    // A NaN or an infinity has no integer, so no digits for the data line.
    if (!std::isfinite(value) && PrintsValue(text)) return drv::RefuseNonFiniteValue(port, value);
    const auto value16 = static_cast<int16_t>(drv::WrapToU16(value));
    Command c;
    bool storeAnswer = false;
    if (!WriteCommand(text, value16, extra2, c)) {
        if (text[0] == '\0' || kReadTable.Lookup(text, 0) == 0) {
            SetProtocolErrorText(port, "Write Command Input Error. Write Command = START, ...");
            return PROTOCOL_REPLY_REJECTED;
        }
        c = ReadCommand(text, extra2, value16);
        storeAnswer = true;
    }
    // The answer of a read command goes to the cell the address's hexadecimal digits spell in
    // decimal (0012h: cell 12); a letter among them names no cell.
    int32_t cell = 0;
    if (storeAnswer && !drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), cell)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    BeginCommand(st, c);
    SecondTimer timer;
    const uint32_t started = plat::TickCount();
    uint8_t boundArmed = 0;
    const Session s{port, st, &timer,
                    drv::Deadline::Seconds(&timer, port->writeTimeoutSec)
                        .BoundedBy(&started, &boundArmed, drv::WholeWaitBoundMs(int64_t{port->writeTimeoutSec} * 1000)),
                    &boundArmed, true};
    int32_t r = SendNextStep(s);
    if (r == PROTOCOL_OK) r = RunUntilAnswer(s);
    if (r != PROTOCOL_OK) return r;
    return storeAnswer ? StoreAnswerFields(port, st, cell) : PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "YASKAWA NX100 Robot"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    if (!NewDriverState<PortState>(port)) return 0;
    // The driver has no options: the option text is not read.
    CallPlcDeviceClear(&port->device);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m || !port->responseTimer) return PROTOCOL_BAD_COMMAND;
    const Session s{port, st, port->responseTimer, drv::PortReadDeadline(port), nullptr, false};
    if (!port->readPending) {
        BeginCommand(st, ReadCommand(drv::TypeText(m).c_str(), static_cast<int32_t>(m->extraParam[0]),
                                     static_cast<int32_t>(m->extraParam[1])));
        const int32_t r = SendNextStep(s);
        if (r != PROTOCOL_OK) return r;
        port->readPending = 1;
        return PROTOCOL_PENDING;
    }
    const int32_t r = RunUntilAnswer(s);
    return r == PROTOCOL_OK ? StoreAnswerFields(port, st, m->bufferAddress) : r;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, address, extra1, value, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, address, extra1, value, extra2);
}

// Seven columns: the standard five and the two data fields of the request.
constexpr int kWidths[7] = {12, 15, 12, 10, 10, 10, 50};

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[7] = {"Station,",   "read Command,", "start address,", "buf address,",
                                             "Read Size,", "Data1,",        "Data2(YASKAWA NX100 Robot)"};
    const int32_t unit = drv::CharacterUnit(dc);
    const int32_t height = drv::FontHeight(dc);
    for (int i = 0; i < 7; ++i) {
        const VL_RECT cell{x, y, x + kWidths[i] * unit, y + height};
        DrawTextInRect(dc, kCaptions[i], &cell, i < 6 ? VL_DT_CENTER : VL_DT_LEFT);
        x += kWidths[i] * unit;
    }
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* m) {
    if (!m) return;
    char cells[7][48];
    std::snprintf(cells[0], sizeof cells[0], "%s", drv::StationText(m).c_str());
    std::snprintf(cells[1], sizeof cells[1], "%s", drv::TypeText(m).c_str());
    drv::FormatStartAddress(m, cells[2], sizeof cells[2]);
    std::snprintf(cells[3], sizeof cells[3], "%3d", m->bufferAddress);
    std::snprintf(cells[4], sizeof cells[4], "%3d", m->readSize);
    std::snprintf(cells[5], sizeof cells[5], "%3d", static_cast<int32_t>(m->extraParam[0]));
    std::snprintf(cells[6], sizeof cells[6], "%3d", static_cast<int32_t>(m->extraParam[1]));
    const int32_t unit = drv::CharacterUnit(dc);
    const int32_t height = drv::FontHeight(dc);
    for (int i = 0; i < 6; ++i) {
        const VL_RECT cell{x, y, x + kWidths[i] * unit, y + height};
        DrawTextInRect(dc, cells[i], &cell, VL_DT_CENTER);
        x += kWidths[i] * unit;
    }
    // Data2 starts four units into its column.
    const VL_RECT last{x + 4 * unit, y, x + (4 + kWidths[6]) * unit, y + height};
    DrawTextInRect(dc, cells[6], &last, VL_DT_LEFT);
}
