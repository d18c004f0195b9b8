// LINSEIS LPD12 recorders speak plain text lines: the driver sends the operator's command text
// (the read method's type text, or a write's command text) with a CR, and the recorder answers
// with comma-separated fields ended by CR. Every field is stored as text and as a number at
// consecutive cells; which commands exist is the operator's business.
#include <cstring>
#include <string>

#include "drivers/process/common/driver_checks.h"
#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr int32_t kLongestCommand = LOCAL_PORT_REQUEST_FRAME - 1;  // and its CR
constexpr int32_t kFieldSize = 80;                                 // at most 79 characters a field

struct PortState {
    uint8_t unused = 0;
};

constexpr drv::FrameRule kLineRule{.end = drv::EndRule::Terminator(0x0D)};

// The command line in the request frame: the text unchanged and CR. A text longer than the frame
// holds with its CR is refused with its text. A CR or LF in the text would end the line early and
// start a second command: that text is refused with 2003, the recorder's only refusal, and no text
// of its own. Nothing is sent then. Answers the length or -result.
int32_t BuildCommandLine(LOCAL_PORT_STRUCT* port, const char* text, size_t limit) {
    const size_t length = strnlen(text, limit);
    if (length > static_cast<size_t>(kLongestCommand)) {
        return -drv::RefuseTooLong(port, "Command Length", static_cast<int64_t>(length), kLongestCommand);
    }
    const std::string command(text, length);
    if (!proc::IsOneLine(command.c_str())) return -PROTOCOL_SIZE_TOO_BIG;
    std::memcpy(port->requestFrame, command.data(), length);
    port->requestFrame[length] = 0x0D;
    return static_cast<int32_t>(length + 1);
}

// Each field of the line as its text and as a number (single precision) from cell a on. The
// stores take a 16-bit cell: fields past cell 65535 are left out instead of landing on cell 0.
int32_t StoreReplyFields(LOCAL_PORT_STRUCT* port, const uint8_t* line, int32_t n, int32_t a) {
    if (n <= 1) return PROTOCOL_OK;
    const std::string text(reinterpret_cast<const char*>(line), static_cast<size_t>(n - 1));
    CommaBlockString fields(text.c_str());
    for (int32_t i = 0; !fields.IsEnd(); ++i) {
        char field[kFieldSize] = {};
        fields.GetToken(field, kFieldSize);
        if (!proc::CellInRange(int64_t{a} + i)) break;
        PokeString(port, a + i, field);
        PokeWordDwordFloatFromFloat(port, a + i, static_cast<float>(textnum::ReadDouble(field)));
    }
    return PROTOCOL_OK;
}

drv::ColumnLayout Layout() { return drv::ColumnLayout::Widths(15, 15, 12, 14, 50); }

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "LINSEIS LPD12 Recorder"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!DriverStateOf<PortState>(port) || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::ReadStep(port, kLineRule, reply,
                                    {.frame = port->requestFrame, .minLength = 1, .clearInputFirst = true},
                                    [&](uint8_t*, int32_t) {
                                        return BuildCommandLine(port, m->typeText, sizeof m->typeText - 1);
                                    });
    if (r != drv::kFrameComplete) return r;
    return StoreReplyFields(port, reply.area, *reply.count, m->bufferAddress);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double, const char* extra1, uint16_t,
                        const char*) {
    if (!DriverStateOf<PortState>(port)) return PROTOCOL_BAD_COMMAND;
    // The first cell of the answer: the digits typed, the whole address read as decimal.
    int32_t first = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), first)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    const int32_t n = BuildCommandLine(port, extra1 ? extra1 : "", static_cast<size_t>(kLongestCommand) + 1);
    if (n < 0) return -n;
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::Exchange(port, port->requestFrame, n, kLineRule, reply, {.clearInputFirst = true});
    if (r != drv::kFrameComplete) return r;
    return StoreReplyFields(port, reply.area, *reply.count, first);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char* addressHex) {
    return DriverWriteWord(port, station, address, value, extra1, extra2, addressHex);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Command,", "start address,", "buf address,",
                                            "read size(LINSEIS LPD12 Recorder)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, Layout());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, Layout());
}
