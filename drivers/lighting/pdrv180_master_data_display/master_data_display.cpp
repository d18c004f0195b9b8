// Data sent from the panel, as the master, to a slave display unit: an on/off state, an LED state,
// or a 32-bit number with a colour for one of four display ranges. Every write sends one frame
// (STX, length, command, 80h, data, XOR check, ETX) and waits for the unit's answer; the value is
// mirrored into the port's own scan memory at the write address first. Reads do nothing.
#include <cmath>

#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03;
constexpr int32_t kAnswerMinimum = 7;

enum : int32_t { kOnOff = 0x16, kLed = 0x1A, kData = 0xE3 };

constexpr drv::Keyword kCommands[] = {
    {"16", kOnOff, 0, true}, {"ONOFF", kOnOff, 0, true}, {"1A", kLed, 0, true},
    {"LED", kLed, 0, true},  {"E3", kData, 0, true},     {"DATA", kData, 0, true},
};
constexpr drv::KeywordTable kCommandTable(kCommands, drv::KeywordCase::IgnoreCase);

struct PortState {
    int32_t writeCommand = 0;
};

constexpr drv::FrameRule kAnswer{.start = drv::StartFilter::Byte(kStx), .end = drv::EndRule::Terminator(kEtx)};

uint8_t ColourLetter(uint16_t extra2) { return extra2 == 1 ? 'G' : extra2 == 2 ? 'Y' : 'R'; }

int32_t CheckAnswer(LOCAL_PORT_STRUCT* port, const uint8_t* a, int32_t n, uint8_t command) {
    if (n < kAnswerMinimum) {
        SetProtocolErrorText(port, "Received Packet Size is Too Short. Need Size >= 7, Received Size = %d", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    uint8_t bcc = 0;
    for (int32_t i = 0; i < n - 2; ++i) bcc ^= a[i];
    if (a[n - 2] != bcc) {
        SetProtocolErrorText(port, "Received BCC Data Error. Need BCC = %02X, Received BCC = %02X", bcc, a[n - 2]);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (a[3] != command) {
        SetProtocolErrorText(port, "Received Command Mismatched. Send Command = %02X, Received Command = %02X.",
                             command, a[3]);
        return PROTOCOL_REPLY_REJECTED;
    }
    if ((a[4] & 0x08) == 0) {
        SetProtocolErrorText(port, "Data Receive Error Message from Slave Device.");
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, uint16_t address, double value,
                         const char* extra1, uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const int32_t command = kCommandTable.Lookup(extra1 ? extra1 : "", -1);
    if (command < 0) {
        SetProtocolErrorText(port, "Write Command Input Error. \nCommand = 16, ONOFF, 1A, LED, E3, DATA");
        return PROTOCOL_REPLY_REJECTED;
    }
    if (command == kData && (station < 1 || station > 4)) {
        SetProtocolErrorText(port, "Data Send Command Display Range Input Error. \nDisplay Range(Station) = 1 ~ 4");
        return PROTOCOL_REPLY_REJECTED;
    }
    // LED and DATA send the value as a number, and mirror it: NaN or an infinity has none.
    if (command != kOnOff && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    st->writeCommand = command;
    const int32_t length = command == kData ? 15 : 9;
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(kStx).Word(static_cast<uint16_t>(length)).RawByte(static_cast<uint8_t>(command)).RawByte(0x80);
    uint32_t sent = 0;
    if (command == kOnOff) {
        sent = drv::WrapToU16(value) != 0 ? 1 : 0;
        f.RawByte(static_cast<uint8_t>(sent)).RawByte(0);
    } else if (command == kLed) {
        sent = drv::WrapToU32(value) & 0xFF;
        f.RawByte(static_cast<uint8_t>(sent)).RawByte(0);
    } else {
        sent = drv::WrapToU32(value);
        f.RawByte(static_cast<uint8_t>(station)).RawByte(ColourLetter(extra2)).RawByte(0).RawByte(0);
        f.RawByte(static_cast<uint8_t>(sent >> 24)).RawByte(static_cast<uint8_t>(sent >> 16));
        f.RawByte(static_cast<uint8_t>(sent >> 8)).RawByte(static_cast<uint8_t>(sent));
    }
    f.Xor8(0).RawByte(kEtx);
    // The unit's cells show the value sent, whatever the answer.
    PokeWordDwordFloatFromDword(port, address, sent);
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::Exchange(port, port->requestFrame, f.Length(), kAnswer, reply,
                                    {.clearInputFirst = true, .minLength = kAnswerMinimum});
    if (r != drv::kFrameComplete) return r;
    return CheckAnswer(port, reply.area, *reply.count, static_cast<uint8_t>(command));
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Data Send from Master"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT*, int32_t) { return PROTOCOL_NOT_COUNTED; }

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, station, static_cast<uint16_t>(address), value, extra1, extra2);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, station, static_cast<uint16_t>(address), value != 0 ? 1 : 0, extra1, extra2);
}

namespace {
const drv::ColumnLayout kColumns = drv::ColumnLayout::Widths(15, 15, 12, 14, 50);
}  // namespace

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Device,", "Read Start,", "buf address,",
                                            "read size(Data Send from Master)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, kColumns.LastCaptionIndented());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    // The captions' columns, the read size at its column's left edge: only the caption is set in 4 units.
    drv::DrawMethodRow(dc, x, y, method, kColumns.LastCellInColumn());
}
