// CI line display: shows a six-digit number. Write-only and stateless: a word write sends one
// 10-byte text frame, STX, the station in two digits, the value in six digits, ETX, and no answer
// is awaited. Reads and bit writes do nothing.
#include <cmath>
#include <cstdio>

#include "drivers/framework/driver.h"
#include "drivers/lighting/common/write_only_display.h"

namespace {

constexpr int32_t kFrameLength = 10;

// Prints into the frame's fixed field [at, at + width): a longer printed number keeps its first
// digits, as the display's field holds no more.
void PutField(uint8_t* frame, int at, int width, const char* format, long long value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    for (int i = 0; i < width && text[i] != '\0'; ++i) frame[at + i] = static_cast<uint8_t>(text[i]);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "CI Line Display"); }

// No state: the framework's usual un-init finds nothing to free.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT*) { return 1; }

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "station, type, address, buf address, read size, []");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    lighting::DrawDecimalRow(dc, x, y, method);
}

int32_t DriverRead(LOCAL_PORT_STRUCT*, int32_t) { return PROTOCOL_OK; }

int32_t DriverWriteBit(LOCAL_PORT_STRUCT*, int32_t, int32_t, uint16_t, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

// The value goes with its fraction dropped; a negative value, which six digits cannot show, goes
// as 000000 rather than as the digits of its wrapped-around unsigned form.
int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, double value, const char*, uint16_t,
                        const char*) {
    if (!port) return PROTOCOL_OK;
    // The station goes as its first two printed digits (123 as 12); a negative station would go
    // as a minus sign and a digit, which no display reads as its number.
    if (station < 0) {
        SetProtocolErrorText(port, "Station Number Range Error. Station = %d, Need 0 or more", station);
        return PROTOCOL_BAD_STATION;
    }
    // Six digits of the value: NaN or an infinity has none (NaN would show 000000).
    if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    const long long shown = value > 0 ? static_cast<long long>(drv::WrapToU32(value)) : 0;
    uint8_t frame[kFrameLength] = {0x02, '0', '0', '0', '0', '0', '0', '0', '0', 0x03};
    PutField(frame, 1, 2, "%02lld", station);
    PutField(frame, 3, 6, "%06lld", shown);
    lighting::SendUnanswered(port, frame, kFrameLength, kFrameLength);
    return PROTOCOL_OK;
}
