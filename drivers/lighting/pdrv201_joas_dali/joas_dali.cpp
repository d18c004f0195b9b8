// JOAS DALI lighting controller: a gateway driving DALI ballasts for the panel. Reads fetch the
// arc levels (as percent) or lamp status of a cell's ballasts; writes send levels, on/off and
// up/down commands to one ballast or a group and wait for the controller's answer.
//
// Frame of n bytes: 5Ah, L (n - 2), cell ID, kind byte (02h
// reads, 00h writes), command or data bytes, XOR of bytes 1 to n-2 (at most 255 of them). A level
// read's answer with L = FFh carries 256 levels in 261 bytes.
#include <cmath>

#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kStart = 0x5A, kReadKind = 0x02, kWriteKind = 0x00;
constexpr int32_t kShortest = 5;

enum Kind { kStatusRead = 2, kLevelRead = 3, kLevel, kGroupLevel, kOnOff, kGroup, kDim, kGroupDim };

struct PortState {
    int32_t exchangeKind = kStatusRead;
};

constexpr drv::Keyword kWrites[] = {{"LEVEL", kLevel}, {"G_LEVEL", kGroupLevel}, {"ONOFF", kOnOff},
                                    {"GROUP", kGroup}, {"G_DIM", kGroupDim},     {"DIM", kDim}};
constexpr drv::KeywordTable kWriteTable(kWrites, drv::KeywordCase::IgnoreCase);
constexpr drv::Keyword kReads[] = {{"LEVEL", kLevelRead}};
constexpr drv::KeywordTable kReadTable(kReads, drv::KeywordCase::IgnoreCase);

// The XOR of the first `length` bytes, of at most 255 of them.
uint8_t BccXorCapped(const uint8_t* data, int32_t length) {
    return length <= 0 ? 0 : drv::XorBytes(data, length > 255 ? 255 : length);
}

int32_t FrameLength(const uint8_t* rx, int32_t, void*) { return rx[1] + 2; }
int32_t LevelFrameLength(const uint8_t* rx, int32_t, void*) { return rx[1] == 0xFF ? 0xFF + 6 : rx[1] + 2; }

constexpr drv::FrameRule kStatusReply{.start = drv::StartFilter::Byte(kStart),
                                      .end = drv::EndRule::LengthFrom(2, FrameLength)};
constexpr drv::FrameRule kLevelReply{.start = drv::StartFilter::Byte(kStart),
                                     .end = drv::EndRule::LengthFrom(2, LevelFrameLength)};
// A write's answer is gathered as a status read's: the time-out is tested before the full area.
constexpr const drv::FrameRule& kWriteReply = kStatusReply;

// 5Ah, the length byte, cell ID, kind, the command bytes and the check.
int32_t BuildFrame(uint8_t* out, uint8_t cell, uint8_t kind, std::initializer_list<uint8_t> command) {
    int32_t n = 0;
    out[n++] = kStart;
    out[n++] = 0;
    out[n++] = cell;
    out[n++] = kind;
    for (uint8_t b : command) out[n++] = b;
    out[1] = static_cast<uint8_t>(n + 1 - 2);
    out[n] = BccXorCapped(out + 1, n - 1);
    return n + 1;
}

// The checks of a complete frame; a frame of another cell or kind is passed over and the wait
// for the answer starts again with a full time-out (within four of them in all).
int32_t CheckReply(LOCAL_PORT_STRUCT* port, const uint8_t* rx, int32_t n) {
    const uint8_t* asked = port->requestFrame;
    if (n < kShortest) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Need Size >= 5, Received Size = %d", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (rx[2] != asked[2] || (rx[3] & 0x0F) != (asked[3] & 0x0F)) return drv::kDropFrame;
    if (rx[3] != asked[3]) {
        SetProtocolErrorText(port, "Nack Data Received from controller.");
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint8_t bcc = BccXorCapped(rx + 1, n - 2);
    if (rx[n - 1] != bcc) {
        SetProtocolErrorText(port, "Received BCC Data Error. Need BCC = %02Xh, Received BCC = %02Xh", bcc, rx[n - 1]);
        return PROTOCOL_REPLY_REJECTED;
    }
    return drv::kFrameComplete;
}

int32_t LevelPercent(uint8_t b) { return b <= 154 ? 0 : b >= 254 ? 100 : b - 154; }

uint8_t LevelOf(uint8_t v, bool bit) {
    if (v == 0) return 0x00;
    if (bit || v >= 100) return 0xFE;
    return static_cast<uint8_t>(v + 154);
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, uint16_t station, uint32_t address, const char* extra1,
                         double value, bool bit) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const int32_t kind = kWriteTable.Lookup(extra1, -1);
    if (kind < 0) {
        SetProtocolErrorText(port, "Write Command error. Command = LEVEL, G_LEVEL, ONOFF, GROUP, DIM, G_DIM.");
        return PROTOCOL_DRIVER_ERROR;
    }
    // LEVEL and G_LEVEL take the value as a level: NaN or an infinity has none. The switches take
    // it as on or off.
    if ((kind == kLevel || kind == kGroupLevel) && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    st->exchangeKind = kind;
    // The typed digits of the whole address as a decimal number: cut to 16 bits first, 10005
    // would reach ballast 5.
    int32_t number = 0;
    if (!drv::HexDigitsAsDecimal(address, number)) return drv::RefuseNotDecimalAddress(port, address);
    if (number > 0xFF) {
        SetProtocolErrorText(port, "Write Address Range Error. Address = %d, Need 0 ~ 255", number);
        return PROTOCOL_BAD_ADDRESS;
    }
    const auto v = static_cast<uint8_t>(static_cast<uint64_t>(drv::TruncToInt64(value)));
    uint8_t addressType = 0x10, dali = 0;
    switch (kind) {
        case kLevel: addressType = 0x00; dali = LevelOf(v, bit); break;
        case kGroupLevel: addressType = 0x20; dali = LevelOf(v, bit); break;
        case kOnOff: dali = v ? 0x05 : 0x00; break;
        case kGroup: addressType = 0x30; dali = v ? 0x05 : 0x00; break;
        case kDim: dali = v ? 0x01 : 0x02; break;
        default: addressType = 0x30; dali = v ? 0x01 : 0x02; break;
    }
    // The cell ID is the station's low 8 bits, as in reads.
    const int32_t length = BuildFrame(port->requestFrame, static_cast<uint8_t>(station), kWriteKind,
                                      {addressType, static_cast<uint8_t>(number), dali});
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::ExchangeUntil(port, port->requestFrame, length, kWriteReply, reply,
                                         {.clearInputFirst = true, .minLength = 2, .pollMs = 0},
                                         drv::AfterDroppedFrame::RestartTimer,
                                         [&](const uint8_t* rx, int32_t n) { return CheckReply(port, rx, n); });
    return r == drv::kFrameComplete ? PROTOCOL_OK : r;
}

drv::ColumnLayout Columns() { return drv::ColumnLayout::Widths(15, 15, 12, 12, 50); }

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "JOAS DALI Lighting Controller"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverConfigOption(VlHostWindow*, intptr_t, intptr_t, intptr_t) { return 1; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, index);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        st->exchangeKind = kReadTable.Lookup(drv::TypeText(m).c_str(), kStatusRead);
        const uint8_t query = st->exchangeKind == kLevelRead ? 0xA0 : 0x93;
        const int32_t length = BuildFrame(port->requestFrame, static_cast<uint8_t>(m->station), kReadKind, {0x03, query});
        return drv::StartRead(port, port->requestFrame, length, reply, 2, true);
    }
    const bool level = st->exchangeKind == kLevelRead;
    const int32_t r = drv::CollectReplyUntil(port, level ? kLevelReply : kStatusReply, reply, 2,
                                             drv::AfterDroppedFrame::RestartTimer,
                                             [&](const uint8_t* rx, int32_t n) { return CheckReply(port, rx, n); });
    if (r != drv::kFrameComplete) return r;
    const uint8_t* rx = reply.area;
    const int32_t n = *reply.count;
    for (int32_t i = 0; i < n - 5; ++i) {
        const uint8_t b = rx[4 + i];
        PokeWordDwordFloatDoubleInt64FromInt64(port, m->bufferAddress + i, level ? LevelPercent(b) : b);
    }
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    return WriteTransaction(port, static_cast<uint16_t>(station), static_cast<uint32_t>(address), extra1, value, false);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    return WriteTransaction(port, static_cast<uint16_t>(station), static_cast<uint32_t>(address), extra1, value, true);
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char* addressHex) {
    return WriteBlockArrayTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Cell ID,", "read Command,", "start address,", "buf address,",
                                            "read Size(JOAS DALI Lighting Controller)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, Columns());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, Columns());
}
