// TCU standby-power cut-off controller: binary frames 02h 01h, the TCU id, a length byte (the
// bytes after it, check included), command, data type, device id, data, 03h and an XOR check byte
// that goes out inverted when it is below 20h. Reads ask for status bytes (11h), current values
// (13h) or standby values (14h) of one device; a write (10h) sets one value and is acknowledged
// with 06h as the reply's first data byte.
#include <cmath>
#include <cstring>
#include <strings.h>

#include "drivers/framework/driver.h"
#include "drivers/framework/support/header_resync.h"

namespace {

struct PortState {
    uint32_t readType = 0x11;
    uint32_t dataType = 0x28;
    uint32_t writeCount = 1;
};

constexpr uint8_t kStx = 0x02, kEtx = 0x03, kAck = 0x06, kWriteCommand = 0x10;
constexpr uint8_t kDefaultDataType = 0x28, kRejectedDataType = 0x19;
constexpr int32_t kHeader = 4;  // up to the length byte
constexpr int32_t kMinReply = 9;

// 02h 01h lead every frame: noise is dropped and 02h 02h 01h is aligned on its second 02h.
constexpr drv::LeadingHeader kLead{{kStx, 0x01}, 2};
constexpr drv::FrameRule kReplyRule{.start = drv::StartFilter::Byte(kStx),
                                    .end = drv::EndRule::LengthField(kHeader, 3, 1, true, kHeader),
                                    .capacity = LOCAL_PORT_REPLY_BUFFER,
                                    .onByte = drv::HeaderResyncHook(&kLead)};
// A write's wait tests the receive limit before its stopwatch.
constexpr drv::FrameRule kWriteReplyRule{.start = kReplyRule.start, .end = kReplyRule.end,
                                         .capacity = kReplyRule.capacity, .limitBeforeTimeout = true,
                                         .onByte = kReplyRule.onByte};

uint8_t Checksum8XorInvertLow(const uint8_t* bytes, int32_t count) {
    uint8_t x = drv::XorBytes(bytes, count);
    return x < 0x20 ? static_cast<uint8_t>(x ^ 0xFF) : x;
}

uint32_t ReadTypeCode(const char* type) {
    if (strncasecmp(type, "STS", 3) == 0) return 0x11;
    if (strncasecmp(type, "CURR", 4) == 0) return 0x13;
    if (strncasecmp(type, "SB", 2) == 0) return 0x14;
    return 0x11;
}

constexpr drv::Keyword kDataTypes[] = {{"S8", 0x28}, {"S4", 0x24}, {"S2", 0x22}, {"S1", 0x21},
                                       {"F8", 0x38}, {"F4", 0x34}, {"R8", 0x48}, {"R4", 0x44}};
constexpr drv::KeywordTable kDataTypeTable(kDataTypes, drv::KeywordCase::IgnoreCase);

uint32_t DataTypeCode(const char* keyword, bool write) {
    return static_cast<uint32_t>(kDataTypeTable.Lookup(keyword, write ? kRejectedDataType : kDefaultDataType));
}

// "CURR.F4": the data type after the '.'; texts of 3 characters or fewer and texts without a
// second field read S8.
uint32_t DataTypeFromTypeText(const char* type) {
    if (std::strlen(type) <= 3) return kDefaultDataType;
    CommaBlockString fields(type);
    fields.SetSeparator('.');
    char field[LOCAL_PORT_OPTION_TEXT] = {};
    fields.GetToken(field, sizeof field);
    if (fields.IsEnd()) return kDefaultDataType;
    fields.GetToken(field, sizeof field);
    return DataTypeCode(field, false);
}

// "S4.2": the count after the '.', 2 or 3; anything else 1.
uint32_t WriteCountCode(const char* extra1) {
    if (std::strlen(extra1) <= 3) return 1;
    CommaBlockString fields(extra1);
    fields.SetSeparator('.');
    char field[LOCAL_PORT_OPTION_TEXT] = {};
    fields.GetToken(field, sizeof field);
    int32_t count = 0;
    fields.GetInt(count);
    return count == 2 || count == 3 ? static_cast<uint32_t>(count) : 1;
}

int32_t Finish(drv::FrameWriter& f, uint8_t* frame) {
    f.RawByte(kEtx);
    return f.RawByte(Checksum8XorInvertLow(frame, f.Length())).Length();
}

// 1, drv::kDropFrame (an answer to another request), or a refusal.
int32_t CheckReplyFrame(LOCAL_PORT_STRUCT* port, const uint8_t* f, int32_t n, bool write) {
    const uint8_t* request = port->requestFrame;
    if (n < kMinReply) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Need Size >= 9, Received Size = %d", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (f[n - 2] != kEtx) {
        SetProtocolErrorText(port, "Received End ETX code Error. Need ETX code = 03h, Received ETX = %02Xh", f[n - 2]);
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint8_t check = Checksum8XorInvertLow(f, n - 1);
    if (check != f[n - 1]) {
        SetProtocolErrorText(port, "Received BCC Data Error. Need BCC = %02Xh, Received BCC = %02Xh", check, f[n - 1]);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (f[2] != request[2] || f[4] != request[4] || f[5] != request[6] || f[6] != request[7]) return drv::kDropFrame;
    if (write && f[7] != kAck) {
        SetProtocolErrorText(port, "Write ACK Error. Need ACK = 06h, Received code = %02Xh", f[7]);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

void StoreReplyValues(LOCAL_PORT_STRUCT* port, uint32_t readType, const uint8_t* f, int32_t n, int32_t b) {
    const int32_t data = n - kMinReply;
    if (readType == 0x11) {
        for (int32_t i = 0; i < data; ++i) PokeWordDwordFloatFromDword(port, b + i, f[7 + i]);
        return;
    }
    for (int32_t i = 0; i < data / 2; ++i) PokeWordDwordFloatFromDword(port, b + i, drv::GetBigEndianWord(f + 7 + 2 * i));
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                         uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* command = extra1 ? extra1 : "";
    const auto dataType = DataTypeCode(command, true);
    if (dataType == kRejectedDataType) {
        SetProtocolErrorText(port, "Please Input Write Command(Extra1). Command = S8, S4, S2, S1, F8, F4, R8, R4.");
        return PROTOCOL_REPLY_REJECTED;
    }
    // The value goes out as a byte, which NaN and the infinities have not.
    if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    st->dataType = dataType;
    st->writeCount = WriteCountCode(command);
    // The device id is the low 8 bits of the whole address's hexadecimal digits read as a decimal
    // number (10007h is 10007, device 17h); a digit A-F would have named another device.
    int32_t device = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), device))
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));

    uint8_t* frame = port->requestFrame;
    drv::FrameWriter f(frame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(kStx).RawByte(0x01).RawByte(static_cast<uint8_t>(station)).RawByte(0x09).RawByte(kWriteCommand)
        .RawByte(0x01).RawByte(static_cast<uint8_t>(st->dataType)).RawByte(static_cast<uint8_t>(device))
        .RawByte(static_cast<uint8_t>(st->writeCount)).RawByte(static_cast<uint8_t>(extra2))
        .RawByte(static_cast<uint8_t>(drv::WrapToU32(value)));
    const int32_t length = Finish(f, frame);
    // Answers to other requests are forgotten and the controller's write time-out starts again.
    return drv::ExchangeUntil(port, frame, length, kWriteReplyRule, drv::PortReply(port),
                              {.clearInputFirst = true, .minLength = kHeader},
                              drv::AfterDroppedFrame::RestartTimer,
                              [&](const uint8_t* r, int32_t n) { return CheckReplyFrame(port, r, n, true); });
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "TCU for Standby Power"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!method || !st) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        const auto type = drv::TypeText(method);
        st->readType = ReadTypeCode(type.c_str());
        st->dataType = DataTypeFromTypeText(type.c_str());
        uint8_t* frame = port->requestFrame;
        drv::FrameWriter f(frame, LOCAL_PORT_REQUEST_FRAME);
        f.RawByte(kStx).RawByte(0x01).RawByte(static_cast<uint8_t>(method->station)).RawByte(0x06)
            .RawByte(static_cast<uint8_t>(st->readType)).RawByte(0x01).RawByte(static_cast<uint8_t>(st->dataType))
            .RawByte(static_cast<uint8_t>(method->startAddress));
        const int32_t length = Finish(f, frame);
        return drv::StartRead(port, frame, length, reply, kHeader, true);
    }
    // Answers to other requests are forgotten and the wait starts again with a full time-out.
    const int32_t r = drv::CollectReplyUntil(port, kReplyRule, reply, kHeader, drv::AfterDroppedFrame::RestartTimer,
                                             [&](const uint8_t* f, int32_t n) { return CheckReplyFrame(port, f, n, false); });
    if (r != PROTOCOL_OK) return r;
    StoreReplyValues(port, st->readType, reinterpret_cast<const uint8_t*>(port->replyBuffer), port->receivedCount,
                     method->bufferAddress);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, value, extra1, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, value, extra1, extra2);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"TCU ID,", "Command,", "Device ID,", "Buf address,",
                                            "read Size(TCU for Standby Power)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Standard());
}
