// KEN-200 demand meter: binary frames STX, a 16-bit length (the frame less 2), an 85-byte header
// (two option numbers, the command code, the panel's date and time, an IPv4 address as text and
// the device password), data and ETX, numbers least significant byte first. Every data frame is
// acknowledged with 02 06 06 06 03 by whoever receives it. A port logs in (command 1000) at its
// first read and after a time-out; the read methods then send SYS, DEMAND, LOAD or the float
// command by keyword.
//
// Settings: the device password is value "Password" of application "KEN-200DM" ("5807" unless
// set); the option text's fourth field replaces it for the port. It is shown as '*' in the code
// view and never in a text.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "common/system/registry_settings.h"
#include "drivers/framework/driver.h"
#include "platform/clock.h"
#include "platform/utf.h"

namespace {

constexpr uint16_t kLogin = 1000, kSys = 1033, kDemand = 2013, kLoad = 2007, kFloats = 2014;
constexpr uint8_t kStx = 0x02, kEtx = 0x03;
constexpr int32_t kHeaderSize = 85;
constexpr int32_t kPasswordAt = 41, kPasswordField = 8;
constexpr int32_t kReceiveArea = 2048;
constexpr uint8_t kAck[5] = {0x02, 0x06, 0x06, 0x06, 0x03};

struct PortState {
    drv::ReplyBuffer<kReceiveArea> reply;
    uint16_t command = 0;
    uint32_t optionValue1 = 0;
    uint32_t optionValue2 = 0;
    uint32_t ipAddress = 0x7F000001;
    char password[10] = "";
    bool loggedIn = false;
};

// The meter's ACK frame is complete at its five bytes; any other frame at its length field + 2,
// at least one byte past the five-byte header test.
int32_t FrameLength(const uint8_t* a, int32_t, void*) {
    if (std::memcmp(a + 1, kAck + 1, 4) == 0) return 5;
    return std::max(drv::GetLittleEndianWord(a + 1) + 2, 6);
}
constexpr drv::FrameRule kReplyRule{.start = drv::StartFilter::Byte(kStx),
                                    .end = drv::EndRule::LengthFrom(5, FrameLength),
                                    .capacity = kReceiveArea};

uint32_t ParseIpAddress(const char* text) {
    if (text[0] == '\0') return 0x7F000001;
    CommaBlockString octets(text);
    octets.SetSeparator('.');
    uint32_t ip = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t b = 0;
        if (!octets.IsEnd()) octets.GetByte(b);
        ip |= static_cast<uint32_t>(b) << (24 - 8 * i);
    }
    return ip;
}

void ReadSettings(LOCAL_PORT_STRUCT* port, PortState& st) {
    char16_t value[16] = {};
    RegGetString(u"KEN-200DM", nullptr, u"Password", u"5807", value, 16);
    std::snprintf(st.password, 8, "%s", plat::Utf16ToUtf8(value).c_str());

    const auto option = drv::OptionText(port);
    if (option.empty()) return;
    CommaBlockString fields(option.c_str());
    uint16_t number = 0;
    fields.GetUShort(number);
    st.optionValue1 = number;
    if (fields.IsEnd()) return;
    fields.GetUShort(number);
    st.optionValue2 = number;
    if (fields.IsEnd()) return;
    char ip[50] = {};
    fields.GetToken(ip, sizeof ip);
    st.ipAddress = ParseIpAddress(ip);
    if (fields.IsEnd()) return;
    fields.GetToken(st.password, 8);  // at most 7 characters
}

uint16_t LookupCommand(const char* keyword) {
    if (strncasecmp(keyword, "SYS", 3) == 0) return kSys;
    if (strncasecmp(keyword, "DEMAND", 6) == 0) return kDemand;
    if (strncasecmp(keyword, "LOAD", 4) == 0) return kLoad;
    return kFloats;
}

int32_t BuildRequest(uint8_t* frame, const PortState& st) {
    static constexpr uint8_t kLoadData[12] = {0, 0, 0, 0, 1, 0, 0x14, 0, 0, 0, 0, 0};
    const int32_t dataLength = st.command == kLoad ? 12 : 0;
    const int32_t length = kHeaderSize + dataLength + 1;
    std::memset(frame, 0, static_cast<size_t>(length));
    const plat::LocalTime t = plat::GetLocalTime();
    char ip[16] = {};
    std::snprintf(ip, sizeof ip, "%1d.%1d.%1d.%1d", st.ipAddress >> 24, (st.ipAddress >> 16) & 0xFF,
                  (st.ipAddress >> 8) & 0xFF, st.ipAddress & 0xFF);
    drv::FrameWriter f(frame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(kStx).Word(static_cast<uint32_t>(length - 2), drv::WordOrder::LowFirst).Word(0)
        .Dword(st.optionValue1, drv::ByteOrder::LittleEndian).Dword(st.optionValue2, drv::ByteOrder::LittleEndian)
        .Dword(st.command, drv::ByteOrder::LittleEndian)
        .RawByte(static_cast<uint8_t>(t.day)).RawByte(static_cast<uint8_t>(t.month))
        .Word(static_cast<uint32_t>(t.year), drv::WordOrder::LowFirst)
        .RawByte(static_cast<uint8_t>(t.second)).RawByte(static_cast<uint8_t>(t.minute))
        .RawByte(static_cast<uint8_t>(t.hour)).RawByte(0);
    std::memcpy(frame + 25, ip, std::strlen(ip));
    std::memcpy(frame + kPasswordAt, st.password, std::min<size_t>(std::strlen(st.password), kPasswordField));
    if (dataLength) std::memcpy(frame + kHeaderSize, kLoadData, sizeof kLoadData);
    frame[length - 1] = kEtx;
    return length;
}

// The port's first read and a read after a time-out log in first.
void SendRequest(LOCAL_PORT_STRUCT* port, PortState& st, const char* keyword) {
    st.command = st.loggedIn ? LookupCommand(keyword) : kLogin;
    const int32_t length = BuildRequest(port->requestFrame, st);
    drv::HideInCodeView(port, kPasswordAt, kPasswordField);
    drv::StartRead(port, port->requestFrame, length, st.reply.State(), 5, true);
}

uint16_t ReplyCommandCode(const uint8_t* f, int32_t n) {
    if (n < 84) return 0;
    const uint32_t code = drv::GetLittleEndianDword(f + 13);
    return code > 0xFFFF ? 0 : static_cast<uint16_t>(code);
}

// Texts are cut to the data received, so a short reply stores no bytes from past its end.
void PokeTextField(LOCAL_PORT_STRUCT* port, int32_t cell, const uint8_t* data, int32_t available, int32_t from,
                   int32_t length) {
    length = std::min(length, available - from);
    if (length <= 0) return;
    char text[80] = {};
    std::memcpy(text, data + from, static_cast<size_t>(std::min(length, 79)));
    PokeString(port, cell, text);
}

int32_t SplitDigitPairs(LOCAL_PORT_STRUCT* port, int32_t cell, uint32_t value) {
    PokeWordDwordFloatFromDword(port, cell, value / 10000);
    PokeWordDwordFloatFromDword(port, cell + 1, (value / 100) % 100);
    PokeWordDwordFloatFromDword(port, cell + 2, value % 100);
    return cell + 3;
}

int32_t StoreReplyValues(LOCAL_PORT_STRUCT* port, uint16_t command, const uint8_t* f, int32_t n, int32_t b) {
    if (f[0] != kStx) {
        SetProtocolErrorText(port, "Received STX Code Error.");
        return PROTOCOL_DRIVER_ERROR;
    }
    // A frame of the command asked for holds at least 84 bytes (ReplyCommandCode), so offset 49 is in.
    if (f[49] != 0) {
        SetProtocolErrorText(port, "Recvived Response Code Error. Need Code = 0, Received Type = %01Xh", f[49]);
        return PROTOCOL_DRIVER_ERROR;
    }
    const uint8_t* d = f + kHeaderSize;
    const int32_t count = std::max(n - 86, 0);
    switch (command) {
        case kSys:
            PokeTextField(port, b, d, count, 0, 8);
            PokeTextField(port, b + 1, d, count, 8, 40);
            PokeTextField(port, b + 2, d, count, 48, 40);
            for (int32_t i = 0; i < count; ++i) PokeWordDwordFloatFromDword(port, b + i, d[i]);
            break;
        case kDemand:
            for (int32_t i = 0; i < count / 4; ++i) PokeWordDwordFloatFromDword(port, b + i, drv::GetLittleEndianDword(d + 4 * i));
            break;
        case kLoad: {
            if (n < 98) break;
            PokeWordDwordFloatFromDword(port, b, drv::GetLittleEndianDword(d));
            PokeWordDwordFloatFromDword(port, b + 1, drv::GetLittleEndianWord(d + 4));
            PokeWordDwordFloatFromDword(port, b + 2, drv::GetLittleEndianWord(d + 6));
            PokeWordDwordFloatFromDword(port, b + 3, drv::GetLittleEndianDword(d + 8));
            const int32_t records = (n - 98) / 60;
            for (int32_t r = 0; r < records; ++r) {
                const uint8_t* rec = d + 12 + 60 * r;
                int32_t cell = b + 4 + 12 * r;
                for (int i = 0; i < 3; ++i) PokeWordDwordFloatFromDword(port, cell++, drv::GetLittleEndianDword(rec + 4 * i));
                PokeTextField(port, cell++, rec, 60, 12, 32);
                PokeWordDwordFloatFromDword(port, cell++, drv::GetLittleEndianDword(rec + 44));
                PokeWordDwordFloatFromDword(port, cell++, drv::GetLittleEndianDword(rec + 48));
                cell = SplitDigitPairs(port, cell, drv::GetLittleEndianDword(rec + 52));
                SplitDigitPairs(port, cell, drv::GetLittleEndianDword(rec + 56));
            }
            break;
        }
        default:
            for (int32_t i = 0; i < count / 4; ++i)
                PokeWordDwordFloatFromFloat(port, b + i, drv::GetFloat(d + 4 * i, drv::ByteOrder::LittleEndian));
            break;
    }
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "KEN-200DM"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    ReadSettings(port, *st);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!method || !st) return PROTOCOL_BAD_COMMAND;
    const auto type = drv::TypeText(method);
    if (!port->readPending) {
        SendRequest(port, *st, type.c_str());
        return PROTOCOL_PENDING;
    }
    // The meter's ACK frames and frames of other commands are passed over and each starts the
    // wait again with a full time-out.
    const int32_t r = drv::CollectReplyUntil(port, kReplyRule, st->reply.State(), 5, drv::AfterDroppedFrame::RestartTimer,
                                             [&](const uint8_t* f, int32_t n) {
        if (n == 5 && std::memcmp(f, kAck, 5) == 0) return drv::kDropFrame;  // the meter's ACK of our request
        drv::SendFrame(port, kAck, sizeof kAck);
        const uint16_t code = ReplyCommandCode(f, n);
        if (code != st->command) return drv::kDropFrame;
        if (code == kLogin) {
            // Logged in: the method's own command goes out within the same read.
            st->loggedIn = true;
            SendRequest(port, *st, type.c_str());
            return drv::kDropFrame;
        }
        return drv::kFrameComplete;
    });
    if (r == PROTOCOL_TIMEOUT) st->loggedIn = false;
    if (r != drv::kFrameComplete) return r;
    return StoreReplyValues(port, st->command, st->reply.bytes, st->reply.count, method->bufferAddress);
}

// The meter takes no writes: every write is counted as done.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT*, int32_t, int32_t, uint16_t, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT*, int32_t, int32_t, double, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"station,", "Command,", "start address,", "buf address,",
                                            "read size(KEN-200 Demand Meter)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}
