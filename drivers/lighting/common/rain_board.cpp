#include "drivers/lighting/common/rain_board.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "drivers/framework/driver.h"
#include "drivers/lighting/common/kept_file.h"
#include "platform/clock.h"

namespace lighting {

MonthDayHour SplitMonthDayHour(uint32_t mmddhh) {
    return {static_cast<int32_t>((mmddhh / 10000) % 100), static_cast<int32_t>((mmddhh / 100) % 100),
            static_cast<int32_t>(mmddhh % 100)};
}

MonthDayHour LocalMonthDayHour() {
    const plat::LocalTime t = plat::GetLocalTime();
    return {t.month, t.day, t.hour};
}

bool ReadBoardWrite(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* extra1,
                    uint16_t extra2, BoardWrite& out) {
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), out.address)) {
        drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
        return false;
    }
    out.leadingZeros = station != 0;
    out.updateTime = extra2 == 0;
    out.storeOnly = extra1 && strcasecmp(extra1, "SET") == 0;
    return true;
}

void PutBoardNumber(char* out, uint32_t value, int digits, bool leadingZeros) {
    uint32_t modulus = 1;
    for (int i = 0; i < digits; ++i) modulus *= 10;
    char text[16];
    std::snprintf(text, sizeof text, leadingZeros ? "%0*u" : "%*u", digits, value % modulus);
    std::memcpy(out, text, static_cast<size_t>(digits));
}

void SendBoard(LOCAL_PORT_STRUCT* port, const char* frame, int32_t length) {
    drv::SendFrame(port, frame, length, true);
    port->receivedCount = 0;
    port->replyLength = 0;
}

namespace {

void PutLowFirst(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

void LoadSavedValues(const std::string& hostPath, const char* header, int32_t* values, size_t count) {
    std::FILE* f = std::fopen(hostPath.c_str(), "rb");
    if (!f) return;
    const size_t headerLength = std::strlen(header);
    std::vector<unsigned char> bytes(headerLength + 4 * count);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (got < headerLength || std::memcmp(bytes.data(), header, headerLength) != 0) return;
    const size_t whole = (got - headerLength) / 4;
    for (size_t i = 0; i < whole; ++i) {
        const unsigned char* b = bytes.data() + headerLength + 4 * i;
        values[i] = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
    }
}

void SaveValues(const std::string& hostPath, const char* header, const int32_t* values, size_t count) {
    std::string contents(header);
    for (size_t i = 0; i < count; ++i) PutLowFirst(contents, static_cast<uint32_t>(values[i]));
    WriteFileWhole(hostPath, contents);
}

void DrawRainBoardTitle(VlDrawContext* dc, int32_t x, int32_t y, const char* caption) {
    drv::TextOutString(dc, x, y, caption);
}

void DrawRainBoardRow(VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    if (!method) return;
    const int32_t unit = drv::CharacterUnit(dc);
    char cells[5][64];
    std::snprintf(cells[0], sizeof cells[0], "%3d", method->station);
    std::snprintf(cells[1], sizeof cells[1], "%.*s", static_cast<int>(sizeof method->typeText), method->typeText);
    std::snprintf(cells[2], sizeof cells[2], "%3d", method->startAddress);
    std::snprintf(cells[3], sizeof cells[3], "%3d", method->bufferAddress);
    std::snprintf(cells[4], sizeof cells[4], "%3d", method->readSize);
    static constexpr int kPositions[5] = {2, 8, 20, 30, 40};
    for (int i = 0; i < 5; ++i) drv::TextOutString(dc, x + unit * kPositions[i], y, cells[i]);
}

}  // namespace lighting
