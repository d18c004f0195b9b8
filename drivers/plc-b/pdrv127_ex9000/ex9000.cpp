// EXPERT EX9000 digital and analog I/O modules answering short ASCII commands on a serial line:
// analog inputs (all channels or one), digital input and output words, channel data, the channel
// enable status and the module configuration are read; analog outputs, single digital outputs,
// the channel enable status and the four configuration fields are written, and any other command
// text is passed through as written.
//
//   request  lead ("#", "$" or "%") AA command [xor(2)] CR
//   reply    lead (">", "!" or "?") data CR
// The optional check is the XOR of every character after the lead, two upper-case hex digits.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kCr = 0x0D;
constexpr int32_t kMinReply = 3;

enum Command : int32_t {
    kAin = 0, kAi = 1, kDi = 2, kDo = 3, kConfig = 4, kChannelStatus = 5, kChannelData = 6,
    kSetAddress = 7, kSetType = 8, kSetBaud = 9, kSetFormat = 10, kAo = 11, kSetChannelStatus = 12, kPassThrough = 13,
};

struct PortState {
    int32_t commandCode = kAi;
    bool useChecksum = false;
    bool hexDataFormat = false;
    uint8_t config[4] = {};  // address, input type, baud code, data format as last read back
};

constexpr drv::FrameRule kReplyRule{.end = drv::EndRule::Terminator(kCr), .capacity = LOCAL_PORT_REPLY_BUFFER};

constexpr drv::Keyword kReadKeywords[] = {
    {"AIN", kAin}, {"AI", kAi}, {"DI", kDi}, {"DO", kDo}, {"CONFIG", kConfig}, {"CH_STS", kChannelStatus},
    {"CH_DATA", kChannelData, 6},
};
constexpr drv::KeywordTable kReadTable(kReadKeywords, drv::KeywordCase::IgnoreCase);

constexpr drv::Keyword kWriteKeywords[] = {
    {"ADDR", kSetAddress}, {"TYPE", kSetType}, {"BAUD", kSetBaud}, {"FORMAT", kSetFormat, 4},
    {"AO", kAo},           {"CH_STS", kSetChannelStatus},
};
constexpr drv::KeywordTable kWriteTable(kWriteKeywords, drv::KeywordCase::IgnoreCase);

// The request text with its check when on and CR. Answers the frame's length, or minus the
// refusal when the transmit area cannot hold it (nothing is sent).
int32_t Finish(LOCAL_PORT_STRUCT* port, const PortState* st, const char* text) {
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.Text(text);
    if (st->useChecksum) f.Xor8Hex(1);
    f.RawByte(kCr);
    if (!f.Ok()) {
        return -drv::RefuseTooLong(port, "Command Length", static_cast<int64_t>(std::strlen(text)),
                                   LOCAL_PORT_REQUEST_FRAME - 3);
    }
    return f.Length();
}

int32_t BuildRead(LOCAL_PORT_STRUCT* port, const PortState* st, uint8_t station, uint8_t channel) {
    char text[16];
    switch (st->commandCode) {
        case kAin: std::snprintf(text, sizeof text, "#%02X%01X", station, channel); break;
        case kDi: case kDo: case kChannelStatus: std::snprintf(text, sizeof text, "$%02X6", station); break;
        case kConfig: std::snprintf(text, sizeof text, "$%02X2", station); break;
        case kChannelData: std::snprintf(text, sizeof text, "$%02XA", station); break;
        default: std::snprintf(text, sizeof text, "#%02X", station); break;
    }
    return Finish(port, st, text);
}

// The old stores carry 16-bit cell addresses: a value past cell 65535 is not stored (it would
// land on the cells from 0).
void Store(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* m, int32_t cell, int64_t value) {
    if (cell <= 0xFFFF) PokeValueFromInt64(port, m, cell, value);
}

// Stores a read reply by the command that asked for it. A reply of another lead, or too short for
// the fields its command reads, is refused with 1000 and stores nothing.
int32_t StoreReadReply(LOCAL_PORT_STRUCT* port, const PortState* st, const SCAN_METHOD_STRUCT* m) {
    const char* a = port->replyBuffer;
    const int32_t n = port->receivedCount;
    switch (st->commandCode) {
        case kConfig:
            if (a[0] != '!' || n < 10) return PROTOCOL_CODE_BAD;
            for (int i = 0; i < 4; ++i) Store(port, m, m->bufferAddress + i, HexToByte(a + 1 + 2 * i));
            return PROTOCOL_OK;
        case kChannelStatus:
            if (a[0] != '!' || n < 6) return PROTOCOL_CODE_BAD;
            Store(port, m, m->bufferAddress, HexToByte(a + 3));
            return PROTOCOL_OK;
        default: break;
    }
    if (a[0] != '>') return PROTOCOL_CODE_BAD;
    const bool decimal = (st->commandCode == kAin || st->commandCode == kAi) && !st->hexDataFormat;
    if (decimal) {
        for (int32_t i = 0; i < (n - 2) / 7; ++i) {
            char field[8] = {};
            std::memcpy(field, a + 1 + 7 * i, 7);
            const float v = static_cast<float>(std::strtod(field, nullptr));
            if (m->bufferAddress + i <= 0xFFFF) PokeValueFromDouble(port, m, m->bufferAddress + i, v);
        }
    } else {
        for (int32_t i = 0; i < (n - 2) / 4; ++i) Store(port, m, m->bufferAddress + i, HexToWord(a + 1 + 4 * i));
    }
    return PROTOCOL_OK;
}

// One blocking exchange of the frame built, with the write or read time-out.
int32_t Exchange(LOCAL_PORT_STRUCT* port, int32_t length, int32_t timeoutSec) {
    return drv::Exchange(port, port->requestFrame, length, kReplyRule, drv::PortReply(port),
                         {.clearInputFirst = true, .minLength = kMinReply, .timeoutSec = timeoutSec});
}

bool StationFits(LOCAL_PORT_STRUCT* port, int32_t station, int32_t& refusal) {
    if (station >= 0 && station <= 0xFF) return true;
    refusal = drv::RefuseStationNumber(port, station, 0xFF);
    return false;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "EXPERT EX9000 DIO/AIO Series"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    const auto text = drv::OptionText(port);
    if (!text.empty()) {
        CommaBlockString t(text.c_str());
        int16_t v = 0;
        t.GetShort(v);
        st->hexDataFormat = v != 0;
        if (!t.IsEnd()) {
            v = 0;
            t.GetShort(v);
            st->useChecksum = v != 0;
        }
    }
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const int32_t r = drv::ReadStep(port, kReplyRule, drv::PortReply(port),
                                    {.frame = port->requestFrame, .minLength = kMinReply},
                                    [&](uint8_t*, int32_t) {
                                        int32_t refusal = 0;
                                        if (!StationFits(port, m->station, refusal)) return -refusal;
                                        st->commandCode = kReadTable.Lookup(drv::TypeText(m).c_str(), kAi);
                                        return BuildRead(port, st, static_cast<uint8_t>(m->station),
                                                         static_cast<uint8_t>((m->startAddress & 0xFF) % 16));
                                    });
    if (r != drv::kFrameComplete) return r;
    return StoreReadReply(port, st, m);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, double value, const char* extra1,
                        uint16_t, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    int32_t refusal = 0;
    if (!StationFits(port, station, refusal)) return refusal;
    const char* keyword = extra1 ? extra1 : "";
    const int32_t code = kWriteTable.Lookup(keyword, kPassThrough);
    // The settings take the value's low byte and AO its digits: a NaN or an infinity has neither.
    // A text passed through does not use the value.
    if (code != kPassThrough && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    st->commandCode = code;
    const auto s = static_cast<uint8_t>(station);
    const auto low = static_cast<uint8_t>(drv::WrapToU32(value) & 0xFF);
    char text[LOCAL_PORT_REQUEST_FRAME + 1];
    char expected = '!';
    switch (st->commandCode) {
        case kSetAddress: case kSetType: case kSetBaud: case kSetFormat: {
            std::snprintf(text, sizeof text, "$%02X2", s);
            const int32_t configLength = Finish(port, st, text);
            if (configLength < 0) return -configLength;
            const int32_t r = Exchange(port, configLength, port->readTimeoutSec);
            if (r != drv::kFrameComplete) return r;
            if (port->replyBuffer[0] != '!' || port->receivedCount < 10) return PROTOCOL_CODE_BAD;
            for (int i = 0; i < 4; ++i) st->config[i] = HexToByte(port->replyBuffer + 1 + 2 * i);
            uint8_t fields[4] = {st->config[0], st->config[1], st->config[2], st->config[3]};
            fields[st->commandCode - kSetAddress] = low;
            std::snprintf(text, sizeof text, "%%%02X%02X%02X%02X%02X", s, fields[0], fields[1], fields[2], fields[3]);
            break;
        }
        case kAo: {
            // Sign and six characters: the module's field holds three decimals below 100 and keeps
            // the first six characters of a larger value; an integer part that the six cannot hold
            // would reach the module as another value.
            char number[64];
            std::snprintf(number, sizeof number, "%06.3f", value < 0.0 ? -value : value);
            const char* point = std::strchr(number, '.');
            if (!point || point - number > 6) {
                return drv::RefuseTooLong(port, "AO Value Digits", point ? point - number : 0, 6);
            }
            std::snprintf(text, sizeof text, "#%02X%c%.6s", s, value < 0.0 ? '-' : '+', number);
            expected = '>';
            break;
        }
        case kSetChannelStatus: std::snprintf(text, sizeof text, "$%02X5%02X", s, low); break;
        default:
            if (std::strlen(keyword) > LOCAL_PORT_REQUEST_FRAME - 3) {
                return drv::RefuseTooLong(port, "Command Length", static_cast<int64_t>(std::strlen(keyword)),
                                          LOCAL_PORT_REQUEST_FRAME - 3);
            }
            std::snprintf(text, sizeof text, "%s", keyword);
            expected = 0;
            break;
    }
    const int32_t length = Finish(port, st, text);
    if (length < 0) return -length;
    const int32_t r = Exchange(port, length, port->writeTimeoutSec);
    if (r != drv::kFrameComplete) return r;
    if (expected != 0 && port->replyBuffer[0] != expected) return PROTOCOL_CODE_BAD;
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char*,
                       uint16_t, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    int32_t refusal = 0;
    if (!StationFits(port, station, refusal)) return refusal;
    int32_t channel = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), channel)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    // One hexadecimal digit carries the channel: 16 and above would reach channel 0 and on.
    if (channel > 15) return drv::RefuseTooLong(port, "Channel", channel, 15, PROTOCOL_BAD_ADDRESS);
    char text[16];
    std::snprintf(text, sizeof text, "#%02X1%01X0%c", static_cast<uint8_t>(station), channel, value != 0 ? '1' : '0');
    const int32_t length = Finish(port, st, text);
    if (length < 0) return -length;
    const int32_t r = Exchange(port, length, port->writeTimeoutSec);
    if (r != drv::kFrameComplete) return r;
    return port->replyBuffer[0] == '>' ? PROTOCOL_OK : PROTOCOL_CODE_BAD;
}

namespace {
const drv::ColumnLayout kColumns = drv::ColumnLayout::Widths(12, 12, 17, 12, 40);
}  // namespace

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Command,", "Channel No,", "buf address,",
                                            "read size (EXPERT EX9000 DIO/AIO Series)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, kColumns);
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* m) {
    // The rows share the caption columns: the read size under its caption, not indented.
    drv::DrawMethodRow(dc, x, y, m, kColumns.LastCellInColumn());
}
