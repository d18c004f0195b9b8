// NDL lamp controller: sets the brightness of the lamps of a floor and room. Write-only and
// stateless: a write sends the 4-byte command (room + floor x 16, FFh, level code, 20h) with no
// answer awaited, and mirrors the level into the port's WORD cell floor x 100 + room (each kept
// to two digits). The write address is the floor, Extra2 the room; the station is not used.
#include <cmath>

#include "drivers/framework/driver.h"
#include "drivers/lighting/common/write_only_display.h"

namespace {

constexpr int32_t kFrameLength = 4;

// The controller knows five brightness steps.
uint8_t LevelCode(uint8_t level) {
    if (level <= 5) return 0x00;
    if (level <= 35) return 0x01;
    if (level <= 65) return 0x02;
    if (level <= 95) return 0x04;
    return 0x08;
}

int32_t SetLevel(LOCAL_PORT_STRUCT* port, int32_t address, uint8_t level, uint16_t room) {
    if (!port) return PROTOCOL_OK;
    const uint16_t floor = static_cast<uint16_t>(address);
    const uint8_t frame[kFrameLength] = {static_cast<uint8_t>(room + floor * 16), 0xFF, LevelCode(level), 0x20};
    PokeWord(port, (floor % 100) * 100 + room % 100, level);
    lighting::SendUnanswered(port, frame, kFrameLength, 0);
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "NDL Lamp Controller"); }

// No state: the framework's usual un-init finds nothing to free.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT*) { return 1; }

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "floor, , room, buf address, read size");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    lighting::DrawDecimalRow(dc, x, y, method);
}

int32_t DriverRead(LOCAL_PORT_STRUCT*, int32_t) { return PROTOCOL_OK; }

// Bit 1 sets level 100, bit 0 level 0.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, uint16_t value, const char*, uint16_t extra2,
                       const char*) {
    return SetLevel(port, address, value ? 100 : 0, extra2);
}

// The level is the value's low byte (300 sets 44).
int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double value, const char*, uint16_t extra2,
                        const char*) {
    // NaN or an infinity has no low byte: refused, nothing sent or mirrored.
    if (!port) return PROTOCOL_OK;
    if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    return SetLevel(port, address, static_cast<uint8_t>(drv::WrapToU32(value)), extra2);
}
