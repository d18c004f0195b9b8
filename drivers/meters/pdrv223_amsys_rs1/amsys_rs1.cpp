// AMSYS RS1 watt-hour meter (DL/T 645-1997): a read fetches the total forward active energy
// (data identifier 901Fh) of the meter whose six-byte address is the method's station (low word)
// and start address (high double word), or of whichever meter answers the wildcard address AAh
// x 6 when the type text begins with "MA". The write gives the meter on the line the address made
// of the write's station and address (identifier C034h, broadcast address 99h x 6).
//
// Settings: the write's password field (password level and three password bytes, in the order
// they go on the wire) is eight hexadecimal digits, the option text's first field for the port,
// else value "Password" of application "AMSYS RS1 Meter", "00000000" unless set. It is shown
// as '*' in the code view and never in a text.
#include <cstdio>
#include <cstring>

#include "common/checksum.h"
#include "common/system/registry_settings.h"
#include "drivers/framework/driver.h"
#include "drivers/meters/common/offset_bcd_frames.h"
#include "platform/clock.h"
#include "platform/utf.h"

namespace {

struct PortState {
    uint8_t password[4] = {0, 0, 0, 0};
    bool passwordValid = false;
};

constexpr uint8_t kWake = 0xFE, kStart = 0x68, kEnd = 0x16, kOffset = 0x33;
constexpr uint8_t kReadCode = 0x01, kWriteCode = 0x04;
constexpr int32_t kMinReply = 18;
constexpr uint32_t kWritePauseMs = 500;
constexpr int32_t kPasswordAt = 13;  // the password field's place in the address write

constexpr uint8_t kEndByte = kEnd;
constexpr drv::FrameRule kReplyRule{.start = drv::StartFilter::Byte(kStart),
                                    .end = drv::EndRule::Fixed(),
                                    .capacity = LOCAL_PORT_REPLY_BUFFER,
                                    .onByte = {meters::EndAfterLengthByte, const_cast<uint8_t*>(&kEndByte)}};

// Eight hexadecimal digits, nothing else.
bool ParsePassword(const char* text, uint8_t (&out)[4]) {
    if (std::strlen(text) != 8) return false;
    for (int i = 0; i < 4; ++i) {
        unsigned v = 0;
        for (int k = 0; k < 2; ++k) {
            const char c = text[2 * i + k];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0) return false;
            v = v * 16 + static_cast<unsigned>(d);
        }
        out[i] = static_cast<uint8_t>(v);
    }
    return true;
}

void ReadPasswordSetting(LOCAL_PORT_STRUCT* port, PortState& st) {
    char text[LOCAL_PORT_OPTION_TEXT + 1] = "";
    const auto option = drv::OptionText(port);
    if (!option.empty()) {
        CommaBlockString fields(option.c_str());
        fields.GetToken(text, sizeof text);
    }
    if (text[0] == '\0') {
        char16_t value[32] = {};
        RegGetString(u"AMSYS RS1 Meter", nullptr, u"Password", u"00000000", value, 32);
        std::snprintf(text, sizeof text, "%s", plat::Utf16ToUtf8(value).c_str());
    }
    st.passwordValid = ParsePassword(text, st.password);
}

// The eight-bit sum from the first 68h (after the wake-up byte), then the end byte.
int32_t Finish(drv::FrameWriter& f) { return f.Sum8(1).RawByte(kEnd).Length(); }

drv::FrameWriter& PlusOffset(drv::FrameWriter& f, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) f.RawByte(static_cast<uint8_t>(((value >> (8 * i)) & 0xFF) + kOffset));
    return f;
}

int32_t BuildReadRequest(uint8_t* frame, const SCAN_METHOD_STRUCT* m) {
    drv::FrameWriter f(frame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(kWake).RawByte(kStart);
    if (strncasecmp(drv::TypeText(m).c_str(), "MA", 2) == 0) {
        for (int i = 0; i < 6; ++i) f.RawByte(0xAA);
    } else {
        const uint32_t low = static_cast<uint16_t>(m->station), high = static_cast<uint32_t>(m->startAddress);
        f.RawByte(low & 0xFF).RawByte(low >> 8).Dword(high, drv::ByteOrder::LittleEndian);
    }
    f.RawByte(kStart).RawByte(kReadCode).RawByte(0x02);
    PlusOffset(f, 0x901F, 2);
    return Finish(f);
}

int32_t CheckMeterReply(LOCAL_PORT_STRUCT* port, const uint8_t* f, int32_t n) {
    const uint8_t* request = port->requestFrame;
    if (n < kMinReply) {
        SetProtocolErrorText(port, "Received Packet Size is Too Short. Need Size >= %d, Received Size = %d", kMinReply, n);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (f[7] != kStart) {
        SetProtocolErrorText(port, "Received Start of Data 2 Code Error. Need Code = 68h, Received Code = %02Xh", f[7]);
        return PROTOCOL_DRIVER_ERROR;
    }
    const uint8_t op = static_cast<uint8_t>(kReadCode + 0x80);
    if (f[8] != op) {
        SetProtocolErrorText(port, "Received OP Code Error. Need OP Code = %02Xh, Received OP Code = %02Xh", op, f[8]);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (f[10] != request[11]) {
        SetProtocolErrorText(port, "Received Data Identification Code 1 Error. Need DI Code = %02Xh, Received DI Code = %02Xh",
                             request[11], f[10]);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (f[11] != request[12]) {
        SetProtocolErrorText(port, "Received Data Identification Code 2 Error. Need DI Code = %02Xh, Received DI Code = %02Xh",
                             request[12], f[11]);
        return PROTOCOL_DRIVER_ERROR;
    }
    const uint8_t sum = ByteSum8(f, n - 2);
    if (sum != f[n - 2]) {
        SetProtocolErrorText(port, "Received BCC Data Error. Need BCC = %02X, Received BCC = %02X", sum, f[n - 2]);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

int32_t HandleWriteCommand(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    // A password setting that is not eight hexadecimal digits would go out as some other
    // password; the write is refused instead (the text names the setting, never its value).
    if (!st->passwordValid) {
        SetProtocolErrorText(port, "Write Password Setting Error. The password is 8 hexadecimal digits.");
        return PROTOCOL_DRIVER_ERROR;
    }
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(kWake).RawByte(kStart);
    for (int i = 0; i < 6; ++i) f.RawByte(0x99);
    f.RawByte(kStart).RawByte(kWriteCode).RawByte(0x0C);
    PlusOffset(f, 0xC034, 2);
    for (uint8_t b : st->password) f.RawByte(static_cast<uint8_t>(b + kOffset));
    PlusOffset(f, static_cast<uint16_t>(station), 2);
    PlusOffset(f, static_cast<uint32_t>(address), 4);
    const int32_t length = Finish(f);
    drv::HideInCodeView(port, kPasswordAt, 4);
    drv::SendFrame(port, port->requestFrame, length, true);
    // The meter's answer is not read; the next request clears the device first.
    drv::ResetReply(drv::PortReply(port), 10);
    plat::SleepMs(kWritePauseMs);
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "AMSYS RS1 Meter"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    ReadPasswordSetting(port, *st);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!method || !DriverStateOf<PortState>(port)) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    int32_t r = drv::ReadStep(port, kReplyRule, reply,
                              {.frame = port->requestFrame, .minLength = meters::kCompletedByHook, .clearInputFirst = true},
                              [&](uint8_t* frame, int32_t) { return BuildReadRequest(frame, method); });
    if (r != drv::kFrameComplete) return r;
    const auto* f = reinterpret_cast<const uint8_t*>(port->replyBuffer);
    r = CheckMeterReply(port, f, port->receivedCount);
    if (r != PROTOCOL_OK) return r;
    PokeWordDwordFloatFromDouble(port, method->bufferAddress,
                                 static_cast<double>(meters::DecodeOffsetBcd(f + 12, 4)) / 100.0);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t, const char*, uint16_t,
                       const char*) {
    return HandleWriteCommand(port, station, address);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double, const char*, uint16_t,
                        const char*) {
    return HandleWriteCommand(port, station, address);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"addr(low word),", "Command,", "addr(hi dword),", "buf address,",
                                            "read size(AMSYS RS1 Meter)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}
