// Saia PCD controllers over Ethernet (S-Bus in UDP or TCP packets through the host port):
// inputs, outputs, flags, registers, timers, counters and floating-point registers are read, all
// of them but inputs written.
//
// Packet, request and reply alike:
//   total length (4, big-endian, CRC included), 00h, 00h, transaction number (2, big-endian),
//   attribute (00h telegram; replies 01h response, 02h acknowledge), the telegram or the reply
//   data / a 2-byte acknowledge code, CRC-16/XMODEM over everything before it, high byte first.
// The transaction number counts up before every packet, reads and writes alike, for the life of
// the port; a reply must carry the one of its request.
#include "drivers/framework/driver.h"
#include "drivers/plc-b/common/sbus_telegrams.h"

namespace {

constexpr uint8_t kAttributeTelegram = 0x00, kAttributeResponse = 0x01, kAttributeAcknowledge = 0x02;
constexpr int32_t kHeader = 9;            // length, two bytes, transaction number, attribute
constexpr int32_t kShortest = 10;
constexpr int32_t kWriteReplyLength = 13;  // header, acknowledge code, CRC
// The largest register read whose reply (n x 4 + 11 bytes) fits the receive area.
constexpr int32_t kMaxRegisters = (LOCAL_PORT_REPLY_BUFFER - kHeader - 2) / 4;

struct PortState {
    uint32_t memoryType = sbus::kRegisters;
    uint16_t tns = 0;
    uint16_t expectedSize = 0;
    sbus::ReadPlan plan;  // the read in progress
};

// The length field's low half gives the packet's length once the first four bytes are in.
constexpr drv::FrameRule kReadRule{.end = drv::EndRule::LengthField(4, 2, 2, true, 0),
                                   .capacity = LOCAL_PORT_REPLY_BUFFER};
constexpr drv::FrameRule kWriteRule{.end = drv::EndRule::LengthField(4, 2, 2, true, 0),
                                    .capacity = LOCAL_PORT_REPLY_BUFFER,
                                    .limitBeforeTimeout = true};

const uint8_t* Reply(LOCAL_PORT_STRUCT* port) { return reinterpret_cast<const uint8_t*>(port->replyBuffer); }

// The packet header with the next transaction number; the telegram follows.
drv::FrameWriter PacketWriter(LOCAL_PORT_STRUCT* port, PortState& st) {
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    ++st.tns;
    f.Dword(0).RawByte(0).RawByte(0).Word(st.tns).RawByte(kAttributeTelegram);
    return f;
}

// Puts the total length in and appends the CRC; answers the packet's length.
int32_t FinishPacket(drv::FrameWriter& f) {
    drv::PutDword(f.Data(), static_cast<uint32_t>(f.Length() + 2), drv::ByteOrder::BigEndian);
    f.Check16(drv::Crc16Xmodem(f.Data(), f.Length()), drv::WordOrder::HighFirst);
    return f.Length();
}

// The checks of a reply in their order (reads: a response; writes: an acknowledge).
int32_t CheckReply(LOCAL_PORT_STRUCT* port, const PortState& st, bool write) {
    const uint8_t* a = Reply(port);
    const int32_t n = port->receivedCount;
    if (n < kShortest) {
        SetProtocolErrorText(port, "Received Packet Size is Too Short. Need Size >= %d, Received Size = %d", kShortest,
                             n);
        return PROTOCOL_DRIVER_ERROR;
    }
    // A read answered with an acknowledge: its code says why. A packet too short to hold the
    // code goes on to the attribute check rather than read past its end.
    if (!write && a[8] == kAttributeAcknowledge && n >= kHeader + 2) {
        const int32_t r = sbus::SbusNakCheck(port, drv::GetBigEndianWord(a + kHeader));
        if (r != PROTOCOL_OK) return r;
    }
    const uint8_t attribute = write ? kAttributeAcknowledge : kAttributeResponse;
    if (a[8] != attribute) {
        SetProtocolErrorText(port, "Received PCD Attribute Char Error. Need Char = %02Xh, Received Char = %02Xh",
                             attribute, a[8]);
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint16_t computed = drv::Crc16Xmodem(a, n - 2);
    const uint16_t received = drv::GetBigEndianWord(a + n - 2);
    if (computed != received) {
        SetProtocolErrorText(port, "Received Crc Code Error. Need Crc = %04Xh, Received Crc = %04Xh", computed,
                             received);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (n != st.expectedSize) {
        SetProtocolErrorText(port, "Received Packet Size Mismatched. Need Size = %d, Received Size = %d",
                             st.expectedSize, n);
        return PROTOCOL_DRIVER_ERROR;
    }
    const uint16_t tns = drv::GetBigEndianWord(a + 6);
    if (tns != st.tns) {
        SetProtocolErrorText(port, "Received Tns Code Error. Need Tns = %04Xh, Received Tns = %04Xh", st.tns, tns);
        return PROTOCOL_REPLY_REJECTED;
    }
    return write ? sbus::SbusNakCheck(port, drv::GetBigEndianWord(a + kHeader)) : PROTOCOL_OK;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* extra1,
                         double value) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    sbus::WriteRequest w;
    if (int32_t refused = sbus::PrepareWrite(port, station, address, extra1, value, w)) return refused;
    st->memoryType = w.memoryType;
    drv::FrameWriter f = PacketWriter(port, *st);
    sbus::PutWriteTelegram(f, w);
    const int32_t length = FinishPacket(f);
    st->expectedSize = kWriteReplyLength;
    const int32_t r = drv::Exchange(port, port->requestFrame, length, kWriteRule, drv::PortReply(port),
                                    {.clearInputFirst = true, .minLength = 4});
    return r == drv::kFrameComplete ? CheckReply(port, *st, true) : r;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "PCD S-BUS Ethernet"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!st || !method) return PROTOCOL_BAD_COMMAND;
    int32_t r = drv::ReadStep(port, kReadRule, drv::PortReply(port),
                              {.frame = port->requestFrame, .minLength = 4, .clearInputFirst = true},
                              [&](uint8_t*, int32_t) {
                                  // The telegram is checked before the transaction number moves on.
                                  uint8_t telegram[8];
                                  drv::FrameWriter body(telegram, sizeof telegram);
                                  if (int32_t refused = sbus::PutReadTelegram(port, method, kMaxRegisters, body,
                                                                              st->plan)) {
                                      return -refused;
                                  }
                                  st->memoryType = st->plan.memoryType;
                                  st->expectedSize = static_cast<uint16_t>(st->plan.values * st->plan.dataBytes +
                                                                           kHeader + 2);
                                  drv::FrameWriter f = PacketWriter(port, *st);
                                  f.Bytes(telegram, body.Length());
                                  return FinishPacket(f);
                              });
    if (r != drv::kFrameComplete) return r;
    r = CheckReply(port, *st, false);
    if (r != PROTOCOL_OK) return r;
    sbus::StoreSbusValues(port, method, st->plan, Reply(port) + kHeader);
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
    static const char* const kCaptions[] = {"Station,", "Command,", "start address,", "buf address,",
                                            "read size(PCD S-BUS Ethernet)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}
