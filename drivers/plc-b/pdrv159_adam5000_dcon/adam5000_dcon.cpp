// ADAM-5000 I/O systems answering the ASCII DCON command set: analog input slots and channels,
// RTD slots and digital I/O status words are read; analog outputs and single digital outputs
// are written, and any other command text is passed through as written.
//
//   request  command text [sum(2)] CR      ("#01S3", "#01S2C5", "$01S36", ...)
//   reply    reply text [sum(2)] CR        (">+01.234+05.678", "!010F3C", "?01" ...)
// The optional sum is the 8-bit sum of the text's characters as two upper-case hexadecimal
// digits.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kCr = 0x0D;
constexpr int32_t kMinReply = 2;

enum Command : uint16_t {
    kAnalogSlot = 0,
    kAnalogChannel = 1,
    kRtdSlot = 2,
    kDigitalIn = 3,
    kDigitalOut = 4,
    kAnalogWrite = 100,
    kDigitalWrite = 101,
    kConfiguration = 200,
    kRaw = 65535,
};

struct PortState {
    uint16_t commandCode = kRaw;
    uint8_t ainChannel = 0;
    bool useChecksum = false;
};

constexpr drv::FrameRule kReplyRule{.end = drv::EndRule::Terminator(kCr), .capacity = LOCAL_PORT_REPLY_BUFFER};

bool StartsWith(const char* text, const char* lead) { return strncasecmp(text, lead, std::strlen(lead)) == 0; }

uint16_t ReadCommand(const char* type) {
    if (StartsWith(type, "AIN")) return kAnalogChannel;
    if (StartsWith(type, "AI")) return kAnalogSlot;
    if (StartsWith(type, "RTD")) return kRtdSlot;
    if (StartsWith(type, "DI")) return kDigitalIn;
    if (StartsWith(type, "DO")) return kDigitalOut;
    return kRaw;
}

uint16_t WriteCommand(const char* keyword) {
    if (StartsWith(keyword, "AO")) return kAnalogWrite;
    if (StartsWith(keyword, "DO")) return kDigitalWrite;
    if (StartsWith(keyword, "%")) return kConfiguration;
    return kRaw;
}

// The channel digit after "AIN"; anything else, or none, is channel 0.
uint8_t AinChannel(const char* type) {
    const int v = std::strlen(type) > 3 ? drv::HexDigitAnyCase(type[3]) : -1;
    return v < 0 ? 0 : static_cast<uint8_t>(v);
}

// What a request is made of: the command, the module's station and slot, the channel, the
// value of a write and the text of a command passed through.
struct Request {
    uint16_t command;
    uint8_t station;
    uint8_t slot;
    uint8_t channel;
    double value;
    const char* text;
};

// The command line with its sum when on and CR, sent after the input is purged. Answers the
// frame's length or minus the refusal: a text the transmit area cannot hold goes out nowhere.
int32_t BuildRequest(LOCAL_PORT_STRUCT* port, const PortState* st, const Request& q) {
    char text[LOCAL_PORT_REQUEST_FRAME + 1];
    int written = 0;
    switch (q.command) {
        case kAnalogSlot:
        case kRtdSlot: written = std::snprintf(text, sizeof text, "#%02XS%01X", q.station, q.slot); break;
        case kAnalogChannel:
            written = std::snprintf(text, sizeof text, "#%02XS%01XC%01X", q.station, q.slot, q.channel);
            break;
        case kDigitalIn:
        case kDigitalOut: written = std::snprintf(text, sizeof text, "$%02XS%01X6", q.station, q.slot); break;
        case kAnalogWrite:
            written = std::snprintf(text, sizeof text, "#%02XS%01XC%01X%06.3f", q.station, q.slot, q.channel, q.value);
            break;
        case kDigitalWrite:
            written = std::snprintf(text, sizeof text, "#%02XS%01X1%01X%02X", q.station, q.slot, q.channel,
                                    q.value != 0.0 ? 1u : 0u);
            break;
        default: written = std::snprintf(text, sizeof text, "%s", q.text ? q.text : ""); break;
    }
    if (written < 0 || written >= static_cast<int>(sizeof text)) {
        return -drv::RefuseTooLong(port, "Command Length", written, LOCAL_PORT_REQUEST_FRAME - 3);
    }
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.Text(text);
    if (st->useChecksum) f.Sum8Hex(0);
    f.RawByte(kCr);
    if (!f.Ok()) return -drv::RefuseTooLong(port, "Command Length", written, LOCAL_PORT_REQUEST_FRAME - 3);
    return f.Length();
}

int32_t Refuse(LOCAL_PORT_STRUCT* port, const char* text) {
    SetProtocolErrorMessage(port, text);
    return PROTOCOL_DRIVER_ERROR;
}

// The checks of a reply in their order: "?", the sum when on, the answering station for the
// commands whose reply names it. A reply too short to hold its sum or station is refused
// rather than read before or past its bytes.
int32_t CheckReply(LOCAL_PORT_STRUCT* port, const PortState* st, uint8_t station) {
    const char* a = port->replyBuffer;
    const int32_t n = port->receivedCount;
    if (a[0] == '?') return Refuse(port, "Command or Parameter Input Error. Received Start Code = ?");
    if (st->useChecksum) {
        if (n < 3) return drv::RefuseSize(port, n, 3, PROTOCOL_DRIVER_ERROR);
        const uint8_t computed = static_cast<uint8_t>(Checksum8(a, n - 3));
        const uint8_t received = HexToByte(a + n - 3);
        if (computed != received) {
            SetProtocolErrorText(port, "Received Check Sum Code Mismatch. Need Check Sum = %02Xh, Received = %02Xh",
                                 computed, received);
            return PROTOCOL_DRIVER_ERROR;
        }
    }
    switch (st->commandCode) {
        case kAnalogSlot: case kAnalogChannel: case kRtdSlot: case kDigitalWrite: case kConfiguration:
            return PROTOCOL_OK;
        default: break;
    }
    if (n < 3) return drv::RefuseSize(port, n, 3, PROTOCOL_DRIVER_ERROR);
    const uint8_t received = HexToByte(a + 1);
    if (received != station) {
        SetProtocolErrorText(port, "Received Station No. Error. Need Station = %02Xh, Received Station = %02Xh",
                             station, received);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

// One value a cell, WORD, DWORD and FLOAT alike. The old stores carry 16-bit cell addresses:
// a value past cell 65535 is not stored (it would land on the cells from 0).
void Store(LOCAL_PORT_STRUCT* port, int32_t cell, double value) {
    if (cell <= 0xFFFF) PokeWordDwordFloatFromDouble(port, cell, value);
}

void StoreReadReply(LOCAL_PORT_STRUCT* port, const PortState* st, const SCAN_METHOD_STRUCT* m) {
    const char* a = port->replyBuffer;
    const int32_t n = port->receivedCount;
    switch (st->commandCode) {
        case kAnalogSlot:
        case kAnalogChannel:
        case kRtdSlot:
            // A lead character, then values of exactly seven characters each.
            for (int32_t i = 0; i < (n - 2) / 7; ++i) {
                char field[8] = {};
                std::memcpy(field, a + 1 + 7 * i, 7);
                Store(port, m->bufferAddress + i, std::strtod(field, nullptr));
            }
            break;
        case kDigitalIn:
        case kDigitalOut:
            if (n > 6) Store(port, m->bufferAddress, HexToByte(a + 3) * 256.0 + HexToByte(a + 5));
            break;
        default: break;
    }
}

int32_t ParseChecksumOption(LOCAL_PORT_STRUCT* port, PortState* st) {
    const auto text = drv::OptionText(port);
    if (text.empty()) return 1;
    CommaBlockString t(text.c_str());
    int16_t on = 0;
    t.GetShort(on);
    st->useChecksum = on != 0;
    return 1;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Adam5000 New"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    return ParseChecksumOption(port, st);
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const auto type = drv::TypeText(m);
    const uint8_t station = static_cast<uint8_t>(m->station);
    const int32_t r = drv::ReadStep(port, kReplyRule, drv::PortReply(port),
                                    {.frame = port->requestFrame, .minLength = kMinReply, .clearInputFirst = true},
                                    [&](uint8_t*, int32_t) {
                                        st->commandCode = ReadCommand(type.c_str());
                                        st->ainChannel = AinChannel(type.c_str());
                                        return BuildRequest(port, st,
                                                            {st->commandCode, station,
                                                             static_cast<uint8_t>((m->startAddress & 0xFF) % 16),
                                                             st->ainChannel, 0.0, type.c_str()});
                                    });
    if (r != drv::kFrameComplete) return r;
    const int32_t checked = CheckReply(port, st, station);
    if (checked != PROTOCOL_OK) return checked;
    StoreReadReply(port, st, m);
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* text = extra1 ? extra1 : "";
    const uint16_t command = WriteCommand(text);
    // An analog output carries the value's digits: a NaN or an infinity would go out as "nan" or
    // "inf". A digital output only compares the value with 0.
    if (command == kAnalogWrite && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    st->commandCode = command;
    const auto s = static_cast<uint8_t>(station);
    const int32_t length = BuildRequest(
        port, st, {st->commandCode, s, static_cast<uint8_t>((address & 0xFF) % 16), static_cast<uint8_t>(extra2 % 16),
                   value, text});
    if (length < 0) return -length;
    const int32_t r = drv::Exchange(port, port->requestFrame, length, kReplyRule, drv::PortReply(port),
                                    {.clearInputFirst = true, .minLength = kMinReply});
    if (r != drv::kFrameComplete) return r;
    return CheckReply(port, st, s);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char* addressHex) {
    return DriverWriteWord(port, station, address, static_cast<double>(value), extra1, extra2, addressHex);
}

namespace {
const drv::ColumnLayout kColumns = drv::ColumnLayout::Widths(15, 15, 12, 14, 50);
}  // namespace

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Node ID,", "Read Type,", "Slot No.,", "buf address,",
                                            "read size(Adam5000)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, kColumns);
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* m) {
    // The rows share the caption columns: the read size under its caption, not indented.
    drv::DrawMethodRow(dc, x, y, m, kColumns.LastCellInColumn());
}
