// Tascon power meter: frames run from 69h to 96h with the meter's address as six BCD bytes (the
// least significant digit pair first), an 8-bit byte sum before the end byte, and every data
// byte sent with 33h added. A read fetches one four-byte value, stored divided by 100; CURR
// reads address every meter (AAh x 6). The ADDR write asks the meter on the line for its number
// with the wildcard address 99h x 6 and stores the answer.
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/checksum.h"
#include "drivers/framework/driver.h"
#include "drivers/meters/common/offset_bcd_frames.h"

namespace {

enum ReadKind : uint32_t { kNormalRead = 1, kCurrRead = 2, kAddrWrite = 3, kOtherWrite = 4 };

struct PortState {
    uint32_t readKind = 0;
    uint64_t meterNumber = 0;  // of the request in progress (999999999999 for ADDR)
};

constexpr uint8_t kStart = 0x69, kEnd = 0x96, kReplyCode = 0x81;
constexpr int32_t kRequestLength = 14;
constexpr int32_t kHeaderLength = 10;  // up to the length byte

constexpr uint8_t kEndByte = kEnd;
constexpr drv::FrameRule kReplyRule{.start = drv::StartFilter::Byte(kStart),
                                    .end = drv::EndRule::Fixed(),
                                    .capacity = LOCAL_PORT_REPLY_BUFFER,
                                    .onByte = {meters::EndAfterLengthByte, const_cast<uint8_t*>(&kEndByte)}};
constexpr int32_t kNeverByLength = meters::kCompletedByHook;
// The six address bytes carry twelve decimal digits.
constexpr uint64_t kLastMeterNumber = 999999999999ull;

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

// "1AH" is hexadecimal (at most 16 digits; of a text of 18 characters or more the first 16
// characters), anything else a decimal number.
uint64_t ParseMeterNumber(const std::string& text) {
    const size_t n = text.size();
    if (n > 0 && (text[n - 1] == 'H' || text[n - 1] == 'h')) {
        const size_t digits = n >= 18 ? 16 : n - 1;
        uint64_t v = 0;
        for (size_t i = 0; i < digits; ++i) v = v * 16 + static_cast<uint64_t>(HexDigitValue(text[i]));
        return v;
    }
    return static_cast<uint64_t>(std::strtoll(text.c_str(), nullptr, 10));
}

uint8_t BcdPair(uint64_t twoDigits) { return static_cast<uint8_t>((twoDigits / 10) << 4 | (twoDigits % 10)); }

// The low twelve decimal digits, least significant pair first.
void PutMeterAddress(uint64_t number, uint8_t* out) {
    for (int i = 0; i < 6; ++i) {
        out[i] = BcdPair(number % 100);
        number /= 100;
    }
}

int32_t BuildRequest(uint8_t* frame, const uint8_t* address, uint8_t id0, uint8_t id1) {
    drv::FrameWriter f(frame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(kStart).Bytes(address, 6).RawByte(kStart).RawByte(0x01).RawByte(0x02).RawByte(id0).RawByte(id1);
    return f.Sum8().RawByte(kEnd).Length();
}

// 1, drv::kDropFrame (another meter's frame or another identifier), or a refusal.
int32_t CheckReplyFrame(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* f, int32_t n) {
    const uint8_t* request = port->requestFrame;
    if (n < kHeaderLength) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Need Size >= 10, Received Size = %d", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    // Every answer echoes the address of its request, the wildcards of CURR (AAh x 6) and ADDR
    // (99h x 6) included; a frame with another address is another meter's.
    if (std::memcmp(f + 1, request + 1, 6) != 0) return drv::kDropFrame;
    if (f[8] != kReplyCode) {
        SetProtocolErrorText(port, "Received Data Code Error. Need Code = 81h, Received Code = %02Xh", f[8]);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (n < 12 || f[10] != request[10] || f[11] != request[11]) return drv::kDropFrame;
    const int32_t need = st.readKind == kAddrWrite ? 20 : 18;
    if (n != need) {
        SetProtocolErrorText(port, "Received Data Size Mismatched. Need Size = %d, Received Size = %d", need, n);
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint8_t bcc = ByteSum8(f, n - 2);
    if (bcc != f[n - 2]) {
        SetProtocolErrorText(port, "Received BCC Data Error. Need BCC = %02Xh, Received BCC = %02Xh", bcc, f[n - 2]);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t address, const char* extra1) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    st->readKind = (extra1 && strncasecmp(extra1, "ADDR", 4) == 0) ? kAddrWrite : kOtherWrite;
    if (st->readKind != kAddrWrite) {
        SetProtocolErrorText(port, "Write Command error. \nCommand = ADDR");
        return PROTOCOL_DRIVER_ERROR;
    }
    int32_t cell = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), cell))
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));

    st->meterNumber = kLastMeterNumber;
    static constexpr uint8_t kWildcard[6] = {0x99, 0x99, 0x99, 0x99, 0x99, 0x99};
    const int32_t length = BuildRequest(port->requestFrame, kWildcard, 0x67, 0xF3);
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::ExchangeUntil(port, port->requestFrame, length, kReplyRule, reply,
                                         {.minLength = kNeverByLength},
                                         // The ADDR answer is awaited under the one stopwatch of
                                         // the send, whatever frames pass before it.
                                         drv::AfterDroppedFrame::KeepDeadline, [&](const uint8_t* f, int32_t n) {
                                             return CheckReplyFrame(port, *st, f, n);
                                         });
    if (r != drv::kFrameComplete && r != PROTOCOL_OK) return r;
    const auto* f = reinterpret_cast<const uint8_t*>(port->replyBuffer);
    PokeWordDwordFloatDoubleInt64FromInt64(port, cell, static_cast<int64_t>(meters::DecodeOffsetBcd(f + 12, 6)));
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Tascon Power Meter"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!method || !st) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        st->readKind = strncasecmp(drv::TypeText(method).c_str(), "CURR", 4) == 0 ? kCurrRead : kNormalRead;
        uint8_t address[6];
        if (st->readKind == kCurrRead) {
            st->meterNumber = 0xAAAAAAAAAAAAull;
            std::memset(address, 0xAA, sizeof address);
        } else {
            const auto station = drv::StationText(method);
            st->meterNumber = ParseMeterNumber(station.c_str());
            // A longer number would reach the meter of its low twelve digits.
            if (st->meterNumber > kLastMeterNumber) {
                SetProtocolErrorText(port, "Station Number Range Error. Station = %s, Need 0 ~ 999999999999",
                                     station.c_str());
                return PROTOCOL_BAD_STATION;
            }
            PutMeterAddress(st->meterNumber, address);
        }
        const int32_t length = BuildRequest(port->requestFrame, address, 0x47, 0x14);
        return drv::StartRead(port, port->requestFrame, length, reply, kNeverByLength);
    }
    // Frames of another meter or identifier are forgotten and the response timer starts again
    // (within the bound on the whole wait, so a busy line cannot hold the read).
    const int32_t r = drv::CollectReplyUntil(port, kReplyRule, reply, kNeverByLength,
                                             drv::AfterDroppedFrame::RestartTimer,
                                             [&](const uint8_t* f, int32_t n) { return CheckReplyFrame(port, *st, f, n); });
    if (r != drv::kFrameComplete && r != PROTOCOL_OK) return r;
    const auto* f = reinterpret_cast<const uint8_t*>(port->replyBuffer);
    PokeWordDwordFloatDoubleInt64FromDouble(port, method->bufferAddress,
                                            static_cast<double>(meters::DecodeOffsetBcd(f + 12, 4)) / 100.0);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, uint16_t, const char* extra1, uint16_t,
                       const char*) {
    return WriteTransaction(port, address, extra1);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double, const char* extra1, uint16_t,
                        const char*) {
    return WriteTransaction(port, address, extra1);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read Command,", "start address,", "buf address,",
                                            "read Size(Tascon Power Meter)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(15, 15, 12, 12, 50));
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Widths(15, 15, 12, 12, 50));
}
