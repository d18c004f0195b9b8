// DIM P&C digital display: shows a number on displays 0 to 99. Write-only and stateless: a word
// write sends '(', the station in two digits, the value text and CR, with no answer awaited.
// Extra2 gives the decimals: 1 to 3 print the value in fixed point with that many decimals
// (above 3 counts as 1), 0 prints the value's integer part as an unsigned 16-bit number.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "drivers/framework/driver.h"
#include "drivers/lighting/common/write_only_display.h"

namespace {

constexpr int32_t kMaxStation = 99;
// '(', two station digits and CR around the value text.
constexpr int32_t kFrameOverhead = 4;

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "DIM P&C"); }

// No state: the framework's usual un-init finds nothing to free.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT*) { return 1; }

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "station, type, address, buf address, read size (DIM P&C)");
}

// The five usual columns and the line's sixth and seventh fields.
void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    if (!method) return;
    lighting::DrawDecimalRow(dc, x, y, method);
    const int32_t unit = drv::CharacterUnit(dc);
    const int positions[2] = {18, 21};
    for (int i = 0; i < 2; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "%3d", static_cast<int>(method->extraParam[i]));
        drv::TextOutString(dc, x + unit * positions[i], y, text);
    }
}

int32_t DriverRead(LOCAL_PORT_STRUCT*, int32_t) { return PROTOCOL_OK; }

int32_t DriverWriteBit(LOCAL_PORT_STRUCT*, int32_t, int32_t, uint16_t, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, double value, const char*, uint16_t extra2,
                        const char*) {
    if (!port) return PROTOCOL_OK;
    CallPlcDeviceClear(&port->device);
    if (station < 0 || station > kMaxStation) {
        SetProtocolErrorText(port, "Invalid Station Number. station no = 0 ~ 99.");
        return PROTOCOL_DRIVER_ERROR;
    }
    // NaN or an infinity has no digits ("nan" would go as the value text): refused unsent.
    if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    // A value of hundreds of digits would not fit the transmit area: it is refused unsent.
    char text[512];
    if (extra2 == 0) {
        std::snprintf(text, sizeof text, "%d", static_cast<int>(drv::WrapToU16(value)));
    } else {
        const int decimals = extra2 > 3 ? 1 : extra2;
        std::snprintf(text, sizeof text, "%3.*f", decimals, value);
    }
    const int32_t limit = LOCAL_PORT_REQUEST_FRAME - kFrameOverhead;
    const int32_t textLength = static_cast<int32_t>(std::strlen(text));
    if (textLength > limit) return drv::RefuseTooLong(port, "Value Text Length", textLength, limit);
    uint8_t* frame = port->requestFrame;
    const int32_t length = std::snprintf(reinterpret_cast<char*>(frame), LOCAL_PORT_REQUEST_FRAME, "(%02d%s\r",
                                         static_cast<int>(station), text);
    port->requestLength = length;
    lighting::SendUnanswered(port, frame, length, 0);
    return PROTOCOL_OK;
}
