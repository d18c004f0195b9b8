// EHWA UPS: short ASCII polls. A request is the station as two decimal digits, one command
// character, the 8-bit sum of those three characters as two lower-case hexadecimal digits, and
// ETX; the answer is ACK, hexadecimal data, the sum of the data as two hexadecimal digits, ETX.
// The answer's digits are capitals: any other character counts as 0 in its place.
//
//   read G  -> ACK d hhhh  ss ETX   cell +0 the digit, +1 the 16-bit value
//   read I  -> ACK d hh    ss ETX   cell +0 the digit, +1 the byte
//   read E, R, a..f -> ACK hhhh hhhh ... ss ETX   one 16-bit value per cell
//   write 0, 2..9: the same frame, sent without waiting for an answer
#include "common/hex_text.h"
#include "drivers/energy/common/one_line_rows.h"
#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kAck = 0x06, kEtx = 0x03;
constexpr int32_t kFrameLength = 6;

struct PortState {};

constexpr drv::FrameRule kAnswerRule{.end = drv::EndRule::Terminator(kEtx)};

bool IsReadCommand(char c) {
    return c == 'G' || c == 'I' || c == 'E' || c == 'R' || (c >= 'a' && c <= 'f');
}
bool IsWriteCommand(char c) { return c == '0' || (c >= '2' && c <= '9'); }

// The frame of a read or a write; stations past two digits are refused (nothing is sent).
int32_t BuildRequest(LOCAL_PORT_STRUCT* port, uint8_t* frame, int32_t station, char command) {
    if (station < 0 || station > 99) return -drv::RefuseStationNumber(port, station, 99);
    drv::FrameWriter f(frame, LOCAL_PORT_REQUEST_FRAME);
    f.Decimal(station, 2).RawByte(static_cast<uint8_t>(command));
    char sum[3];
    std::snprintf(sum, sizeof sum, "%02x", drv::Checksum8Range(frame, 0, 3));
    return f.Text(sum).RawByte(kEtx).LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

int32_t RefuseShort(LOCAL_PORT_STRUCT* port, int32_t count, int32_t need) {
    SetProtocolErrorText(port, "Received Data Size Too Short. Recv Size = %d, Need Size >= %d", count, need);
    return PROTOCOL_CODE_BAD;
}

int32_t CheckAndStore(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* m, char command, const uint8_t* a,
                      int32_t n) {
    if (a[0] != kAck) return PROTOCOL_CODE_BAD;
    // The sum's two digits and ETX follow the data; in an answer of three bytes the digits are
    // the ACK and the one character, and the data is empty.
    const int32_t dataEnd = n - 3;
    const char* text = reinterpret_cast<const char*>(a);
    if (drv::Checksum8Range(a, 1, dataEnd) != HexToByte(text + dataEnd)) return PROTOCOL_CODE_BAD;
    const int32_t b = m->bufferAddress;
    if (command == 'G' || command == 'I') {
        const int digits = command == 'G' ? 4 : 2;
        if (dataEnd < 2 + digits) return RefuseShort(port, n, 2 + digits + 3);
        PokeValueFromInt64(port, m, b, static_cast<int64_t>(a[1]) - 0x30);
        PokeValueFromInt64(port, m, b + 1, command == 'G' ? HexToWord(text + 2) : HexToByte(text + 2));
        return PROTOCOL_OK;
    }
    // (count - 3) / 4 groups from byte 1: a last group of three data digits takes the sum's first
    // digit as its fourth.
    const int32_t groups = (n - 3) / 4;
    for (int32_t i = 0; i < groups; ++i) PokeValueFromInt64(port, m, b + i, HexToWord(text + 1 + 4 * i));
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "EHWA UPS"); }

// The option text is not read.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!m || !DriverStateOf<PortState>(port)) return PROTOCOL_BAD_COMMAND;
    const char command = drv::TypeText(m).c_str()[0];
    if (!port->readPending && !IsReadCommand(command)) {
        CallPlcDeviceClear(&port->device);
        SetProtocolErrorText(port, "Read Command Error. Available Command = G, I, E, R, a, b, c, d, e, f");
        return PROTOCOL_DRIVER_ERROR;
    }
    const drv::ReplyState reply = drv::PortReply(port);
    int32_t r = drv::ReadStep(port, kAnswerRule, reply, {.frame = port->requestFrame, .minLength = 3,
                                                         .clearInputFirst = true},
                              [&](uint8_t* frame, int32_t) { return BuildRequest(port, frame, m->station, command); });
    if (r != drv::kFrameComplete) return r;
    return CheckAndStore(port, m, command, reply.area, *reply.count);
}

// Only the station and the command character are used; no answer is awaited (what the UPS sends
// back is dropped by the next request).
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, uint16_t, const char* extra1, uint16_t,
                       const char*) {
    if (!DriverStateOf<PortState>(port)) return PROTOCOL_BAD_COMMAND;
    const char command = extra1 ? extra1[0] : '\0';
    if (!IsWriteCommand(command)) {
        SetProtocolErrorText(port, "Write Command Error. Available Command = 0, 2, 3, 4, 5, 6, 7, 8, 9");
        return PROTOCOL_DRIVER_ERROR;
    }
    int32_t length = BuildRequest(port, port->requestFrame, station, command);
    if (length < 0) return -length;
    drv::SendFrame(port, port->requestFrame, length, true);
    drv::ResetReply(drv::PortReply(port), 1);
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char* addressText) {
    return DriverWriteBit(port, station, address, drv::WrapToU16(value), extra1, extra2, addressText);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "station, type, address, buf address, read size (EHWA UPS)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    energy::DrawOneLineMethodRow(dc, x, y, method);
}
