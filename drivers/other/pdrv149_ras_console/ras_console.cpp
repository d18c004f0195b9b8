// Text console of a remote access server over a telnet-style connection: the "login:" and
// "password:" prompts are answered with the configured user name and password (both hidden in
// the code view), and at "local>" the console commands are sent: the status of a serial port,
// whose input and output signal lines are stored as bit sets, enabling or disabling an entry of
// the telephone list with a logout of its port, or a reinitialisation. An answer ends at the next
// prompt, or 2 seconds after the command once anything has arrived.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/calendar.h"
#include "common/timers.h"
#include "drivers/framework/driver.h"
#include "platform/clock.h"

namespace {

constexpr int kKeptLines = 50;
constexpr int kLineRoom = 82;
constexpr int32_t kQuietSec = 2;
constexpr int kSequencePorts = 16;

enum Prompt : int32_t { kNone = 0, kLogin = 1, kPassword = 2, kLocal = 3 };
enum class Command { Status, Init, Enable, Disable, LineEndOnly };

struct PortState {
    int32_t promptState = kNone;
    int32_t timeoutCount = 0;
    char userName[80] = "TELNOPER";
    char password[80] = {};
    char outputLines[kKeptLines][kLineRoom] = {};
    int32_t outputLineCount = 0;
    int32_t sequenceMode = -1;
    uint8_t dataSeen = 0;
    uint8_t scheduleDone = 0;
    uint8_t scheduleEnabled = 0;
    int8_t scheduleSecond = 15;
    int8_t sequencePort = 0;
    SecondTimer quietTimer;
};

// After every byte: a line beginning with a prompt completes the answer.
drv::ByteVerdict OnByte(const uint8_t* area, int32_t count, void* context) {
    auto* st = static_cast<PortState*>(context);
    st->dataSeen = 1;
    auto begins = [&](const char* prompt) {
        const auto n = static_cast<int32_t>(std::strlen(prompt));
        return count >= n && std::memcmp(area, prompt, static_cast<size_t>(n)) == 0;
    };
    if (begins("local>")) {
        st->promptState = kLocal;
        return drv::ByteVerdict::CompleteNow();
    }
    if (begins("login:")) {
        st->promptState = kLogin;
        return drv::ByteVerdict::CompleteNow();
    }
    if (begins("password:")) {
        st->promptState = kPassword;
        return drv::ByteVerdict::CompleteNow();
    }
    return drv::ByteVerdict::Next();
}

Command ConsoleCommandCode(const char* text) {
    if (std::strncmp(text, "INIT", 4) == 0) return Command::Init;
    if (std::strncmp(text, "POEN", 4) == 0) return Command::Enable;
    if (std::strncmp(text, "PODI", 4) == 0) return Command::Disable;
    if (std::strncmp(text, "PO", 2) == 0) return Command::LineEndOnly;
    return Command::Status;
}

// One line and its CR LF, then the pause the console needs; hidden in the code view when secret.
void SendLine(LOCAL_PORT_STRUCT* port, const char* text, bool secret) {
    char line[256];
    const int n = std::snprintf(line, sizeof line, "%s\r\n", text);
    const int32_t length = n < 0 ? 0 : (n >= static_cast<int>(sizeof line) ? static_cast<int32_t>(sizeof line) - 1 : n);
    if (secret && length > 2) drv::HideInCodeView(port, 0, length - 2);
    drv::SendFrame(port, line, length);
    plat::SleepMs(100);
}

void SendConsoleInput(LOCAL_PORT_STRUCT* port, PortState* st, Command command, int32_t station, int32_t n) {
    char text[128];
    switch (st->promptState) {
        case kLogin: SendLine(port, st->userName, true); return;
        case kPassword: SendLine(port, st->password, true); return;
        case kLocal: break;
        default: SendLine(port, "", false); return;
    }
    switch (command) {
        case Command::Init: std::snprintf(text, sizeof text, "initialize delay %d", 0); break;
        case Command::Enable:
        case Command::Disable:
            std::snprintf(text, sizeof text, "set tel list %04d c %s", 2001 + n,
                          command == Command::Enable ? "enabled" : "disabled");
            SendLine(port, text, false);
            std::snprintf(text, sizeof text, "logout po %d", n + 1);
            break;
        case Command::LineEndOnly: text[0] = '\0'; break;
        case Command::Status: std::snprintf(text, sizeof text, "show po %d status", station == 0 ? 1 : station); break;
    }
    SendLine(port, text, false);
}

void ResetAnswer(LOCAL_PORT_STRUCT* port, PortState* st) {
    if (port->responseTimer) port->responseTimer->Reset();
    st->quietTimer.Reset();
    st->dataSeen = 0;
    st->outputLineCount = 0;
    drv::ResetReply(drv::PortReply(port), 1);
    std::memset(st->outputLines, 0, sizeof st->outputLines);
}

drv::FrameRule LineRule(PortState* st) {
    drv::FrameRule r{.end = drv::EndRule::Terminator('\n'), .capacity = LOCAL_PORT_REPLY_BUFFER};
    r.onByte = drv::ByteHook{OnByte, st};
    return r;
}

// The answer so far: kFrameComplete at a prompt or after the quiet time, 2 for more, or the
// failure. Lines ended by LF are kept (the first 50, each up to 81 bytes). The time limit is
// tested before the quiet time: an answer still without a prompt when both have run is a
// time-out.
int32_t AnswerLoop(LOCAL_PORT_STRUCT* port, PortState* st, const drv::Deadline& deadline) {
    const drv::ReplyState reply = drv::PortReply(port);
    const drv::FrameRule rule = LineRule(st);
    for (;;) {
        if (deadline.Expired()) return deadline.timeoutResult;
        if (st->dataSeen && st->quietTimer.IsExpired(kQuietSec)) {
            CallDisplayRecvCodeNextLine(port->portNumber);
            return drv::kFrameComplete;
        }
        const int32_t r = drv::CollectReply(port, rule, reply, deadline);
        if (r != drv::kFrameComplete) return r;
        const int32_t n = *reply.count;
        if (n > 0 && reply.area[n - 1] == '\n') {
            if (st->outputLineCount < kKeptLines) {
                const int32_t keep = n < kLineRoom - 1 ? n : kLineRoom - 1;
                std::memcpy(st->outputLines[st->outputLineCount], reply.area, static_cast<size_t>(keep));
                st->outputLines[st->outputLineCount][keep] = '\0';
            }
            st->outputLineCount += 1;
            drv::ResetReply(reply, 1);
            continue;
        }
        return drv::kFrameComplete;  // a prompt
    }
}

uint16_t SignalBits(const char* rest) {
    uint16_t bits = 0;
    const char* p = rest;
    while (*p) {
        while (*p == ' ') ++p;
        if (!*p) break;
        const char* word = p;
        while (*p && *p != ' ') ++p;
        if (p - word >= 3) {
            if (std::strncmp(word, "DSR", 3) == 0) bits |= 1;
            if (std::strncmp(word, "CTS", 3) == 0) bits |= 2;
            if (std::strncmp(word, "DCD", 3) == 0) bits |= 4;
            if (std::strncmp(word, "DTR", 3) == 0) bits |= 8;
            if (std::strncmp(word, "RTS", 3) == 0) bits |= 16;
        }
    }
    return bits;
}

bool EndsWith(const char* text, const char* tail) {
    const size_t n = std::strlen(text), t = std::strlen(tail);
    return n >= t && std::strcmp(text + n - t, tail) == 0;
}

void ParseSignalLines(LOCAL_PORT_STRUCT* port, PortState* st, int32_t base) {
    const int kept = st->outputLineCount < kKeptLines ? st->outputLineCount : kKeptLines;
    for (int i = 0; i < kept; ++i) {
        if (st->outputLines[i][0] == '\0') continue;
        CommaBlockString fields;
        fields.Set(st->outputLines[i]);
        fields.SetSeparator(':');
        while (!fields.IsEnd()) {
            char field[80] = {};
            fields.GetToken(field, sizeof field);
            const char* f = field;
            while (*f == ' ') ++f;
            const bool input = EndsWith(f, "input signals");
            const bool output = !input && EndsWith(f, "output signals");
            if (!input && !output) continue;
            char rest[kLineRoom] = {};
            fields.GetRest(rest, sizeof rest);
            // The line's own CR LF ends the last word.
            for (char* c = rest; *c; ++c) {
                if (*c == '\r' || *c == '\n') *c = ' ';
            }
            // A cell past 65535 is left out: cut to 16 bits it would be cell 0 and those after it.
            const int32_t cell = base + (input ? 0 : 1);
            if (cell <= 0xFFFF) PokeWord(port, cell, SignalBits(rest));
        }
    }
}

int32_t CheckEnableSchedule(PortState* st) {
    if (st->scheduleEnabled && !st->scheduleDone && GetLocalSystemTime().second >= st->scheduleSecond) {
        st->sequencePort = 0;
        st->scheduleDone = 1;
        return 1;
    }
    return -1;
}

struct Target {
    Command command;
    int32_t station;
    int32_t n;
};

Target MethodTarget(const SCAN_METHOD_STRUCT* m) {
    return {ConsoleCommandCode(drv::TypeText(m).c_str()), m->station, static_cast<uint16_t>(m->startAddress)};
}

void SendSequenceStep(LOCAL_PORT_STRUCT* port, PortState* st) {
    SendConsoleInput(port, st, Command::Enable, 0, st->sequencePort);
    st->sequencePort = static_cast<int8_t>(st->sequencePort + 1);
    ResetAnswer(port, st);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "SunnyWay Ras Telent"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    const auto option = drv::OptionText(port);
    if (option.c_str()[0] != '\0') {
        CommaBlockString fields;
        fields.Set(option.c_str());
        fields.GetToken(st->userName, sizeof st->userName);
        fields.GetToken(st->password, sizeof st->password);
        for (int field = 3; field <= 6 && !fields.IsEnd(); ++field) {
            char text[50] = {};
            fields.GetToken(text, sizeof text);
            if (text[0] == '\0') continue;
            const int v = std::atoi(text);
            if (field == 3) st->scheduleEnabled = v != 0 ? 1 : 0;
            if (field == 4) st->scheduleSecond = static_cast<int8_t>(v);
        }
    }
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const Target t = MethodTarget(m);
    if (!port->readPending) {
        CallPlcDeviceClear(&port->device);
        st->sequenceMode = CheckEnableSchedule(st);
        if (st->sequenceMode == 1 && st->promptState == kLocal) {
            SendSequenceStep(port, st);
        } else {
            // The port index of the list commands is the start address whole: cut to 16 bits,
            // 70000 would enable or disable entry and port 4464.
            const bool listCommand = t.command == Command::Enable || t.command == Command::Disable;
            if (listCommand && (m->startAddress < 0 || m->startAddress > 0xFFFF))
                return drv::RefuseTooLong(port, "Start Address", m->startAddress, 0xFFFF);
            SendConsoleInput(port, st, t.command, t.station, t.n);
            ResetAnswer(port, st);
        }
        port->readPending = 1;
        return PROTOCOL_PENDING;
    }
    // A console that keeps prompting for its login (a wrong password) would hold the read for
    // ever: the login steps restart the time-out within the bound on the whole wait.
    const drv::Deadline deadline = drv::PortReadDeadline(port);
    for (;;) {
        const int32_t r = AnswerLoop(port, st, deadline);
        if (r == PROTOCOL_TIMEOUT) {
            if (++st->timeoutCount > 5) {
                st->timeoutCount = 0;
                st->promptState = kNone;
            }
            return r;
        }
        if (r != drv::kFrameComplete) return r;
        if (st->promptState != kLocal) {
            SendConsoleInput(port, st, t.command, t.station, t.n);
            ResetAnswer(port, st);
            drv::RestartReadWait(port);
            continue;
        }
        if (st->sequenceMode == 1 && st->sequencePort < kSequencePorts) {
            drv::BeginReadWait(port);  // logged in: the sequence's commands each have their time-out
            SendSequenceStep(port, st);
            continue;
        }
        if (t.command == Command::Status && st->sequenceMode == -1) ParseSignalLines(port, st, m->bufferAddress);
        return PROTOCOL_OK;
    }
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const Command command = ConsoleCommandCode(extra1 ? extra1 : "");
    // A status write stores at the address as typed (120 arrives as 120h), all of its digits read
    // as decimal; one holding a digit A-F names no such cell and is refused unsent, where reading
    // it up to the letter would store at another cell (1Ah at 1). The other commands do not use it.
    int32_t base = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), base) && command == Command::Status)
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    // The cells are 16-bit numbers: a first cell past 65535 would store at another cell.
    if (command == Command::Status && base > 0xFFFF)
        return drv::RefuseTooLong(port, "Write Address", base, 0xFFFF, PROTOCOL_BAD_ADDRESS);
    // POEN and PODI name the list entry and the port by the value; one that is no number names
    // none (NaN went out as entry 2001 and port 1).
    if ((command == Command::Enable || command == Command::Disable) && !std::isfinite(value))
        return drv::RefuseNonFiniteValue(port, value);
    const int32_t n = drv::WrapToU16(value);
    // Each step has the write time-out; a console that keeps prompting for its login (a wrong
    // password) ends the write after four of them instead of holding the port for ever.
    SecondTimer timer;
    const uint32_t started = plat::TickCount();
    uint8_t loginRepeated = 0;
    const drv::Deadline deadline =
        drv::Deadline::Seconds(&timer, port->writeTimeoutSec)
            .BoundedBy(&started, &loginRepeated, drv::WholeWaitBoundMs(int64_t{port->writeTimeoutSec} * 1000));
    for (;;) {
        SendConsoleInput(port, st, command, station, n);
        ResetAnswer(port, st);
        timer.Reset();
        int32_t r = PROTOCOL_PENDING;
        while ((r = AnswerLoop(port, st, deadline)) == PROTOCOL_PENDING) plat::SleepMs(1);
        if (r != drv::kFrameComplete) return r;
        if (st->promptState == kLocal) break;
        loginRepeated = 1;
    }
    if (command == Command::Status) ParseSignalLines(port, st, base);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char* addressText) {
    return DriverWriteWord(port, station, address, value, extra1, extra2, addressText);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "station,    type,    address, buf address, read size (SunnyWay Ras Telent)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawOneLineRow(dc, x, y, method, drv::OneLineLayout{{0, 8, 18, 30, 42}});
}
