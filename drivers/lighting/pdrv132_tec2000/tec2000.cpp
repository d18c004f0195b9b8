// TEC2000 system monitor of LPCU lighting and power units. It speaks the ZBus-LCMS frames
// (drivers/lighting/common/lcms_frames.h) but in two other roles: a read sends nothing and picks
// the frames that answer its command out of the traffic on the line, and a write sends its
// Extra1 text as one console command line closed by CR LF.
#include <cstring>

#include "drivers/framework/driver.h"
#include "drivers/lighting/common/lcms_frames.h"

namespace {

using lighting::LcmsCommand;

constexpr lighting::LcmsRole kRole{.transmitsReads = false, .dropsBadStart = false, .tecTables = true};

using PortState = lighting::LcmsPortState;

// The console takes one command per line closed by CR LF: a CR or LF inside the text would end
// the line early and send the rest as a second command. Any other byte (a tab, ESC) fits the line.
bool IsOneCommandLine(const char* text) { return std::strpbrk(text, "\r\n") == nullptr; }

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, const char* extra1) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* text = extra1 ? extra1 : "";
    if (!IsOneCommandLine(text)) {
        SetProtocolErrorText(port,
                             "Write Command Text Error. The command must be one line without CR or LF.");
        return PROTOCOL_DRIVER_ERROR;
    }
    const int32_t length = static_cast<int32_t>(strnlen(text, LOCAL_PORT_REQUEST_FRAME));
    if (length + 2 > LOCAL_PORT_REQUEST_FRAME) {
        return drv::RefuseTooLong(port, "Command Text Length", length, LOCAL_PORT_REQUEST_FRAME - 2);
    }
    lighting::ParseLcmsCommandText(text, st->command);
    if (length > 0) {
        std::memcpy(port->requestFrame, text, static_cast<size_t>(length));
        port->requestFrame[length] = '\r';
        port->requestFrame[length + 1] = '\n';
        drv::SendFrame(port, port->requestFrame, length + 2, true);
    }
    // An empty text sends nothing and still waits for a frame answering command 11h.
    return lighting::AwaitLcmsAnswer(port, st->command, kRole);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "TEC2000 System Monitor"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) { return lighting::LcmsDriverRead(port, index, kRole); }

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t, uint16_t, const char* extra1, uint16_t,
                       const char*) {
    return WriteTransaction(port, extra1);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t, double, const char* extra1, uint16_t,
                        const char*) {
    return WriteTransaction(port, extra1);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    lighting::DrawLcmsCaptions(dc, x, y, "read size(TEC2000 System Monitor)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    lighting::DrawLcmsRow(dc, x, y, method);
}
