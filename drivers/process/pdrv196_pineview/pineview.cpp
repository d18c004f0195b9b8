// FineSys PineView panel indicators. Every frame, request and reply, is 11 bytes: FEh 02h, the
// item code, the device byte 48h, the station (7 bits), 0Bh (read) or 03h (write), 00h 28h, the
// 16-bit data low byte first and the 7-bit byte sum of the ten bytes before it. A reply of another
// item or station belongs to another exchange and is passed over: a read's response timer starts
// again (within four time-outs in all), while a write keeps the one stopwatch started with it.
#include <cmath>
#include <cstdint>

#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr int32_t kFrameLength = 11;
constexpr uint8_t kDevice = 0x48;
constexpr int32_t kMeasure = 0x6F;

struct PortState {
    int32_t itemCode = kMeasure;
    uint8_t device = kDevice;
};

// The write range of a setting; wide settings without a range accept any value.
struct Item {
    int32_t code;
    bool oneByte;
    int32_t low, high;
    const char* rangeText;  // null: no range check
};

constexpr drv::Keyword kKeywords[] = {
    {"INPUT", 0x0A}, {"UNIT", 0x0B},   {"IN_DOT", 0x0C}, {"IN_H", 0x0D},  {"IN_L", 0x0E},    {"D_DOT", 0x0F},
    {"D_H", 0x10},   {"D_L", 0x11},    {"CORR", 0x12},   {"HOLD", 0x16},  {"O_HOLD", 0x17},  {"FUNC", 0x18},
    {"FILT", 0x1A},  {"A_CH", 0x50},   {"A_TYPE", 0x52}, {"A_BAND", 0x53}, {"A_SET", 0x54},  {"A_DELAY", 0x55},
    {"BAUD", 0x5B},  {"ID", 0x5C},     {"OUT_H", 0x80},  {"OUT_L", 0x81}, {"MEAS", kMeasure}, {"MANU", 0x75},
};
constexpr drv::KeywordTable kItems(kKeywords, drv::KeywordCase::IgnoreCase);

constexpr Item kRanges[] = {
    {0x0A, true, 0, 13, "Write Input type range error. Range = 0 ~ 13"},
    {0x0B, true, 0, 1, "Write Display unit input range error. Range = 0 ~ 1"},
    {0x0C, true, 0, 3, "Write Dot position input range error. Range = 0 ~ 3"},
    {0x0F, true, 0, 3, "Write Dot position input range error. Range = 0 ~ 3"},
    {0x16, true, 0, 2, "Write Hold On range error. Range = 0 ~ 2"},
    {0x17, true, 0, 1, "Write Hold Off input range error. Range = 0 ~ 1"},
    {0x18, true, 0, 2, "Write Special function input range error. Range = 0 ~ 2"},
    {0x1A, true, 0, 3, "Write Digital filter input range error. Range = 0 ~ 3"},
    {0x50, true, 0, 3, "Write Alarm channel input range error. Range = 0 ~ 3"},
    {0x52, true, 0, 1, "Write Alarm type input range error. Range = 0 ~ 1"},
    {0x53, false, 0, 9999, "Write Alarm deadband input range error. Range = 0 ~ 9999"},
    {0x54, false, -1999, 9999, "Write Alarm setting value input range error. Range = -1999 ~ 9999"},
    {0x55, false, 0, 9999, "Write Alarm delay time input range error. Range = 0 ~ 9999"},
    {0x5B, true, 0, 4, "Write Baud rate input range error. Range = 0 ~ 4"},
    {0x5C, true, 1, 127, "Write Baud rate input range error. Range = 1 ~ 127"},
};

const Item* RangeOf(int32_t code) {
    for (const Item& i : kRanges) {
        if (i.code == code) return &i;
    }
    return nullptr;
}

// The value truncated toward zero; values past 32 bits (and NaN) are held at the ends, which no
// range accepts.
int64_t Truncated(double value) {
    if (!(value > -2147483648.0)) return INT32_MIN;
    if (!(value < 2147483648.0)) return INT32_MAX;
    return static_cast<int64_t>(std::trunc(value));
}

int32_t BuildFrame(uint8_t* frame, const PortState& st, int32_t station, uint8_t kind, uint16_t data) {
    const uint8_t body[10] = {0xFE, 0x02, static_cast<uint8_t>(st.itemCode), st.device,
                              static_cast<uint8_t>(station & 0x7F), kind, 0x00, 0x28,
                              static_cast<uint8_t>(data & 0xFF), static_cast<uint8_t>(data >> 8)};
    uint8_t sum = 0;
    for (int i = 0; i < 10; ++i) {
        frame[i] = body[i];
        sum = static_cast<uint8_t>(sum + body[i]);
    }
    frame[10] = sum & 0x7F;
    return kFrameLength;
}

// Two bytes in, the second must be 02h; a second FEh becomes the first.
drv::ByteVerdict StartPair(const uint8_t* a, int32_t count, void*) {
    if (count != 2 || a[1] == 0x02) return drv::ByteVerdict::Next();
    return drv::ByteVerdict::DropLeading(a[1] == 0xFE ? 1 : 0);
}

constexpr drv::FrameRule kFrameRule{.start = drv::StartFilter::Byte(0xFE),
                                    .end = drv::EndRule::Fixed(),
                                    .onByte = {StartPair, nullptr}};

// kDropFrame for another exchange's frame, 2007 for a wrong check byte, else 1.
int32_t CheckReply(LOCAL_PORT_STRUCT* port, const PortState& st, int32_t station, const uint8_t* a, int32_t n) {
    if (n < kFrameLength) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Need Size >= 11, Received Size = %d", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (a[2] != static_cast<uint8_t>(st.itemCode) || a[3] != st.device || (a[4] & 0x7F) != (station & 0x7F)) {
        return drv::kDropFrame;
    }
    uint8_t sum = 0;
    for (int32_t i = 0; i < n - 1; ++i) sum = static_cast<uint8_t>(sum + a[i]);
    const uint8_t need = sum & 0x7F;
    if (need != a[n - 1]) {
        SetProtocolErrorText(port, "Received BCC Data Error. Need BCC = %02Xh, Received BCC = %02Xh", need, a[n - 1]);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, const char* extra1, double value,
                         uint16_t) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const int32_t code = kItems.Lookup(extra1 ? extra1 : "");
    if (code < 0) {
        SetProtocolErrorText(port,
                             "Write Command error. \nCommand = NPUT, UNIT, IN_DOT, IN_H, IN_L, D_DOT, D_H, D_L, CORR, "
                             "HOLD, O_HOLD,\nFUNC, FILT, A_CH, A_TYPE, A_BAND, A_SET, A_DELAY, BAUD, ID, OUT_H, OUT_L");
        return PROTOCOL_DRIVER_ERROR;
    }
    const int64_t whole = Truncated(value);
    const uint16_t v = static_cast<uint16_t>(whole);
    const Item* range = RangeOf(code);
    if (range) {
        // The range holds for the number as written: its low 16 bits would pass INPUT 65541 as 5
        // and ID -65535 as 1.
        if (whole < range->low || whole > range->high) {
            SetProtocolErrorText(port, "%s", range->rangeText);
            return PROTOCOL_REPLY_REJECTED;
        }
    } else if (!std::isfinite(value)) {
        // A wide setting takes any number, but one that is no finite number has no 16 bits to send.
        return drv::RefuseNonFiniteValue(port, value);
    }
    st->itemCode = code;
    const uint16_t data = range && range->oneByte ? static_cast<uint16_t>(v & 0xFF) : v;
    const int32_t n = BuildFrame(port->requestFrame, *st, station, 0x03, data);
    // The input is not cleared first: the indicator's answer to an earlier write may still come.
    const int32_t r = drv::ExchangeUntil(port, port->requestFrame, n, kFrameRule, drv::PortReply(port),
                                         {.minLength = kFrameLength}, drv::AfterDroppedFrame::KeepDeadline,
                                         [&](const uint8_t* a, int32_t count) {
                                             const int32_t c = CheckReply(port, *st, station, a, count);
                                             return c == PROTOCOL_OK ? drv::kFrameComplete : c;
                                         });
    return r == drv::kFrameComplete ? PROTOCOL_OK : r;
}

drv::ColumnLayout Layout() { return drv::ColumnLayout::Widths(12, 15, 12, 12, 50); }

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Pine View"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        st->itemCode = kItems.Lookup(m->typeText, kMeasure);
        const int32_t n = BuildFrame(port->requestFrame, *st, m->station, 0x0B, 0);
        return drv::StartRead(port, port->requestFrame, n, reply, kFrameLength);
    }
    const int32_t r = drv::CollectReplyUntil(port, kFrameRule, reply, kFrameLength, drv::AfterDroppedFrame::RestartTimer,
                                             [&](const uint8_t* a, int32_t n) {
                                                 const int32_t c = CheckReply(port, *st, m->station, a, n);
                                                 return c == PROTOCOL_OK ? drv::kFrameComplete : c;
                                             });
    if (r != drv::kFrameComplete) return r;
    PokeValueFromInt64(port, m, m->bufferAddress, reply.area[8] | (reply.area[9] << 8));
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return drv::ForwardWriteBit(port, station, address, value, extra1, extra2, WriteTransaction);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return drv::ForwardWriteWord(port, station, address, value, extra1, extra2, WriteTransaction);
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char* addressHex) {
    return WriteBlockArrayTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read Command,", "start address,", "buf address,",
                                            "read Size(FineSys PineView)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, Layout());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, Layout());
}
