// BT-816C CMC unit: binary frames addressed by an equipment ID and a group/line address.
//
//   02 equipment G-ID L-ID command n data(n) 03 crc(2) 04
//
// The CRC is CRC-16/MODBUS in the usual Modbus order, the register's low byte first, in requests,
// block writes and answers alike: station 1, G/L-ID 1203 ends 69 55 04 (register 5569h). An
// answer carrying it the other way round is refused.
//
// A read sends the frame with command 00h and no data for the G-ID/L-ID of its start address
// (GGLL in decimal: 1203 is G-ID 12, L-ID 3) and stores each data byte of the answer in a cell of
// its own. On the unit's two-wire line the request comes back as an echo before the answer: the
// first complete frame after the request is passed over whatever it holds, and so is the first
// after an answer to another command. A block write sends a command with up to 255 data bytes and
// reads no answer; single-value writes are accepted and send nothing.
#include <strings.h>

#include <cstdlib>

#include "drivers/energy/common/command_captions.h"
#include "drivers/energy/common/header_resync.h"
#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03, kEot = 0x04;
constexpr int32_t kFrameOverhead = 10;
constexpr int32_t kMaxData = 255;
// The G-ID travels in one byte.
constexpr int32_t kMaxGroupLine = 255 * 100 + 99;

struct PortState {
    int32_t commandCode = 0;
    bool echoSkipped = false;
    energy::HeaderPrefix header;  // STX, equipment ID, G-ID of the last request
};

// The header tells the data length; the frame ends where ETX stands four bytes before an EOT,
// at that length or, when the bytes there are not ETX and EOT, wherever they next are.
int32_t FrameLength(const uint8_t* a, int32_t count, void*) {
    const int32_t total = a[5] + kFrameOverhead;
    return count >= total && a[count - 4] == kEtx && a[count - 1] == kEot ? count : -1;
}

drv::FrameRule AnswerRule(PortState& st) {
    drv::FrameRule rule{.end = drv::EndRule::LengthFrom(6, FrameLength)};
    rule.onByte = {[](const uint8_t* a, int32_t count, void* context) {
                       return energy::ResyncToHeader(a, count, static_cast<PortState*>(context)->header);
                   },
                   &st};
    return rule;
}

// The frame for the equipment and G-ID/L-ID, or -result when the address does not fit. The
// equipment ID is the station's low byte (257 goes as 01h), and the G-ID/L-ID come from the
// address's low 16 bits, for reads and block writes alike.
int32_t BuildFrame(uint8_t* frame, int32_t room, PortState& st, int32_t station, int32_t address, uint8_t command,
                   const uint8_t* data, int32_t n) {
    if (address < 0 || address > kMaxGroupLine) return -PROTOCOL_SIZE_TOO_BIG;
    const auto equipment = static_cast<uint8_t>(station);
    const auto group = static_cast<uint8_t>(address / 100);
    st.header = energy::HeaderPrefix{{kStx, equipment, group}, 3};
    drv::FrameWriter f(frame, room);
    f.RawByte(kStx).RawByte(equipment).RawByte(group).RawByte(static_cast<uint8_t>(address % 100));
    f.RawByte(command).Byte(static_cast<uint32_t>(n)).Bytes(data, n).RawByte(kEtx);
    return f.CrcModbus(0, drv::WordOrder::LowFirst).RawByte(kEot).LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

int32_t TakeAnswer(LOCAL_PORT_STRUCT* port, PortState& st, const uint8_t* a, int32_t n) {
    if (!st.echoSkipped) {  // the echo: passed over unchecked
        st.echoSkipped = true;
        return drv::kDropFrame;
    }
    // Both numbers as the register: the frame's second check byte is its high byte.
    const uint16_t need = Crc16Modbus(a, n - 3);
    const uint16_t received = static_cast<uint16_t>(a[n - 2] << 8 | a[n - 3]);
    if (need != received) {
        SetProtocolErrorText(port, "Received crc code Error. Need crc = %04X, Received crc = %04X",
                             static_cast<unsigned>(need), static_cast<unsigned>(received));
        return PROTOCOL_REPLY_REJECTED;
    }
    if (a[4] == static_cast<uint8_t>(st.commandCode)) return drv::kFrameComplete;
    // An answer to another command starts the wait afresh, echo included.
    st.echoSkipped = false;
    return drv::kDropFrame;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "BT-816C CMC"); }

// The option text is not read.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!st || !method) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        const int32_t address = static_cast<uint16_t>(method->startAddress);
        st->commandCode = 0;
        const int32_t length = BuildFrame(port->requestFrame, LOCAL_PORT_REQUEST_FRAME, *st, method->station, address, 0,
                                          nullptr, 0);
        if (length < 0) return drv::RefuseTooLong(port, "G/L-ID", address, kMaxGroupLine);
        st->echoSkipped = false;
        return drv::StartRead(port, port->requestFrame, length, reply, kFrameOverhead, true);
    }
    // The echo and an answer to another command are passed over, each restarting the response
    // timer.
    int32_t r = drv::CollectReplyUntil(port, AnswerRule(*st), reply, kFrameOverhead,
                                       drv::AfterDroppedFrame::RestartTimer,
                                       [&](const uint8_t* a, int32_t n) { return TakeAnswer(port, *st, a, n); });
    if (r != drv::kFrameComplete) return r;
    for (int32_t i = 6; i < *reply.count - 4; ++i) {
        PokeWordDwordFloatDoubleFromDword(port, method->bufferAddress + (i - 6), reply.area[i]);
    }
    return PROTOCOL_OK;
}

// A command code and up to 255 bytes, sent without waiting for an answer.
int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* text = extra1 ? extra1 : "";
    const long code = strncasecmp(text, "VOLT", 4) == 0 ? 0 : std::strtol(text, nullptr, 10);
    if (code < 0 || code > 255) {
        SetProtocolErrorText(port, "Block write command error. Write command = 0 ~ 255.");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (count < 1 || !block) {
        SetProtocolErrorText(port, "Please input writing data for Block Write.");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (blockType != BLOCK_WRITE_BYTE) {
        SetProtocolErrorText(port, "Please use 'byte' write data for Block Write.");
        return PROTOCOL_DRIVER_ERROR;
    }
    st->commandCode = static_cast<int32_t>(code);
    const int32_t n = count > kMaxData ? kMaxData : count;
    uint8_t frame[kMaxData + kFrameOverhead];
    const int32_t length = BuildFrame(frame, sizeof frame, *st, station, static_cast<uint16_t>(address),
                                      static_cast<uint8_t>(code), static_cast<const uint8_t*>(block), n);
    if (length < 0) {
        return drv::RefuseTooLong(port, "G/L-ID", static_cast<uint16_t>(address), kMaxGroupLine, PROTOCOL_DRIVER_ERROR);
    }
    drv::SendFrame(port, frame, length, true);
    drv::ResetReply(drv::PortReply(port), kFrameOverhead);
    return PROTOCOL_OK;
}

// Single values are not written to the unit; the host counts them as done.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT*, int32_t, int32_t, uint16_t, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT*, int32_t, int32_t, double, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Equip. ID,", "Command,", "G/L-ID,", "Buf address,", "Read Size(BT-816C CMC)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Standard());
}
