// Water telemetry stations polled for their four 16-bit values:
//
//   request  STX st 'S' 00 00 crc            crc: CRC-16/MODBUS, the register's high byte first
//   answer   STX st 's' x x x v0 v1 v2 v3 crc  16 bytes, values high byte first, crc low byte first
//
// The answer's CRC is checked only when the option's first field is not 0: stations in the field
// have been seen to send a CRC that the receiver cannot confirm.
#include "common/checksum.h"
#include "drivers/process/common/driver_checks.h"
#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr uint8_t kStx = 0x02;
constexpr int32_t kAnswerLength = 16;
constexpr int32_t kFirstValue = 6;
constexpr int kValues = 4;

struct PortState {
    bool checkCrc = false;
};

constexpr drv::FrameRule kAnswerRule{.start = drv::StartFilter::Byte(kStx), .end = drv::EndRule::Fixed()};

int32_t CheckWaterAnswer(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* a, int32_t station) {
    const int32_t need = station & 0xFF;
    if (a[1] != need) {
        SetProtocolErrorText(port, "Received Station No. Error. Need Station = %d, Received Station = %d", need, a[1]);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (a[2] != 's') {
        SetProtocolErrorText(port, "Received Command Code Error. Need Command = %c, Received Command = %c(%d)", 's',
                             a[2], a[2]);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (st.checkCrc) {
        const uint16_t computed = Crc16Modbus(a, kAnswerLength - 2);
        const uint16_t received = static_cast<uint16_t>(a[14] | (a[15] << 8));
        if (computed != received) {
            SetProtocolErrorText(port, "Received CRC Error. Recv CRC = %04X, Need CRC = %04X", received, computed);
            return PROTOCOL_DRIVER_ERROR;
        }
    }
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Water Receive Data"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    st->checkCrc = proc::FirstOptionField(port) != 0;
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::ReadStep(port, kAnswerRule, reply,
                                    {.frame = port->requestFrame, .minLength = kAnswerLength, .clearInputFirst = true},
                                    [&](uint8_t* f, int32_t room) {
                                        return drv::FrameWriter(f, room)
                                            .RawByte(kStx)
                                            .RawByte(static_cast<uint8_t>(m->station))
                                            .RawByte('S')
                                            .RawByte(0)
                                            .RawByte(0)
                                            .CrcModbus(0, drv::WordOrder::HighFirst)
                                            .LengthOr(PROTOCOL_SIZE_TOO_BIG);
                                    });
    if (r != drv::kFrameComplete) return r;
    const int32_t checked = CheckWaterAnswer(port, *st, reply.area, m->station);
    if (checked != PROTOCOL_OK) return checked;
    for (int k = 0; k < kValues; ++k) {
        const int64_t cell = static_cast<int64_t>(m->bufferAddress) + k;
        const uint8_t* v = reply.area + kFirstValue + 2 * k;
        // Cells past 65535 would wrap onto the first cells of memory.
        if (proc::CellInRange(cell)) PokeValueFromInt64(port, m, static_cast<int32_t>(cell), (v[0] << 8) | v[1]);
    }
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT*, int32_t, int32_t, uint16_t, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT*, int32_t, int32_t, double, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Command,", "start address,", "buf address,",
                                            "read size(Water Receive Data)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}
