// SeaTech panel controller: up to 20 stations on one line, ASCII frames between STX and ETX CR.
//
//   status request   STX S R nn ETX CR          nn: stations 1..nn asked for (01..99)
//   status answer    STX S Q record... ETX CR   one 12-character record per station:
//                    hex byte, output byte (hex), four decimal digits, four decimal digits
//   output request   STX D C ss oo ETX CR       ss: station, oo: output byte in hexadecimal
//   output answer    STX D S ... ETX CR
//
// A word write sets a station's output byte whole; a bit write reads the station's output byte
// first and sends it back with the one bit changed.
#include <cmath>
#include <cstring>

#include "common/text_number.h"
#include "drivers/framework/driver.h"
#include "platform/ascii.h"

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03, kCr = 0x0D;
constexpr int32_t kMinFrame = 4;
constexpr int32_t kMinAnswer = 5;
constexpr int32_t kRecord = 12;
constexpr int32_t kMaxStation = 20;

struct PortState {
    uint8_t outputByte = 0;  // the output byte the last bit write read
};

// An answer is complete once it ends in ETX CR.
int32_t EndsInEtxCr(const uint8_t* a, int32_t count, void*) {
    return count >= kMinFrame && a[count - 2] == kEtx && a[count - 1] == kCr ? count : -1;
}

constexpr drv::FrameRule kAnswerRule{.start = drv::StartFilter::Byte(kStx),
                                     .end = drv::EndRule::LengthFrom(kMinFrame, EndsInEtxCr)};
// The output answer's wait tests the receive limit before its time-out.
constexpr drv::FrameRule kOutputAnswerRule{.start = drv::StartFilter::Byte(kStx),
                                           .end = drv::EndRule::LengthFrom(kMinFrame, EndsInEtxCr),
                                           .limitBeforeTimeout = true};

int32_t BuildStatusRequest(uint8_t* frame, int32_t room, int32_t stations) {
    if (stations < 1) stations = 1;
    if (stations > 99) stations = 99;
    return drv::FrameWriter(frame, room).RawByte(kStx).Text("SR").Decimal(stations, 2).RawByte(kEtx).RawByte(kCr)
        .LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

int32_t BuildOutputRequest(uint8_t* frame, int32_t room, int32_t station, uint8_t output) {
    return drv::FrameWriter(frame, room).RawByte(kStx).Text("DC").Decimal(station % 100, 2).Hex(output, 2)
        .RawByte(kEtx).RawByte(kCr).LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

// 1 for an answer of the expected code (SQ or DS), else 2007 with its text.
int32_t CheckPanelAnswer(LOCAL_PORT_STRUCT* port, const uint8_t* a, int32_t count, const char* code) {
    if (count < kMinAnswer) {
        SetProtocolErrorText(port, "Received Packet Size is Too Short. Need Size >= 5, Received Size = %d", count);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (plat::AsciiUpper(static_cast<char>(a[1])) != code[0] || plat::AsciiUpper(static_cast<char>(a[2])) != code[1]) {
        SetProtocolErrorText(port, "Received Command Code Error. Need Code = %s Received Code = %c%c", code, a[1], a[2]);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

// The first min(n, 20) characters as a decimal number, low 16 bits.
uint16_t ParseWordField(const uint8_t* text, int32_t n) {
    if (n <= 0) return 0;
    char field[21] = {};
    std::memcpy(field, text, static_cast<size_t>(n > 20 ? 20 : n));
    return static_cast<uint16_t>(textnum::ReadDecimal(field));
}

uint8_t HexByteAt(const uint8_t* a) {
    const char text[3] = {static_cast<char>(a[0]), static_cast<char>(a[1]), 0};
    return HexToByte(text);
}

// The whole records the answer holds, however many were asked for; they end before ETX CR.
void StorePanelRecords(LOCAL_PORT_STRUCT* port, const uint8_t* a, int32_t count, int32_t first) {
    const int32_t records = (count - kMinAnswer) / kRecord;
    for (int32_t k = 0; k < records; ++k) {
        const uint8_t* r = a + 3 + kRecord * k;
        const int32_t cell = first + 4 * k;
        PokeWordDwordFloatFromWord(port, cell, HexByteAt(r));
        PokeWordDwordFloatFromWord(port, cell + 1, HexByteAt(r + 2));
        PokeWordDwordFloatFromWord(port, cell + 2, ParseWordField(r + 4, 4));
        PokeWordDwordFloatFromWord(port, cell + 3, ParseWordField(r + 8, 4));
    }
}

// The output byte of station s from a status answer for stations 1..s.
int32_t ReadOutputByte(LOCAL_PORT_STRUCT* port, PortState& st, int32_t station) {
    const int32_t length = BuildStatusRequest(port->requestFrame, LOCAL_PORT_REQUEST_FRAME, station);
    if (length < 0) return -length;
    const drv::ReplyState reply = drv::PortReply(port);
    int32_t r = drv::Exchange(port, port->requestFrame, length, kAnswerRule, reply,
                              {.clearInputFirst = true, .minLength = kMinFrame});
    if (r != drv::kFrameComplete) return r;
    r = CheckPanelAnswer(port, reply.area, *reply.count, "SQ");
    if (r != PROTOCOL_OK) return r;
    const int32_t need = kRecord * station + kMinAnswer;
    if (*reply.count < need) {
        SetProtocolErrorText(port, "Write Bit for Read Data Size Too Short. Need Size = %d, Receive Size = %d", need,
                             *reply.count);
        return PROTOCOL_REPLY_REJECTED;
    }
    st.outputByte = HexByteAt(reply.area + kRecord * station - 7);
    return PROTOCOL_OK;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double written,
                         const char* command, bool bit) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    if (station < 1 || station > kMaxStation) {
        SetProtocolErrorText(port, "Write Bit Station Input Error. Station = 1 ~ 20, Input Station = %d", station);
        return PROTOCOL_REPLY_REJECTED;
    }
    const char* text = command ? command : "";
    if (plat::AsciiUpper(text[0]) != 'D' || plat::AsciiUpper(text[1]) != 'O') {
        SetProtocolErrorText(port, "Write Command Input Error. Write Command = DO, Input Command = %s", text);
        return PROTOCOL_REPLY_REJECTED;
    }
    // A word write sets the station's eight outputs to the value's low bits; one that is no number
    // has none (it switched them all off).
    if (!bit && !std::isfinite(written)) return drv::RefuseNonFiniteValue(port, written);
    const auto value = static_cast<uint8_t>(drv::WrapToU32(written));
    uint8_t output = value;
    if (bit) {
        if (address < 0 || address > 7) {
            SetProtocolErrorText(port, "Bit Write Address Input Error. Need Address = 0 ~ 7, Input Command = %04X",
                                 static_cast<unsigned>(address));
            return PROTOCOL_REPLY_REJECTED;
        }
        int32_t r = ReadOutputByte(port, *st, station);
        if (r != PROTOCOL_OK) return r;
        const uint8_t mask = static_cast<uint8_t>(1u << address);
        output = value ? (st->outputByte | mask) : (st->outputByte & ~mask);
    }
    const int32_t length = BuildOutputRequest(port->requestFrame, LOCAL_PORT_REQUEST_FRAME, station, output);
    if (length < 0) return -length;
    const drv::ReplyState reply = drv::PortReply(port);
    int32_t r = drv::Exchange(port, port->requestFrame, length, kOutputAnswerRule, reply, {.minLength = kMinFrame});
    if (r != drv::kFrameComplete) return r;
    return CheckPanelAnswer(port, reply.area, *reply.count, "DS");
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "SeaTech Panel Controller"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!st || !method) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    int32_t r = drv::ReadStep(port, kAnswerRule, reply,
                              {.frame = port->requestFrame, .minLength = kMinFrame, .clearInputFirst = true},
                              [&](uint8_t* frame, int32_t room) { return BuildStatusRequest(frame, room, method->readSize); });
    if (r != drv::kFrameComplete) return r;
    r = CheckPanelAnswer(port, reply.area, *reply.count, "SQ");
    if (r != PROTOCOL_OK) return r;
    StorePanelRecords(port, reply.area, *reply.count, method->bufferAddress);
    return PROTOCOL_OK;
}

// The station and the bit number are checked whole: cut to 8 and 16 bits, station 257 would
// write station 1 and address 10002h bit 2.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    return WriteTransaction(port, station, address, value, extra1, true);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    return WriteTransaction(port, station, address, value, extra1, false);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Command,", "Device,", "buf address,",
                                            "read size(SeaTech Controller)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}
