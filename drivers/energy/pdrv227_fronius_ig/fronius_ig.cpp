// Fronius IG inverters and their interface card, over the Fronius interface protocol: frames of
// 80h 80h 80h, the data length, device/option, device number and command, the data, and an 8-bit
// sum over everything after the start bytes. General commands (below 10h) answer data bytes that
// are stored one per cell; measuring commands (10h and above) answer a mantissa and a power-of-ten
// exponent that are stored as one value. Nothing is written to the inverters.
#include <cmath>

#include "common/checksum.h"
#include "common/hex_text.h"
#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kStart = 0x80;
constexpr uint8_t kErrorFrame = 0x0E;
constexpr uint8_t kAnyReplyCommand = 0x03;
constexpr int32_t kHeader = 7;  // start, length, device/option, number, command

struct PortState {
    uint8_t command = 0;
};

// The length byte names the data; header and sum make 8 more.
constexpr drv::FrameRule kReply{.start = drv::StartFilter::Byte(kStart),
                                .end = drv::EndRule::LengthField(kHeader, 3, 1, false, 8)};

uint8_t ParseCommandNumber(const char* text) {
    if (!text[0]) return 0x01;
    if (!text[1]) {
        const int digit = drv::HexDigitAnyCase(text[0]);
        return digit < 0 ? 0x01 : static_cast<uint8_t>(digit);
    }
    return HexToByte(text);
}

// The interface card's own commands go to device/option 0.
bool IsInterfaceCommand(uint8_t command) {
    return command == 0x01 || command == 0x03 || command == 0x04 || command == 0x05 || command == 0x06;
}

int32_t ReportDeviceError(LOCAL_PORT_STRUCT* port, uint8_t failedCommand, uint8_t code) {
    static const char* const kTexts[] = {
        "Unknown(New) Error.",
        "Unknown Command.",
        "Timeout Error.",
        "Incorrect Data Struct.",
        "Queue of Command Awaiting Execution is Full.",
        "Device or Option not Present.",
        "No Response from Device or Option.",
        "Sensor Error.",
        "Sensor not Active.",
        "Incorrect Command for Device or Option.",
    };
    const char* text = code < std::size(kTexts) ? kTexts[code] : kTexts[0];
    SetProtocolErrorText(port, "%s Command No = %02Xh, Error Code = %02Xh", text, failedCommand, code);
    return PROTOCOL_DRIVER_ERROR;
}

int32_t CheckReplyFrame(LOCAL_PORT_STRUCT* port, uint8_t sent, const uint8_t* f, int32_t n) {
    if (n < 8) {
        SetProtocolErrorText(port, "Received Data Size Error. Need Size >= 8, Received Size = %d", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (f[0] != kStart || f[1] != kStart || f[2] != kStart) {
        SetProtocolErrorText(port, "Received Start Code Error. Need Start = 808080h, Received Start = %02X%02X%02Xh",
                             f[0], f[1], f[2]);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (f[6] == kErrorFrame) {
        // An error frame of two data bytes; one cut shorter names what it holds, zero for the rest.
        return ReportDeviceError(port, n > 8 ? f[7] : 0, n > 9 ? f[8] : 0);
    }
    if (f[6] != sent && sent != kAnyReplyCommand) {
        SetProtocolErrorText(port, "Received Command No. Error. Need Command = %02Xh, Received Command = %02Xh", sent,
                             f[6]);
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint8_t sum = ByteSum8(f + 3, n - 4);
    if (sum != f[n - 1]) {
        SetProtocolErrorText(port, "Received BCC Code Error. Need BCC = %02Xh, Received End Code = %02Xh", sum,
                             f[n - 1]);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

// Exponents beyond 10^+-13 are not the inverter's: the bare mantissa is kept.
int ClampExponent(uint8_t b) {
    const int e = static_cast<int8_t>(b);
    return e >= -13 && e <= 13 ? e : 0;
}

double DecodeMeasuredValue(const uint8_t* d) {
    return (d[0] * 256.0 + d[1]) * std::pow(10.0, ClampExponent(d[2]));
}

void StoreReplyValues(LOCAL_PORT_STRUCT* port, uint8_t command, const uint8_t* f, int32_t n, int32_t cell) {
    if (command < 0x10) {
        for (int32_t i = kHeader; i < n - 1; ++i) PokeWordDwordFloatFromDouble(port, cell + (i - kHeader), f[i]);
        return;
    }
    if (n < 11) return;
    PokeWordDwordFloatFromDouble(port, cell, static_cast<float>(DecodeMeasuredValue(f + kHeader)));
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Fronius IG Inverter"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::ReadStep(port, kReply, reply, {.frame = port->requestFrame, .clearInputFirst = true},
                                    [&](uint8_t* frame, int32_t room) {
                                        st->command = ParseCommandNumber(drv::TypeText(m).c_str());
                                        // The device/option byte and the device number are the low
                                        // 8 bits of the start address and the station.
                                        const uint8_t option =
                                            IsInterfaceCommand(st->command) ? 0 : static_cast<uint8_t>(m->startAddress);
                                        return drv::FrameWriter(frame, room)
                                            .RawByte(kStart).RawByte(kStart).RawByte(kStart).RawByte(0)
                                            .RawByte(option).RawByte(static_cast<uint8_t>(m->station))
                                            .RawByte(st->command).Sum8(3)
                                            .LengthOr(PROTOCOL_SIZE_TOO_BIG);
                                    });
    if (r != drv::kFrameComplete) return r;
    const int32_t n = *reply.count;
    const int32_t checked = CheckReplyFrame(port, st->command, reply.area, n);
    if (checked != PROTOCOL_OK) return checked;
    StoreReplyValues(port, st->command, reply.area, n, m->bufferAddress);
    return PROTOCOL_OK;
}

// Nothing is written to the inverters: every write counts as done.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT*, int32_t, int32_t, uint16_t, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT*, int32_t, int32_t, double, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    const char* const captions[] = {"No. of Device,", "Command No.,", "Device/Option,", "buf address,",
                                    "read size(Fronius IG Inverter)"};
    drv::DrawCaptionRow(dc, x, y, captions, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}
