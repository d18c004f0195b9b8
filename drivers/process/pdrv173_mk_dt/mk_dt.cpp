// MK Electronics DT series indicators and controllers. Every frame, both ways, is 14 bytes:
//
//   STX  code  station  vvvvvvv  sum  CR LF ETX
//
// code 08h asks for the value (seven blanks in the value field), 02h is a value answer, a write
// carries its own setting code (8 to 24, else 2). station is one byte; sum is the 8-bit byte sum
// of the ten bytes before it. The option's first field other than 0 makes each read send a
// request; by default a read only listens to a device that sends by itself.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "drivers/process/common/driver_checks.h"
#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr int32_t kLastStation = 0xFF;  // the station goes as one byte
constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kReadCode = 0x08;
constexpr uint8_t kValueCode = 0x02;
constexpr int32_t kFrameLength = 14;
constexpr int kValueAt = 3;
constexpr int kValueWidth = 7;

struct PortState {
    bool pollMode = false;
    int32_t commandCode = kValueCode;  // the setting code of the last write
};

constexpr drv::FrameRule kFrame{.start = drv::StartFilter::Byte(kStx), .end = drv::EndRule::Terminator(kEtx)};
// A write's wait tests the full receive area before its time-out.
constexpr drv::FrameRule kWriteFrame{
    .start = drv::StartFilter::Byte(kStx), .end = drv::EndRule::Terminator(kEtx), .limitBeforeTimeout = true};

// The frame's checks in their order; every failure 2006 with its text. The collector ends a
// frame at its first ETX from the 14th byte on, so it never holds fewer than 14 bytes.
int32_t CheckIndicatorFrame(LOCAL_PORT_STRUCT* port, const uint8_t* a, int32_t n, int32_t station) {
    if (n != kFrameLength) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Read Size = %02d, Need Size = %02d", n, kFrameLength);
        return PROTOCOL_DRIVER_ERROR;
    }
    const int need = static_cast<int>(static_cast<uint32_t>(station) & 0xFF);
    if (a[2] != need) {
        SetProtocolErrorText(port, "Received ID ( Station ) No Error. Read ID = %02d, Need ID = %02d", a[2], need);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (a[n - 3] != kCr) {
        SetProtocolErrorText(port, "Received End is not CR. Read code = %02Xh, Need Code = %02Xh", a[n - 3], kCr);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (a[n - 2] != kLf) {
        SetProtocolErrorText(port, "Received End is not LF. Read code = %02Xh, Need Code = %02Xh", a[n - 2], kLf);
        return PROTOCOL_DRIVER_ERROR;
    }
    const uint8_t sum = drv::Checksum8Range(a, 0, n - 4);
    if (sum != a[n - 4]) {
        SetProtocolErrorText(port, "Received Check Sum Error. Read Sum = %02X, Need Sum = %02X", a[n - 4], sum);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

int32_t StoreIndicatorValue(LOCAL_PORT_STRUCT* port, const uint8_t* a, int32_t n, int32_t cell) {
    if (a[1] != kValueCode) {
        SetProtocolErrorText(port, "Received Communication Code No Error. Read Code = %02Xh, Need ID = 02h or 08h",
                             a[1]);
        return PROTOCOL_DRIVER_ERROR;
    }
    char text[kValueWidth + 1] = {};
    std::memcpy(text, a + kValueAt, static_cast<size_t>(n - 4 - kValueAt));
    PokeWordDwordFloatFromDouble(port, cell, textnum::ReadDouble(text));
    return PROTOCOL_OK;
}

void Frame(uint8_t* f, uint8_t code, int32_t station, const char* value) {
    f[0] = kStx;
    f[1] = code;
    f[2] = static_cast<uint8_t>(static_cast<uint32_t>(station) & 0xFF);
    std::memcpy(f + kValueAt, value, kValueWidth);
    f[10] = drv::Checksum8Range(f, 0, 10);
    f[11] = kCr;
    f[12] = kLf;
    f[13] = kEtx;
}

int32_t ParseCommandCode(const char* text) {
    const int64_t n = textnum::ReadDecimal(text ? text : "");
    return n >= 8 && n <= 24 ? static_cast<int32_t>(n) : kValueCode;
}

// The value in seven characters by the decimals number (1 to 5, any other: a whole number). The
// field keeps the first seven characters of a longer text, as the device is sent it: decimals
// that do not fit are dropped (100000 with one decimal goes out as "100000."), but a text whose
// whole number does not fit would set another value: false.
bool FormatValue(double value, int decimals, char (&out)[kValueWidth + 1]) {
    if (!std::isfinite(value)) return false;
    char text[400];
    if (decimals >= 1 && decimals <= 5) {
        std::snprintf(text, sizeof text, "%7.*f", decimals, value);
    } else {
        const double whole = std::trunc(value);
        if (whole > 9999999 || whole < -999999) return false;
        std::snprintf(text, sizeof text, "%7lld", static_cast<long long>(whole));
    }
    const size_t wholeEnd = std::strcspn(text, ".");
    if (wholeEnd > kValueWidth) return false;
    std::memcpy(out, text, kValueWidth);
    out[kValueWidth] = '\0';
    return true;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, uint32_t address, double value,
                         const char* extraText, uint16_t decimals) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    // A write sends its station whole in the station byte: 257 would set indicator 1.
    if (station < 0 || station > kLastStation) return drv::RefuseStationNumber(port, station, kLastStation);
    st->commandCode = ParseCommandCode(extraText);
    // Code 8 stores the answer's value at the write address, typed in decimal digits.
    int32_t cell = 0;
    if (st->commandCode == kReadCode) {
        if (!drv::HexDigitsAsDecimal(address, cell)) return drv::RefuseNotDecimalAddress(port, address);
        // The store takes a 16-bit cell: one past 65535 would land on another cell.
        if (!proc::CellInRange(cell)) return drv::RefuseTooLong(port, "Address", cell, 0xFFFF, PROTOCOL_BAD_ADDRESS);
    }
    char field[kValueWidth + 1];
    if (!FormatValue(value, decimals, field)) {
        return proc::RefuseValueField(port, value, kValueWidth, PROTOCOL_DRIVER_ERROR);
    }
    uint8_t frame[kFrameLength];
    Frame(frame, static_cast<uint8_t>(st->commandCode), station, field);
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r =
        drv::Exchange(port, frame, kFrameLength, kWriteFrame, reply,
                                    {.clearInputFirst = true, .minLength = kFrameLength});
    if (r != drv::kFrameComplete) return r;
    const int32_t checked = CheckIndicatorFrame(port, reply.area, *reply.count, station);
    if (checked != PROTOCOL_OK) return checked;
    if (st->commandCode == kReadCode) return StoreIndicatorValue(port, reply.area, *reply.count, cell);
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "MK Electronics DT Series"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    st->pollMode = proc::FirstOptionField(port) != 0;
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending && !st->pollMode) return drv::StartListening(port, reply, kFrameLength);
    const int32_t r = drv::ReadStep(port, kFrame, reply,
                                    {.frame = port->requestFrame, .minLength = kFrameLength, .clearInputFirst = true},
                                    [&](uint8_t* f, int32_t room) {
                                        if (room < kFrameLength) return -PROTOCOL_SIZE_TOO_BIG;
                                        Frame(f, kReadCode, m->station, "       ");
                                        return kFrameLength;
                                    });
    if (r != drv::kFrameComplete) return r;
    const int32_t checked = CheckIndicatorFrame(port, reply.area, *reply.count, m->station);
    if (checked != PROTOCOL_OK) return checked;
    return StoreIndicatorValue(port, reply.area, *reply.count, m->bufferAddress);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, station, static_cast<uint32_t>(address), value, extra1, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, station, static_cast<uint32_t>(address), value, extra1, extra2);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read type,", "start address,", "buf address,",
                                            "read size(MK Electronics DT Series)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}
