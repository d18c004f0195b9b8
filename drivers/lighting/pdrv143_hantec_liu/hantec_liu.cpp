// Hantec CPU/LIU lighting controller, one per port: three state tables, 256 relays in 64 terminal
// units (T/U) of 4, 64 groups in 16 units of 4 and 24 patterns in 6 units of 4. A read fetches one
// table; a write reads the table, changes one bit, sends the new state and checks the echo.
//
// Requests: the table letter and a count ('i' 40h, 'g' 20h, 'p' 0Ch); replies start with the same
// letter and count, then the table bytes (64, or 16 and 6 pairs whose second byte is the unit's
// state). Writes: 'I' 40h and the 64 T/U bytes, or 'G'/'P', unit + 1, the unit's state; the
// controller echoes them. No check byte, no station.
#include <cctype>

#include "drivers/framework/driver.h"

namespace {

enum Table { kRelays, kGroups, kPatterns, kUnknown };

struct TableInfo {
    uint8_t request[2];
    int32_t replyLength;
    int32_t units;  // units of four in the table
};
constexpr TableInfo kTables[] = {{{0x69, 0x40}, 66, 64}, {{0x67, 0x20}, 34, 16}, {{0x70, 0x0C}, 14, 6}};
constexpr int32_t kRelayUnits = 64;

struct PortState {
    int32_t tableCode = kRelays;
    uint8_t relayImage[kRelayUnits] = {};
    uint8_t unitState = 0;
    int32_t relayImageCount = 0;
};

int32_t TableOf(const char* text) {
    switch (std::toupper(static_cast<unsigned char>(text ? text[0] : 0))) {
        case 'I': return kRelays;
        case 'G': return kGroups;
        case 'P': return kPatterns;
        default: return kUnknown;
    }
}

// Replies begin with the request's letter: bytes before it are dropped. The reply is whole at
// its table's length.
drv::FrameRule ReplyRule(uint8_t letter, bool blocking) {
    return drv::FrameRule{.start = drv::StartFilter::Byte(letter), .end = drv::EndRule::Fixed(),
                          .limitBeforeTimeout = blocking};
}

// A reply whose second byte is not the request's is passed over, and the wait for the reply
// starts again with a full time-out (within four of them in all).
int32_t TakeReply(LOCAL_PORT_STRUCT* port, const uint8_t* rx) {
    return rx[1] == port->requestFrame[1] ? drv::kFrameComplete : drv::kDropFrame;
}

int32_t SendTable(LOCAL_PORT_STRUCT* port, int32_t table) {
    port->requestFrame[0] = kTables[table].request[0];
    port->requestFrame[1] = kTables[table].request[1];
    return 2;
}

// The blocking table read of a write: the relay image, or the written unit's state.
int32_t ReadTableForWrite(LOCAL_PORT_STRUCT* port, PortState& st, int32_t table, int32_t unit) {
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t length = SendTable(port, table);
    const int32_t r = drv::ExchangeUntil(
        port, port->requestFrame, length, ReplyRule(port->requestFrame[0], true), reply,
        {.clearInputFirst = true, .minLength = kTables[table].replyLength, .timeoutSec = port->readTimeoutSec,
         .pollMs = 0},
        drv::AfterDroppedFrame::RestartTimer,
        [&](const uint8_t* rx, int32_t) { return TakeReply(port, rx); });
    if (r != drv::kFrameComplete) return r;
    const uint8_t* rx = reply.area;
    if (table == kRelays) {
        const int32_t count = *reply.count - 2 < kRelayUnits ? *reply.count - 2 : kRelayUnits;
        for (int32_t i = 0; i < count; ++i) st.relayImage[i] = rx[2 + i];
        st.relayImageCount = count;
    } else {
        st.unitState = rx[3 + 2 * unit];  // the unit is in range: its pair lies within the reply
    }
    return PROTOCOL_OK;
}

int32_t RangeError(LOCAL_PORT_STRUCT* port, int32_t table, int32_t address) {
    static const char* const kTexts[] = {
        "Address Input Range Error. Address = 0 ~ 255, Input Address = %1d",
        "Group Address Input Error. Group Address = 0 ~ 63, Input Group = %1d",
        "Pattern Address Input Error. Pattern Address = 0 ~ 23, Input Patern = %1d"};
    SetProtocolErrorText(port, kTexts[table], address);
    return PROTOCOL_REPLY_REJECTED;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t address, int32_t value, const char* extra1) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    // The typed digits of the whole address as a decimal number, before the table's range.
    int32_t decimal = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), decimal)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    const int32_t unit = decimal / 4, bit = decimal % 4;
    const auto mask = static_cast<uint8_t>(1 << bit);
    st->tableCode = TableOf(extra1);
    const int32_t table = st->tableCode;
    if (table == kUnknown) {
        SetProtocolErrorText(port, "Write Command Input Error. Write Command = I, G, P");
        return PROTOCOL_REPLY_REJECTED;
    }
    if (unit >= kTables[table].units) return RangeError(port, table, decimal);
    int32_t r = ReadTableForWrite(port, *st, table, unit);
    if (r != PROTOCOL_OK) return r;
    uint8_t* frame = port->requestFrame;
    int32_t length = 0, echoLength = 3;
    if (table == kRelays) {
        if (st->relayImageCount != kRelayUnits) {
            SetProtocolErrorText(port, "Read T/U Number Error. Need Number = %1d, Received Number = %1d", kRelayUnits,
                                 st->relayImageCount);
            return PROTOCOL_REPLY_REJECTED;
        }
        uint8_t& b = st->relayImage[unit];
        b = static_cast<uint8_t>(value ? (b | mask) : (b & ~mask));
        frame[length++] = 'I';
        frame[length++] = 0x40;
        for (uint8_t u : st->relayImage) frame[length++] = u;
        echoLength = length;
    } else {
        st->unitState = static_cast<uint8_t>(value ? (st->unitState | mask) : (st->unitState & ~mask));
        frame[length++] = table == kGroups ? 'G' : 'P';
        frame[length++] = static_cast<uint8_t>(unit % 16 + 1);
        frame[length++] = st->unitState;
    }
    const drv::ReplyState reply = drv::PortReply(port);
    r = drv::ExchangeUntil(port, frame, length, ReplyRule(frame[0], true), reply,
                           {.clearInputFirst = true, .minLength = echoLength, .pollMs = 0},
                           drv::AfterDroppedFrame::RestartTimer,
                           [&](const uint8_t* rx, int32_t) { return TakeReply(port, rx); });
    if (r != drv::kFrameComplete) return r;
    const uint8_t* rx = reply.area;
    if (table == kRelays) {
        if (rx[2 + unit] == st->relayImage[unit]) return PROTOCOL_OK;
        SetProtocolErrorText(port, "Current T/U, relay Write Error. T/U No. = %1d, Relay No. = %1d", unit, bit);
    } else {
        if (rx[2] == st->unitState) return PROTOCOL_OK;
        SetProtocolErrorText(port,
                             table == kGroups ? "Current Group Write Error. Group No. = %1d, Relay No. = %1d"
                                              : "Current Pattern Write Error. Pattern No. = %1d, Relay No. = %1d",
                             unit, bit);
    }
    return PROTOCOL_REPLY_REJECTED;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Hantec CPU/LIU Lighting"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, index);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        st->tableCode = TableOf(m->typeText);
        if (st->tableCode == kUnknown) st->tableCode = kRelays;
        const int32_t length = SendTable(port, st->tableCode);
        return drv::StartRead(port, port->requestFrame, length, reply, kTables[st->tableCode].replyLength, true);
    }
    const int32_t r = drv::CollectReplyUntil(port, ReplyRule(port->requestFrame[0], false), reply,
                                             kTables[st->tableCode].replyLength,
                                             drv::AfterDroppedFrame::RestartTimer,
                                             [&](const uint8_t* rx, int32_t) { return TakeReply(port, rx); });
    if (r != drv::kFrameComplete) return r;
    for (int32_t i = 2; i < *reply.count; ++i) PokeValueFromInt64(port, m, m->bufferAddress + i - 2, reply.area[i]);
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    return WriteTransaction(port, address, static_cast<uint16_t>(static_cast<uint64_t>(drv::TruncToInt64(value))),
                            extra1);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, uint16_t value, const char* extra1, uint16_t,
                       const char*) {
    return WriteTransaction(port, address, value, extra1);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read Command,", "start address,", "buf address,",
                                            "read Size(Hantec CPU/LIU Lighting)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::OldFrameworkRow());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    // The captions' own columns and unit: the read size under its caption, not indented.
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::OldFrameworkRow().LastCellInColumn());
}
