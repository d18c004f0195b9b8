// CSS Tech McTc programmable controllers over short binary frames:
//
//   request  "**" letter station [program] lrc CR     lrc: the two's complement of the sum of
//   answer   "##" letter station [data] lrc CR             the bytes from the letter on
//
// Reads send C, Q or A; writes P (program 1 to 15), R, S, Q, A or C, and store their answer like
// a read at the write address. Bytes before the answer's "#" are dropped one by one.
#include <cctype>
#include <cmath>

#include "drivers/process/common/driver_checks.h"
#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr uint8_t kCr = 0x0D;
constexpr int32_t kEndTestFrom = 6;
constexpr int32_t kDataAnswerLength = 7;  // "##", letter, station, data, lrc, CR

struct PortState {
    char command = 'C';
};

constexpr drv::FrameRule kAnswer{.start = drv::StartFilter::Byte('#'),
                                 .end = drv::EndRule::Terminator(kCr),
                                 .limitBeforeTimeout = true};

char ReadCommand(const char* type) {
    const int c = std::toupper(static_cast<unsigned char>(type[0]));
    return c == 'Q' ? 'Q' : c == 'A' ? 'A' : 'C';
}

char WriteCommand(const char* text) {
    const int c = std::toupper(static_cast<unsigned char>(text ? text[0] : 0));
    for (char letter : {'P', 'R', 'S', 'Q', 'A', 'C'})
        if (c == letter) return letter;
    return 0;
}

// The station goes as one byte: one it cannot carry would reach another controller.
int32_t BuildRequest(LOCAL_PORT_STRUCT* port, uint8_t* f, char command, int32_t station, int32_t program) {
    if (station < 0 || station > 0xFF) return -drv::RefuseStationNumber(port, station, 0xFF);
    int32_t n = 0;
    f[n++] = '*';
    f[n++] = '*';
    f[n++] = static_cast<uint8_t>(command);
    f[n++] = static_cast<uint8_t>(station);
    if (command == 'P') f[n++] = static_cast<uint8_t>(program % 16);
    f[n] = drv::Lrc8(f, 2, n);
    ++n;
    f[n++] = kCr;
    return n;
}

void Store(LOCAL_PORT_STRUCT* port, int64_t cell, int32_t value) {
    if (proc::CellInRange(cell)) PokeWordDwordFloatFromInt(port, static_cast<int32_t>(cell), value);
}

int32_t CheckAnswer(LOCAL_PORT_STRUCT* port, char command, const uint8_t* a, int32_t n, int32_t station,
                    int32_t cell) {
    if (a[1] != '#') {
        SetProtocolErrorText(port, "Read Statt Code Error. Read Start = %c, Need Start = #", a[1]);
        return PROTOCOL_DRIVER_ERROR;
    }
    const bool echoes = command == 'C' || command == 'P' || command == 'R' || command == 'S';
    if (echoes && a[2] != static_cast<uint8_t>(command)) {
        SetProtocolErrorText(port, "Read Command Error. Read Command = %c, Need Command = %c", a[2], command);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (a[3] != static_cast<uint8_t>(station)) {
        SetProtocolErrorText(port, "Read Station Error. Read Station = %d, Need Station = %d", a[3], station & 0xFF);
        return PROTOCOL_DRIVER_ERROR;
    }
    const uint8_t need = drv::Lrc8(a, 2, n - 2);
    if (a[n - 2] != need) {
        SetProtocolErrorText(port, "Read Check Summ Error. Read Sum = %02X, Need Sum = %02X", a[n - 2], need);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (command == 'R' || command == 'S') return PROTOCOL_OK;
    if (command == 'Q' || command == 'A') {
        int64_t at = cell;
        if (a[2] == 'E') Store(port, at++, 2);
        Store(port, at, a[2] == 'R' ? 1 : 0);
        return PROTOCOL_OK;
    }
    // The data byte of a C or P answer: a six-byte answer has its LRC there.
    if (n < kDataAnswerLength) {
        SetProtocolErrorText(port, "Read Size Error. Read Size = %d, Need Size >= %d", n, kDataAnswerLength);
        return PROTOCOL_DRIVER_ERROR;
    }
    Store(port, cell, a[4]);
    return PROTOCOL_OK;
}

// The write address, the digits typed read whole as decimal, is the cell the answer is stored
// at; R and S store nothing and do not look at it. A cell past 65535 is left out like a read's.
int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, uint32_t address, int64_t value,
                         const char* extra1) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char command = WriteCommand(extra1);
    if (!command) {
        SetProtocolErrorText(port, "Write Command Error. Command = P, R, S, Q, A");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (command == 'P' && (value < 1 || value > 15)) {
        SetProtocolErrorText(port, "Program Write Number Error. Program NO. = 1 ~ 15");
        return PROTOCOL_DRIVER_ERROR;
    }
    int32_t cell = 0;
    if (command != 'R' && command != 'S' && !drv::HexDigitsAsDecimal(address, cell)) {
        return drv::RefuseNotDecimalAddress(port, address);
    }
    st->command = command;
    uint8_t frame[8];
    const int32_t n = BuildRequest(port, frame, command, station, static_cast<int32_t>(value));
    if (n < 0) return -n;
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::Exchange(port, frame, n, kAnswer, reply, {.clearInputFirst = true, .minLength = kEndTestFrom});
    if (r != drv::kFrameComplete) return r;
    return CheckAnswer(port, command, reply.area, *reply.count, station, cell);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "CSS Tech McTc"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::ReadStep(port, kAnswer, reply,
                                    {.frame = port->requestFrame, .minLength = kEndTestFrom, .clearInputFirst = true},
                                    [&](uint8_t* f, int32_t) {
                                        st->command = ReadCommand(drv::TypeText(m).c_str());
                                        return BuildRequest(port, f, st->command, m->station, 0);
                                    });
    if (r != drv::kFrameComplete) return r;
    return CheckAnswer(port, st->command, reply.area, *reply.count, m->station, m->bufferAddress);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    return WriteTransaction(port, station, static_cast<uint32_t>(address), value != 0 ? 1 : 0, extra1);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    const double whole = std::trunc(value);
    // Out of the int64 range (or NaN) is no program number: it stays refused.
    const int64_t v = std::isnan(whole) || whole > 1e15 || whole < -1e15 ? -1 : static_cast<int64_t>(whole);
    return WriteTransaction(port, station, static_cast<uint32_t>(address), v, extra1);
}

namespace {
drv::ColumnLayout McTcLayout() {
    drv::ColumnLayout l = drv::ColumnLayout::Widths(12, 12, 17, 12, 40);
    l.lastCellStart = 2;
    l.lastCellEnd = 40;
    l.dwordRowShift = 6;
    return l;
}
}  // namespace

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Data Type,", "Start Address,", "buf address,",
                                            "read size (CSS Tech McTc)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, McTcLayout());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, McTcLayout());
}
