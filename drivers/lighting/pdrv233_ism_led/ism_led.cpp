// ISM 2.3 inch four-digit LED display: shows a number with its decimal point and sign, or the
// fixed H and L patterns. Write-only: a write sends one 12-byte frame with no answer awaited and
// mirrors the value into the port's WORD, DWORD and FLOAT cells at the write address (its
// hexadecimal digits read as a decimal number).
#include <cctype>
#include <cmath>

#include "drivers/framework/driver.h"
#include "drivers/lighting/common/write_only_display.h"

namespace {

constexpr int32_t kFrameLength = 12;

struct PortState {};  // the frames depend on nothing kept between writes

enum class Mode { High, Low, Number };

Mode ModeOf(const char* extra1) {
    const int c = std::toupper(static_cast<unsigned char>(extra1 ? extra1[0] : 0));
    if (c == 'H') return Mode::High;
    if (c == 'L') return Mode::Low;
    return Mode::Number;
}

// The decimal point code: 3 no decimals, 2 one, 1 two, 0 three. Chosen from the magnitude when
// Extra2 does not name it: as many decimals as the value has, as far as four digits allow.
uint8_t PointCode(double v, uint16_t extra2) {
    if (extra2 >= 1 && extra2 <= 4) return static_cast<uint8_t>(4 - extra2);
    const int64_t m = drv::TruncToInt64(v * 1000);
    if (v >= 1000 || m % 1000 == 0) return 3;
    if (v >= 100 || m % 100 == 0) return 2;
    if (v >= 10 || m % 10 == 0) return 1;
    return 0;
}

int32_t WriteDisplay(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* extra1, double value,
                     uint16_t extra2) {
    if (!DriverStateOf<PortState>(port)) return PROTOCOL_BAD_COMMAND;
    uint8_t frame[kFrameLength] = {0xA0, static_cast<uint8_t>(station), 0x10, 0x06, 0, 0, 0, 0, 0x03, 0x00, 0, 0xB0};
    const Mode mode = ModeOf(extra1);
    if (mode != Mode::Number) {
        const uint8_t digit = mode == Mode::High ? 0x0F : 0x0B;
        for (int i = 4; i < 8; ++i) frame[i] = digit;
    } else {
        // The digits are those of the value: NaN or an infinity has none, and nothing is sent or
        // mirrored for it.
        if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
        const double v = value < 0 ? -value : value;
        const uint8_t point = PointCode(v, extra2);
        static constexpr double kScale[4] = {1000, 100, 10, 1};
        // Only the four lowest digits can be shown: they are taken from the whole shown integer,
        // not from its 16-bit wrap (which would show 4463 for 99999).
        const int64_t n = drv::TruncToInt64(v * kScale[point]);
        frame[4] = static_cast<uint8_t>(n / 1000 % 10);
        frame[5] = static_cast<uint8_t>(n / 100 % 10);
        frame[6] = static_cast<uint8_t>(n / 10 % 10);
        frame[7] = static_cast<uint8_t>(n % 10);
        frame[8] = point;
        frame[9] = value < 0 ? 0x10 : 0x00;
    }
    frame[10] = drv::Checksum8Range(frame, 2, 10) & 0x0F;
    lighting::SendUnanswered(port, frame, kFrameLength, 4);
    PokeWordDwordFloatFromDouble(port, address, value);
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "ISM 2.3Inch LED Display"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

namespace {
const drv::ColumnLayout kLayout = drv::ColumnLayout::Widths(15, 15, 12, 14, 50);
}  // namespace

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read type,", "start address,", "buf address,",
                                            "read size(ISM 2.3Inch LED Display)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, kLayout.LastCaptionIndented());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    // The captions' columns, the read size at its column's left edge: only the caption is set in 4 units.
    drv::DrawMethodRow(dc, x, y, method, kLayout.LastCellInColumn());
}

int32_t DriverRead(LOCAL_PORT_STRUCT*, int32_t) { return PROTOCOL_NOT_COUNTED; }

// The address is turned around (0x0012 mirrors into cell 12); one with a digit A-F, which names
// no decimal cell, is refused unsent.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return drv::ForwardWriteBit(port, station, address, value, extra1, extra2, WriteDisplay,
                                drv::AddressForm::HexDigitsAsDecimal);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return drv::ForwardWriteWord(port, station, address, value, extra1, extra2, WriteDisplay,
                                 drv::AddressForm::HexDigitsAsDecimal);
}
