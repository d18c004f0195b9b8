// Saia PCD controllers on a serial S-Bus line: inputs, outputs and flags in 16-bit groups,
// registers, timers and counters as 32-bit values, and registers holding the controller's
// floating-point format; writes of outputs, flags, registers, timers and counters.
//
// Three link modes (option field 1):
//   data mode     B5h, attribute, telegram, CRC; every later B5h goes out as C5h 00h and every
//                 C5h as C5h 01h, the CRC being taken over the escaped bytes and escaped itself.
//                 Replies come the same way; an acknowledge telegram is B5h 02h, code, CRC.
//   parity mode   the station byte under mark parity, the rest after a pause under space parity;
//                 the reply is the data and the CRC, or for a write one ACK byte.
//   break mode    a line break and a pause before the telegram; replies as in parity mode.
// Option field 2 is the pause in milliseconds (1 to 100, 30 otherwise).
#include <cstring>

#include "drivers/framework/driver.h"
#include "drivers/plc-b/common/sbus_telegrams.h"
#include "platform/clock.h"

namespace {

constexpr uint8_t kSync = 0xB5, kEscape = 0xC5, kAttributeTelegram = 0x00, kAttributeAcknowledge = 0x02;
constexpr uint8_t kAck = 0x06;
constexpr int8_t kMarkParity = 3, kSpaceParity = 4;
enum LinkMode : uint8_t { kDataMode = 0, kParityMode = 1, kBreakMode = 2 };

// The largest register read whose reply fits the receive area in every mode (255 x 4 + 4 bytes).
constexpr int32_t kMaxRegisters = 255;

struct PortState {
    uint32_t memoryType = sbus::kRegisters;
    int32_t expectedSize = 0;  // reply length after the escapes are taken out
    uint16_t delayMs = 30;
    uint8_t sbusMode = kDataMode;
    uint8_t stuffed[2049] = {};
    sbus::ReadPlan plan;       // the read in progress
};

constexpr drv::OptionField kOptions[] = {{"S-Bus mode", kDataMode, kDataMode, kBreakMode},
                                         {"pause ms", 30, 1, 100}};

uint8_t* Reply(LOCAL_PORT_STRUCT* port) { return reinterpret_cast<uint8_t*>(port->replyBuffer); }

int32_t StuffByte(uint8_t* area, uint8_t byte, int32_t position) {
    if (byte == kSync || byte == kEscape) {
        area[position++] = kEscape;
        area[position++] = byte == kSync ? 0x00 : 0x01;
    } else {
        area[position++] = byte;
    }
    return position;
}

// The frame start and attribute as they are, every later byte escaped.
int32_t StuffFrame(PortState& st, const uint8_t* telegram, int32_t length) {
    int32_t n = 0;
    for (int32_t i = 0; i < length; ++i) {
        if (i < 2) st.stuffed[n++] = telegram[i];
        else n = StuffByte(st.stuffed, telegram[i], n);
    }
    return n;
}

uint8_t EscapedByteValue(uint8_t byte) { return byte == 0x00 ? kSync : kEscape; }

// Takes the escapes out of the received telegram in place and answers its new length.
int32_t UnstuffFrame(uint8_t* area, int32_t count) {
    int32_t out = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (area[i] == kEscape && i + 1 < count) area[out++] = EscapedByteValue(area[++i]);
        else area[out++] = area[i];
    }
    return out;
}

// The parity switch keeps the line the port was opened with: the host keeps its configured speed,
// byte size and stop bits and does nothing on other device kinds than a serial port.
void SetSbusParity(LOCAL_PORT_STRUCT* port, int8_t parity) { CallPlcDeviceSetParity(&port->device, parity); }

// What is left to send once the link mode's lead is done.
struct Tail {
    const uint8_t* bytes;
    int32_t length;
};

// Clears the device, completes the telegram built in the transmit area with its CRC (escaped in
// data mode) and does what the link mode does before the telegram; answers the bytes the caller
// sends with the wait for the reply.
Tail LeadTelegram(LOCAL_PORT_STRUCT* port, PortState& st, int32_t length) {
    CallPlcDeviceClear(&port->device);
    uint8_t* telegram = port->requestFrame;
    if (st.sbusMode == kDataMode) {
        int32_t n = StuffFrame(st, telegram, length);
        const uint16_t crc = drv::Crc16Xmodem(st.stuffed, n);
        n = StuffByte(st.stuffed, static_cast<uint8_t>(crc >> 8), n);
        n = StuffByte(st.stuffed, static_cast<uint8_t>(crc), n);
        return {st.stuffed, n};
    }
    length = drv::AppendCheck16(telegram, length, drv::Crc16Xmodem(telegram, length), drv::WordOrder::HighFirst);
    if (st.sbusMode == kParityMode) {
        SetSbusParity(port, kMarkParity);
        CallPlcDeviceWriteContinue(&port->device, telegram, 1);
        plat::SleepMs(st.delayMs);
        SetSbusParity(port, kSpaceParity);
        return {telegram + 1, length - 1};
    }
    CallPlcDeviceSetCommBreak(&port->device);
    plat::SleepMs(st.delayMs);
    CallPlcDeviceClearCommBreak(&port->device);
    return {telegram, length};
}

// Data mode, after each byte: an acknowledge telegram (B5h 02h) is 6 bytes long, and every
// escape received makes the telegram one byte longer on the line.
drv::ByteVerdict DataModeByte(const uint8_t* area, int32_t count, void* expected) {
    auto* awaited = static_cast<int32_t*>(expected);
    if (count == 2 && area[1] == kAttributeAcknowledge) *awaited = 6;
    if (count >= 2 && area[count - 1] == kEscape) ++*awaited;
    return drv::ByteVerdict::Next();
}

// In data mode bytes before the frame start are passed over one by one, so a stray byte just
// before B5h does not take the frame start with it.
drv::FrameRule ReplyRule(LOCAL_PORT_STRUCT* port, const PortState& st, bool write) {
    drv::FrameRule rule{.end = drv::EndRule::Fixed(), .capacity = LOCAL_PORT_REPLY_BUFFER, .limitBeforeTimeout = write};
    if (st.sbusMode == kDataMode) {
        rule.start = drv::StartFilter::Byte(kSync);
        rule.onByte = drv::ByteHook{DataModeByte, &port->replyLength};
    }
    return rule;
}

// The checks of a reply in their order. acknowledge tells the caller that the reply was an
// acknowledge telegram (it carries no data).
int32_t CheckReply(LOCAL_PORT_STRUCT* port, const PortState& st, bool& acknowledge) {
    uint8_t* a = Reply(port);
    const int32_t n = port->receivedCount;
    acknowledge = false;
    if (n <= 3) {
        SetProtocolErrorText(port, "Received Data Size Too Small. Recv Data Size = %d", n);
        return PROTOCOL_DRIVER_ERROR;
    }
    // The CRC is the last two bytes; in data mode either of them may arrive escaped.
    const bool dataMode = st.sbusMode == kDataMode;
    uint32_t high = a[n - 2], low = a[n - 1];
    int32_t covered = n - 2;
    if (dataMode && a[n - 2] == kEscape) {
        low = EscapedByteValue(a[n - 1]);
        high = a[n - 3];
        covered = n - 3;
        if (a[n - 4] == kEscape) {
            high = EscapedByteValue(a[n - 3]);
            covered = n - 4;
        }
    } else if (dataMode && a[n - 3] == kEscape) {
        high = EscapedByteValue(a[n - 2]);
        covered = n - 3;
    }
    const uint32_t received = high << 8 | low;
    const uint32_t computed = drv::Crc16Xmodem(a, covered);
    if (received != computed) {
        SetProtocolErrorText(port, "Received CRC Data Error. Recv CRC = %04X, Need CRC = %04X", received, computed);
        return PROTOCOL_DRIVER_ERROR;
    }
    int32_t count = n;
    if (dataMode) {
        if (a[0] != kSync) return drv::RefuseCode(port, a[0], kSync, PROTOCOL_DRIVER_ERROR);
        if (a[1] == kAttributeAcknowledge) {
            acknowledge = true;
            return sbus::SbusNakCheck(port, static_cast<uint16_t>(a[2] << 8 | a[3]));
        }
        count = port->receivedCount = UnstuffFrame(a, n);
    }
    if (count != st.expectedSize) {
        SetProtocolErrorText(port, "Received Read Data Size Mismatch( Real Data ). Recv Size = %d, Need Size = %d",
                             count, st.expectedSize);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

// The telegram's frame start and attribute in data mode; nothing in the other modes.
drv::FrameWriter TelegramWriter(LOCAL_PORT_STRUCT* port, const PortState& st) {
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    if (st.sbusMode == kDataMode) f.RawByte(kSync).RawByte(kAttributeTelegram);
    return f;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* extra1,
                         double value) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    sbus::WriteRequest w;
    if (int32_t refused = sbus::PrepareWrite(port, station, address, extra1, value, w)) return refused;
    st->memoryType = w.memoryType;

    drv::FrameWriter f = TelegramWriter(port, *st);
    sbus::PutWriteTelegram(f, w);
    const bool dataMode = st->sbusMode == kDataMode;
    st->expectedSize = dataMode ? 6 : 1;
    const Tail tail = LeadTelegram(port, *st, f.Length());
    int32_t r = drv::Exchange(port, tail.bytes, tail.length, ReplyRule(port, *st, true), drv::PortReply(port),
                              {.minLength = st->expectedSize});
    if (r != drv::kFrameComplete) return r;
    if (!dataMode) return Reply(port)[0] == kAck ? PROTOCOL_OK : PROTOCOL_CODE_BAD;
    bool acknowledge = false;
    return CheckReply(port, *st, acknowledge);
}

const drv::ColumnLayout kColumns = drv::ColumnLayout::Widths(15, 15, 12, 14, 50);

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "PCD S-BUS"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    int32_t values[2];
    drv::ReadOptions(port, kOptions, values);
    st->sbusMode = static_cast<uint8_t>(values[0]);
    st->delayMs = static_cast<uint16_t>(values[1]);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!st || !method) return PROTOCOL_BAD_COMMAND;
    const bool dataMode = st->sbusMode == kDataMode;
    if (!port->readPending) {
        drv::FrameWriter f = TelegramWriter(port, *st);
        if (int32_t refused = sbus::PutReadTelegram(port, method, kMaxRegisters, f, st->plan)) return refused;
        st->memoryType = st->plan.memoryType;
        st->expectedSize = st->plan.values * st->plan.dataBytes + 2 + (dataMode ? 2 : 0);
        const Tail tail = LeadTelegram(port, *st, f.Length());
        return drv::StartRead(port, tail.bytes, tail.length, drv::PortReply(port), st->expectedSize);
    }
    int32_t r = drv::CollectReply(port, ReplyRule(port, *st, false), drv::PortReply(port));
    if (r != drv::kFrameComplete) return r;
    bool acknowledge = false;
    r = CheckReply(port, *st, acknowledge);
    if (r != PROTOCOL_OK || acknowledge) return r;  // an acknowledge carries no data
    sbus::StoreSbusValues(port, method, st->plan, Reply(port) + (dataMode ? 2 : 0));
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value,
                       const char* extra1, uint16_t, const char*) {
    return WriteTransaction(port, station, address, extra1, static_cast<double>(value));
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value,
                        const char* extra1, uint16_t, const char*) {
    return WriteTransaction(port, station, address, extra1, value);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read type,", "start address,", "buf address,",
                                            "read size(PCD S-BUS)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, kColumns);
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    // One row in the caption columns: the read size under its caption, not indented.
    drv::DrawMethodRow(dc, x, y, method, kColumns.LastCellInColumn());
}
