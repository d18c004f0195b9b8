// SPD-110 display controller: switches the display on or off, sets its colour and shows
// emergency texts with per-character attributes. Write-only: each write sends one DLE STX frame
// (station, 16-bit length high byte first, command byte, data, DLE ETX; no checksum, no DLE
// doubling) and waits inside the call for the controller's echo of the same station and
// command. An echo of another station or command is passed over and the wait starts again with
// a full time-out (within four of them in all).
#include <cmath>
#include <cstring>
#include <strings.h>

#include "drivers/framework/driver.h"
#include "drivers/framework/support/header_resync.h"

namespace {

constexpr uint8_t kDle = 0x10;
constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr int32_t kHeaderLength = 5;   // DLE STX station length(2)
constexpr int32_t kFrameOverhead = 7;  // the header and DLE ETX around command and data
constexpr int32_t kEmerHeaderLength = 11;
constexpr uint16_t kAttributesFromMemory = 255;
constexpr uint8_t kFixedEmerHeader[kEmerHeaderLength] = {0x00, 0x01, 0xF0, 0x53, 0x00, 0x00,
                                                         0x00, 0x80, 0x14, 0x64, 0x00};

struct PortState {
    int32_t writeCommand = 0;  // the command letter of the write being carried out
};

constexpr drv::LeadingHeader kLeading{{kDle, kStx}, 2};

// Resynchronises on DLE STX; the frame is complete once its length field's bytes are in and it
// ends on DLE ETX (a frame whose length has passed without DLE ETX is collected on until one).
drv::ByteVerdict FrameByte(const uint8_t* area, int32_t count, void*) {
    const drv::ByteVerdict resync = drv::ResyncToHeader(area, count, kLeading);
    if (resync.kind != drv::ByteVerdict::Continue) return resync;
    if (count < kHeaderLength) return drv::ByteVerdict::Next();
    const int32_t length = ((area[3] << 8) | area[4]) + kFrameOverhead;
    if (count >= length && area[count - 2] == kDle && area[count - 1] == kEtx) return drv::ByteVerdict::CompleteNow();
    return drv::ByteVerdict::Next();
}

int32_t NoLengthYet(const uint8_t*, int32_t, void*) { return -1; }

constexpr drv::FrameRule kEcho{.end = drv::EndRule::LengthFrom(kHeaderLength, NoLengthYet),
                               .capacity = LOCAL_PORT_REPLY_BUFFER,
                               .onByte = {FrameByte, nullptr}};

bool BeginsWith(const char* text, const char* head) { return strncasecmp(text, head, std::strlen(head)) == 0; }

uint8_t AttributeByte(uint16_t a) {
    if (a >= 1 && a <= 3) return static_cast<uint8_t>(a);
    return a == 4 ? 0x00 : 0x01;
}

// Command byte and data from Extra1; answers the data length or -result (its text set). Only an
// emergency text whose header and attributes come from WORD memory uses the address: the typed
// digits of the whole address read as a decimal number, kept in 16 bits, name the first cell; a
// digit A-F there is refused rather than reading other cells than the operator named.
int32_t BuildCommand(LOCAL_PORT_STRUCT* port, uint32_t typedAddress, const char* extra1, double value,
                     uint16_t extra2, uint8_t& command, uint8_t* data, int32_t room) {
    if (BeginsWith(extra1, "POWER")) {
        command = 'A';
        data[0] = drv::WrapToU16(value) != 0 ? 0x01 : 0x00;
        data[1] = 0x00;
        return 2;
    }
    if (BeginsWith(extra1, "COLOR")) {
        // The colour is a byte of the value: NaN or an infinity has none.
        if (!std::isfinite(value)) return -drv::RefuseNonFiniteValue(port, value);
        command = 'B';
        data[0] = static_cast<uint8_t>(drv::WrapToU32(value));
        return 1;
    }
    if (!BeginsWith(extra1, "EMER")) {
        SetProtocolErrorText(port, "Write command input error. Command = POWER, COLOR, EMER.");
        return -PROTOCOL_REPLY_REJECTED;
    }
    const int32_t total = static_cast<int32_t>(std::strlen(extra1));
    if (total < 6) {
        SetProtocolErrorText(port, "Please input emergency display data such as 'EMER.abc'.");
        return -PROTOCOL_REPLY_REJECTED;
    }
    const int32_t n = total - 5;
    const int32_t limit = (room - kEmerHeaderLength) / 2;
    if (n > limit) return -drv::RefuseTooLong(port, "Emergency Text Length", n, limit);
    const bool fromMemory = extra2 == kAttributesFromMemory;
    int32_t address = 0;
    if (fromMemory) {
        if (!drv::HexDigitsAsDecimal(typedAddress, address)) return -drv::RefuseNotDecimalAddress(port, typedAddress);
        address &= 0xFFFF;
    }
    command = 'T';
    for (int i = 0; i < kEmerHeaderLength; ++i) {
        data[i] = fromMemory ? static_cast<uint8_t>(PeekWORD(port, address + i)) : kFixedEmerHeader[i];
    }
    for (int k = 0; k < n; ++k) {
        data[kEmerHeaderLength + k] = AttributeByte(fromMemory ? PeekWORD(port, address + kEmerHeaderLength + k) : extra2);
        data[kEmerHeaderLength + n + k] = static_cast<uint8_t>(extra1[5 + k]);
    }
    return kEmerHeaderLength + 2 * n;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, uint32_t address, const char* extra1, double value,
                         uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    if (!extra1) extra1 = "";
    uint8_t frame[LOCAL_PORT_REQUEST_FRAME];
    uint8_t command = 0;
    const int32_t dataLength = BuildCommand(port, address, extra1, value, extra2, command, frame + kHeaderLength + 1,
                                            LOCAL_PORT_REQUEST_FRAME - kFrameOverhead - 1);
    if (dataLength < 0) return -dataLength;
    st->writeCommand = command;
    const int32_t field = dataLength + 1;
    frame[0] = kDle;
    frame[1] = kStx;
    frame[2] = static_cast<uint8_t>(station);  // the station's low byte
    frame[3] = static_cast<uint8_t>(field >> 8);
    frame[4] = static_cast<uint8_t>(field);
    frame[5] = command;
    frame[kHeaderLength + field] = kDle;
    frame[kHeaderLength + field + 1] = kEtx;
    const int32_t length = field + kFrameOverhead;
    const int32_t r = drv::ExchangeUntil(
        port, frame, length, kEcho, drv::PortReply(port),
        drv::ExchangeOptions{.clearInputFirst = true, .minLength = kHeaderLength, .timeoutSec = port->readTimeoutSec},
        drv::AfterDroppedFrame::RestartTimer,
        [&](const uint8_t* answer, int32_t count) {
            if (count < 7) {
                SetProtocolErrorText(port, "Received Data Size Too Short. Need Size >= 7, Received Size = %d", count);
                return static_cast<int32_t>(PROTOCOL_REPLY_REJECTED);
            }
            if (answer[2] != frame[2] || answer[5] != command) return drv::kDropFrame;
            return drv::kFrameComplete;
        });
    return r == drv::kFrameComplete ? PROTOCOL_OK : r;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "SPD-110 Display Controller"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Command,", "Start address,", "Buf address,",
                                            "Read Size(SPD-110 Display Controller)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Standard().LastCaptionIndented());
}

// The standard row in the captions' columns, the read size at its column's left edge: only the
// caption is set in 4 units.
void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Standard().LastCellInColumn());
}

int32_t DriverRead(LOCAL_PORT_STRUCT*, int32_t) { return PROTOCOL_NOT_COUNTED; }

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, station, static_cast<uint32_t>(address), extra1, value ? 1.0 : 0.0, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, station, static_cast<uint32_t>(address), extra1, value, extra2);
}
