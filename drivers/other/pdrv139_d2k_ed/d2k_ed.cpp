// DEESYS D2K-ED series receiver: ASCII frames between '<' and '>', "DEEE", a station character
// (the hexadecimal digit of station - 1) and a control code; no check code.
//   channel       <DEEE s M cc>          reply <DEEE s M cc vvv vvv vvvv ...>
//   fault number  <DEEE s FS>            reply <DEEE s FS n ...>
//   fault record  <DEEE s FA n>          reply <DEEE s FA n ...> or <DEEE s FA E...>; a first frame
//                                        ending in A before '>' is kept and examined together with
//                                        the frame after it
//   setting       <DEEE s S cc d vv>     reply <DEEE s S . A ...> acknowledges
// Fault numbers 1 to 16 travel as the character '0' + (number - 1) ('0'..'9', then ':'..'?').
#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstring>

#include "drivers/framework/driver.h"
#include "drivers/other/common/decimal_field.h"

namespace {

enum Kind : int32_t { kChannel = 0, kFaultNumber = 1, kFaultRecord = 2, kSetting = 3, kRefused = 4 };

struct PortState {
    int32_t controlKind = kChannel;
    bool ackFrameSkipped = false;
};

constexpr int32_t kMinReply = 9;

// A frame runs from '<' to a '>' at its ninth byte or later; bytes before the '<' are dropped.
// Reads test their time-out before the receive limit, writes the limit first. The received line
// ends when a buffer is examined: a fault record's acknowledging first frame shares the line of
// the frame after it.
constexpr drv::FrameRule kReadRule{
    .start = drv::StartFilter::Byte('<'), .end = drv::EndRule::Terminator('>'), .lineEnd = false};
constexpr drv::FrameRule kWriteRule{.start = drv::StartFilter::Byte('<'),
                                    .end = drv::EndRule::Terminator('>'),
                                    .limitBeforeTimeout = true,
                                    .lineEnd = false};

bool StartsWith(const char* text, const char* key) { return strncasecmp(text, key, std::strlen(key)) == 0; }

// Read methods: 'M' channel, "FS" fault number, 'F' fault record, anything else a channel.
Kind ReadKind(const char* text) {
    if (StartsWith(text, "M")) return kChannel;
    if (StartsWith(text, "FS")) return kFaultNumber;
    if (StartsWith(text, "F")) return kFaultRecord;
    return kChannel;
}

// Writes: 'S' setting first, then the read kinds; any other text is refused.
Kind WriteKind(const char* text) {
    if (StartsWith(text, "S")) return kSetting;
    if (StartsWith(text, "M")) return kChannel;
    if (StartsWith(text, "FS")) return kFaultNumber;
    if (StartsWith(text, "F")) return kFaultRecord;
    return kRefused;
}

// number - 1 in 0..modulo-1 (0 and below give 0).
int32_t Less1Mod(int32_t number, int32_t modulo) { return number <= 0 ? 0 : (number - 1) % modulo; }

int32_t StationDigit(int32_t station) { return Less1Mod(station, 16); }
char FaultChar(int32_t fault) { return static_cast<char>('0' + Less1Mod(fault, 16)); }

// The request of a read kind (channel, fault number or fault record) for a station.
int32_t BuildRequest(uint8_t* frame, int32_t room, Kind kind, int32_t station, int32_t number) {
    drv::FrameWriter f(frame, room);
    f.Text("<DEEE").RawByte(static_cast<uint8_t>("0123456789ABCDEF"[StationDigit(station)]));
    if (kind == kFaultNumber) f.Text("FS");
    else if (kind == kFaultRecord) f.Text("FA").RawByte(static_cast<uint8_t>(FaultChar(number)));
    else f.RawByte('M').Decimal(Less1Mod(number, 32), 2);
    return f.RawByte('>').LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

int32_t BuildSetting(uint8_t* frame, int32_t station, int32_t address, uint16_t extra2, uint16_t value) {
    drv::FrameWriter f(frame, LOCAL_PORT_REQUEST_FRAME);
    f.Text("<DEEE").RawByte(static_cast<uint8_t>("0123456789ABCDEF"[StationDigit(station)]));
    f.RawByte('S').Decimal(Less1Mod(address, 32), 2);
    f.RawByte(static_cast<uint8_t>(extra2 <= 1 ? '0' : '0' + (extra2 - 2) % 9));
    return f.Decimal(Less1Mod(value, 30), 2).RawByte('>').LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

// The first frame of a fault-record answer that ends in A before '>' is not examined on its own.
bool SkipAckFrame(PortState& st, const drv::ReplyState& reply) {
    const int32_t n = *reply.count;
    if (st.controlKind != kFaultRecord || st.ackFrameSkipped || n < 2) return false;
    if (reply.area[n - 2] != 'A' && reply.area[n - 2] != 'a') return false;
    st.ackFrameSkipped = true;
    return true;
}


int32_t CheckAndStore(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* b, int32_t count,
                      int32_t station, int32_t number, int32_t cell) {
    if (std::toupper(b[1]) != 'D' || std::toupper(b[2]) != 'E' || std::toupper(b[3]) != 'E' ||
        std::toupper(b[4]) != 'E') {
        SetProtocolErrorText(port, "Recv ID Code Error. Recv ID Code = %c%c%c%c", b[1], b[2], b[3], b[4]);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (drv::HexDigitAnyCase(static_cast<char>(b[5])) != StationDigit(station)) {
        SetProtocolErrorText(port, "Recv Station Code Error. Recv Station Code = %c", b[5]);
        return PROTOCOL_DRIVER_ERROR;
    }
    switch (st.controlKind) {
        case kFaultNumber: {
            if (b[6] != 'F' || b[7] != 'S') {
                SetProtocolErrorText(port, "Recv Control Code Error. Recv Control Code = %c%c", b[6], b[7]);
                return PROTOCOL_DRIVER_ERROR;
            }
            const uint8_t c = b[8];
            PokeWordDwordFloatFromDouble(port, cell, c >= '0' && c <= '?' ? c - '0' + 1 : 0);
            return PROTOCOL_OK;
        }
        case kFaultRecord: {
            if (b[6] != 'F') {
                SetProtocolErrorText(port, "Recv Control Code Error. Recv Control Code = %c", b[6]);
                return PROTOCOL_DRIVER_ERROR;
            }
            if (b[7] != 'A') {
                SetProtocolErrorText(port, "Recv Control Code ( A ) Error. Recv Control Code = %c", b[7]);
                return PROTOCOL_DRIVER_ERROR;
            }
            const bool none = b[8] == 'E' || b[8] == 'e';
            if (!none && b[8] != FaultChar(number)) {
                SetProtocolErrorText(port, "Recv Fault No Error. Recv Fault No = %c", b[8]);
                return PROTOCOL_DRIVER_ERROR;
            }
            if (none || count < 26) return PROTOCOL_OK;  // the first cell stays 0 / nothing to store
            PokeWordDwordFloatFromDouble(port, cell, 1);
            PokeWordDwordFloatFromDouble(port, cell + 1, other::DecimalField(b, 9, 2));
            PokeWordDwordFloatFromDouble(port, cell + 2, other::DecimalField(b, 11, 5));
            for (int i = 0; i < 5; ++i) PokeWordDwordFloatFromDouble(port, cell + 3 + i, other::DecimalField(b, 16 + 2 * i, 2));
            return PROTOCOL_OK;
        }
        case kSetting:
            if (b[6] != 'S') {
                SetProtocolErrorText(port, "Recv Control Code Error. Recv Control Code = %c", b[6]);
                return PROTOCOL_DRIVER_ERROR;
            }
            return count > 9 && (b[9] == 'A' || b[9] == 'a') ? PROTOCOL_OK : PROTOCOL_CODE_BAD;
        default: {
            if (b[6] != 'M') {
                SetProtocolErrorText(port, "Recv Control Code Error. Recv Control Code = %c", b[6]);
                return PROTOCOL_DRIVER_ERROR;
            }
            const auto rxChannel = static_cast<int32_t>(drv::ParseLongField(reinterpret_cast<const char*>(b + 7), 2));
            if (rxChannel != Less1Mod(number, 32)) {
                SetProtocolErrorText(port, "Recv Channel No Error. Recv Channel No = %02d", rxChannel);
                return PROTOCOL_DRIVER_ERROR;
            }
            // Only values the frame holds in full before its '>' are stored.
            static constexpr struct { int32_t at, width; } kFields[] = {{9, 3}, {12, 3}, {15, 4}};
            for (int i = 0; i < 3; ++i)
                if (kFields[i].at + kFields[i].width <= count - 1)
                    PokeWordDwordFloatFromDouble(port, cell + i, other::DecimalField(b, kFields[i].at, kFields[i].width));
            return PROTOCOL_OK;
        }
    }
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* extra1,
                         double value, uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    // Every write starts by emptying the device, a refused one too.
    CallPlcDeviceClear(&port->device);
    const Kind kind = WriteKind(extra1 ? extra1 : "");
    st->controlKind = kind;
    if (kind == kRefused) {
        SetProtocolErrorText(port, "Write Command ( Control Code ) Error. Command = S, FS, F, M");
        return PROTOCOL_DRIVER_ERROR;
    }
    // The address is a 16-bit number: one past 65535 is refused rather than cut to another
    // channel, fault or setting.
    if (address > 0xFFFF) return drv::RefuseTooLong(port, "Write Address", address, 0xFFFF, PROTOCOL_BAD_ADDRESS);
    // A setting sends the value's two digits; one that is no number has none (it went out as 00).
    if (kind == kSetting && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    const int32_t length = kind == kSetting
                               ? BuildSetting(port->requestFrame, station, address, extra2, drv::WrapToU16(value))
                               : BuildRequest(port->requestFrame, LOCAL_PORT_REQUEST_FRAME, kind, station, address);
    if (length < 0) return -length;
    if (kind == kFaultRecord) PokeWordDwordFloatFromDouble(port, extra2, 0);

    const drv::ReplyState reply = drv::PortReply(port);
    std::memset(reply.area, 0, LOCAL_PORT_REPLY_BUFFER);
    st->ackFrameSkipped = false;
    drv::SendFrame(port, port->requestFrame, length);
    drv::ResetReply(reply, kMinReply);
    SecondTimer timer;
    timer.Reset();
    const drv::Deadline deadline = drv::Deadline::Seconds(&timer, port->writeTimeoutSec);
    int32_t r;
    do {
        r = drv::AwaitFrame(drv::PortBytes(port), kWriteRule, reply, deadline);
        if (r != drv::kFrameComplete) return r;
    } while (SkipAckFrame(*st, reply));
    CallDisplayRecvCodeNextLine(port->portNumber);
    return CheckAndStore(port, *st, reply.area, *reply.count, station, address, extra2);
}

drv::ColumnLayout Columns() { return drv::ColumnLayout::Widths(12, 12, 17, 12, 40); }

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "DEESYS D2K-ED Series"); }

// The option text is not used.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Data Type,", "Channel/Fault No,", "buf address,",
                                            "read size (DEESYS D2K-ED Series)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, Columns());
}

// The row in the captions' own cells, the read size under its caption.
void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, Columns().LastCellInColumn());
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!st || !method) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        st->controlKind = ReadKind(drv::TypeText(method).c_str());
        const int32_t length = BuildRequest(port->requestFrame, LOCAL_PORT_REQUEST_FRAME, Kind(st->controlKind),
                                            method->station, method->startAddress);
        if (length < 0) return -length;
        if (st->controlKind == kFaultRecord) PokeWordDwordFloatFromDouble(port, method->bufferAddress, 0);
        std::memset(reply.area, 0, LOCAL_PORT_REPLY_BUFFER);
        st->ackFrameSkipped = false;
        return drv::StartRead(port, port->requestFrame, length, reply, kMinReply);
    }
    int32_t r;
    do {
        r = drv::CollectReply(port, kReadRule, reply);
        if (r != drv::kFrameComplete) return r;
    } while (SkipAckFrame(*st, reply));
    CallDisplayRecvCodeNextLine(port->portNumber);
    return CheckAndStore(port, *st, reply.area, *reply.count, method->station, method->startAddress,
                         method->bufferAddress);
}

// The write address is the number as typed (12h is channel 12).
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value,
                       const char* extra1, uint16_t extra2, const char*) {
    return drv::ForwardWriteBit(port, station, address, value, extra1, extra2, WriteTransaction,
                                drv::AddressForm::HexDigitsAsDecimal);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value,
                        const char* extra1, uint16_t extra2, const char*) {
    return drv::ForwardWriteWord(port, station, address, value, extra1, extra2, WriteTransaction,
                                 drv::AddressForm::HexDigitsAsDecimal);
}
