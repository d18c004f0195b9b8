// PowerSync compressor controllers. A read sends one status request as hexadecimal text
//   FF, station + 1, 00 06 FE 03 00, CRC-16/XMODEM high byte first, FD   then CR LF
// and takes one line of hexadecimal text ending in LF: 172 characters or fewer is an error reply
// (its code at 12), a longer one carries 74 byte values and seven counters. A write sends a
// command word with the station letter and LF and waits for any line of six bytes or more.
#include <cstring>

#include "drivers/framework/driver.h"
#include "drivers/other/common/hex_pair.h"

namespace {

constexpr int32_t kRequestLength = 22;
constexpr int32_t kLongestErrorReply = 172;
constexpr int32_t kWriteAnswerLength = 6;

// A reply line ends in LF once 22 characters are in; writes wait for a line of six.
constexpr drv::FrameRule kLine{.end = drv::EndRule::Terminator('\n')};

int32_t BuildRequest(LOCAL_PORT_STRUCT* port, int32_t station, uint8_t* frame, int32_t room) {
    const int32_t low = station & 0xFF;
    // The address byte is station + 1: the station whose low byte is 255 has none.
    if (low == 0xFF) return -drv::RefuseStationNumber(port, low, 254);
    uint8_t bytes[10] = {0xFF, static_cast<uint8_t>(low + 1), 0x00, 0x06, 0xFE, 0x03, 0x00};
    const uint16_t crc = drv::Crc16Xmodem(bytes, 7);
    bytes[7] = static_cast<uint8_t>(crc >> 8);
    bytes[8] = static_cast<uint8_t>(crc);
    bytes[9] = 0xFD;
    drv::FrameWriter f(frame, room);
    for (uint8_t b : bytes) f.Hex(b, 2);
    return f.Text("\r\n").LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

int32_t CheckAndStore(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* method, const uint8_t* b, int32_t count) {
    const char* text = reinterpret_cast<const char*>(b);
    for (int32_t i = 0; i < count - 2; ++i)
        if (drv::HexDigitAnyCase(text[i]) < 0) return PROTOCOL_CODE_BAD;
    if (count <= kLongestErrorReply) {
        SetProtocolErrorText(port, "Compressor is Error Return. Error Code = %02d.", HexToByte(text + 12));
        return PROTOCOL_DRIVER_ERROR;
    }
    const int32_t cell = method->bufferAddress;
    for (int i = 0; i < 74; ++i) PokeValueFromInt64(port, method, cell + i, HexToByte(text + 18 + 2 * i));
    for (int i = 0; i < 5; ++i) PokeDword(port, cell + i, other::TextPairToDword(text + 46 + 8 * i));
    PokeDword(port, cell + 5, other::TextPairToDword(text + 140));
    PokeDword(port, cell + 6, HexToWord(text + 150));
    return PROTOCOL_OK;
}

// Keywords as prefixes, in this order (UNLOAD before LOAD, STATUS and START before STOP).
constexpr const char* kCommands[] = {"UNLOAD", "STATUS", "START", "RESET", "STOP", "LOAD"};

// The device is emptied first, so a write refused for its command has cleared it too.
int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, const char* extra1) {
    CallPlcDeviceClear(&port->device);
    const char* text = extra1 ? extra1 : "";
    const char* word = nullptr;
    for (const char* k : kCommands)
        if (std::strncmp(text, k, std::strlen(k)) == 0) {
            word = k;
            break;
        }
    if (!word) {
        SetProtocolErrorText(port, "Unknown Write Command. Write Command = START, STOP, STATUS, LOAD, UNLOAD, RESET.");
        return PROTOCOL_DRIVER_ERROR;
    }
    // The station travels as one letter, A for station 0 to Z for 25: station 27 would go as B and
    // start or stop station 1's compressor.
    if (station < 0 || station > 25) return drv::RefuseStationNumber(port, station, 25);
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.Text(word).RawByte(static_cast<uint8_t>('A' + station)).RawByte('\n');
    const int32_t r = drv::Exchange(port, port->requestFrame, f.Length(), kLine, drv::PortReply(port),
                                    {.minLength = kWriteAnswerLength});
    return r == drv::kFrameComplete ? PROTOCOL_OK : r;  // the line's content is not examined
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "PowerSync"); }

// The driver keeps no state of its own and has no options.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT*) { return 1; }

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "station, type, address, buf address, read size (Power$ync Compressor)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawOneLineRow(dc, x, y, method, drv::OneLineLayout{{0, 8, 18, 30, 42}});
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!method) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::ReadStep(port, kLine, reply,
                                    {.frame = port->requestFrame, .minLength = kRequestLength, .clearInputFirst = true},
                                    [&](uint8_t* frame, int32_t room) {
                                        return BuildRequest(port, method->station, frame, room);
                                    });
    if (r != drv::kFrameComplete) return r;
    return CheckAndStore(port, method, reply.area, *reply.count);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, uint16_t, const char* extra1, uint16_t,
                       const char*) {
    return WriteTransaction(port, station, extra1);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, double, const char* extra1, uint16_t,
                        const char*) {
    return WriteTransaction(port, station, extra1);
}
