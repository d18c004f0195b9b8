// FREQROL 500 series inverters over their computer link: ASCII frames with upper-case hexadecimal
// fields and an 8-bit sum.
//
//   read     ENQ st(2) code(2) [wait(1)] sum(2) [end]       code: the method's start address,
//                                                             80h taken off above 80h
//   write    ENQ st(2) code(2) [wait(1)] data(2|4|6) sum(2) [end]   code with 80h added below 80h
//   answers  STX st(2) data ETX sum(2) [end] | ACK st(2) [end] | NAK st(2) error(1) [end]
//
// Before a read or a write the driver writes the link parameter expansion (instruction FFh) when
// the item needs another value than the one last accepted (the type text or extra1 names it).
// Options: switch expansion (1), end code 0 none / 1 CR / 2 CR LF (1), send the waiting time (1),
// the waiting time 1-15 (1), answer good read replies with ACK (0).
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "common/text_number.h"
#include "drivers/energy/common/method_rows.h"
#include "drivers/framework/driver.h"
#include "platform/clock.h"

namespace {

constexpr uint8_t kEnq = 0x05, kStx = 0x02, kEtx = 0x03, kAck = 0x06, kNak = 0x15, kCr = 0x0D, kLf = 0x0A;

struct PortState {
    bool useLinkExpansion = true;
    int endCodeMode = 1;
    bool sendWaitTime = true;
    uint32_t waitTime = 1;
    int32_t currentExpansion = -1;
    int wantedExpansion = 0;
    bool ackAfterReply = false;
};

void ParseDriverOptions(LOCAL_PORT_STRUCT* port, PortState& st) {
    const auto option = drv::OptionText(port);
    if (option.empty()) return;
    CommaBlockString fields(option.c_str());
    int16_t v = 0;
    fields.GetShort(v);
    st.useLinkExpansion = v == 1;
    if (fields.IsEnd()) return;
    fields.GetShort(v);
    st.endCodeMode = (v >= 0 && v <= 2) ? v : 1;
    if (fields.IsEnd()) return;
    fields.GetShort(v);
    st.sendWaitTime = v == 1;
    if (fields.IsEnd()) return;
    fields.GetShort(v);
    st.waitTime = (v >= 1 && v <= 15) ? static_cast<uint32_t>(v) : 1;
    if (fields.IsEnd()) return;
    fields.GetShort(v);
    st.ackAfterReply = v == 1;
}

// Without end codes the answer's own shape tells its length: ACK and the station; NAK, the station
// and the error digit; STX up to ETX and the two sum digits.
int32_t LengthWithoutEndCode(const uint8_t* a, int32_t count, void*) {
    if (a[0] == kAck) return 3;
    if (a[0] == kNak) return 4;
    for (int32_t i = 1; i < count; ++i)
        if (a[i] == kEtx) return i + 3;
    return -1;
}

drv::FrameRule ReplyRule(const PortState& st) {
    drv::FrameRule rule{.start = drv::StartFilter::Bytes(kStx, kAck, kNak)};
    switch (st.endCodeMode) {
        case 0: rule.end = drv::EndRule::LengthFrom(1, LengthWithoutEndCode); break;
        case 2: rule.end = drv::EndRule::CrLf(); break;
        default: rule.end = drv::EndRule::Terminator(kCr); break;
    }
    return rule;
}

int32_t AppendEndCode(drv::FrameWriter& f, const PortState& st) {
    if (st.endCodeMode >= 1) f.RawByte(kCr);
    if (st.endCodeMode == 2) f.RawByte(kLf);
    return f.LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

// A request: station, instruction code, waiting time, data digits, sum, end code. A station or a
// data value its digits cannot carry is refused unsent.
int32_t BuildRequest(LOCAL_PORT_STRUCT* port, const PortState& st, int32_t station, uint8_t code, int dataDigits,
                     int64_t value) {
    if (station < 0 || station > 0xFF) return -drv::RefuseStationNumber(port, station, 0xFF);
    if (dataDigits > 0 && (value < 0 || value >= (int64_t{1} << (4 * dataDigits))))
        return -drv::RefuseTooLong(port, "Write Value", value, (int64_t{1} << (4 * dataDigits)) - 1);
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(kEnq).Hex(static_cast<uint64_t>(station), 2).Hex(code, 2);
    if (st.sendWaitTime) f.Hex(st.waitTime & 0x0F, 1);
    if (dataDigits > 0) f.Hex(static_cast<uint64_t>(value), dataDigits);
    f.Sum8Hex(1);
    return AppendEndCode(f, st);
}

int TrailerLength(const PortState& st) { return 3 + st.endCodeMode; }

int32_t ReportNakError(LOCAL_PORT_STRUCT* port, int code) {
    static const char* const kTexts[16] = {
        "Computer NAK Error. Error Code = %2d", "Parity Error. Error Code = %2d", "Sum Check Error. Error Code = %2d",
        "Protocol Error. Error Code = %2d", "Framing Error. Error Code = %2d", "Overrun Error. Error Code = %2d",
        nullptr, "Character Error. Error Code = %2d", nullptr, nullptr, "Mode Error. Error Code = %2d",
        "Instruction Code Error. Error Code = %2d", "Data Range Error. Error Code = %2d"};
    const char* text = kTexts[code & 0x0F];
    SetProtocolErrorText(port, text ? text : "Unknown (New) Error. Error Code = %2d", code);
    return PROTOCOL_REPLY_REJECTED;
}

int32_t CheckReplyFrame(LOCAL_PORT_STRUCT* port, const PortState& st, int32_t station, bool isWrite,
                        const uint8_t* a, int32_t n) {
    const int trailer = TrailerLength(st);
    if (n < trailer || n < 3) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Need Size >= %d, Received= %02d", trailer, n);
        return PROTOCOL_REPLY_REJECTED;
    }
    const int received = HexToByte(reinterpret_cast<const char*>(a + 1));
    if (received != (station & 0xFF)) {
        SetProtocolErrorText(port, "Received Station Code Error. Need= %02d, Received= %02d", station & 0xFF, received);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (st.endCodeMode >= 1) {
        const uint8_t need = st.endCodeMode == 1 ? kCr : kLf;
        if (a[n - 1] != need || (st.endCodeMode == 2 && a[n - 2] != kCr)) {
            const bool last = a[n - 1] != need;
            SetProtocolErrorText(port, "Received End Code Error. Need= %02X, Received= %02X", last ? need : kCr,
                                 last ? a[n - 1] : a[n - 2]);
            return PROTOCOL_REPLY_REJECTED;
        }
    }
    if (a[0] == kNak) return ReportNakError(port, n > 3 ? HexToInt(reinterpret_cast<const char*>(a + 3), 1) : 0);
    if (isWrite) return PROTOCOL_OK;
    if (a[0] != kStx) {
        SetProtocolErrorText(port, "Received STX Code Error. Need= STX(02h), Received= %02X", a[0]);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (a[n - trailer] != kEtx) {
        SetProtocolErrorText(port, "Received ETX Code Error. Need= ETX(03h), Received= %02X", a[n - trailer]);
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint8_t computed = drv::Checksum8Range(a, 1, n - trailer);
    const uint8_t got = HexToByte(reinterpret_cast<const char*>(a + n - trailer + 1));
    if (computed != got) {
        SetProtocolErrorText(port, "Received Check Sum Error. Need = %02X, Received = %02X", computed, got);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

// Two digits are one byte, six a 24-bit value, four (or more) a word. Fewer digits than the
// value needs are refused rather than read into the ETX and sum.
int32_t StoreReplyValue(LOCAL_PORT_STRUCT* port, const PortState& st, const SCAN_METHOD_STRUCT* m, const uint8_t* a,
                        int32_t n) {
    const int32_t digits = n - 3 - TrailerLength(st);
    const char* d = reinterpret_cast<const char*>(a + 3);
    int64_t value = 0;
    if (digits == 2) value = HexToByte(d);
    else if (digits == 6) value = static_cast<int64_t>(HexToByte(d)) * 65536 + HexToWord(d + 2);
    else if (digits >= 4) value = HexToWord(d);
    else {
        SetProtocolErrorText(port, "Received Data Size Too Short. Need Size >= %d, Received= %02d",
                             3 + 2 + TrailerLength(st), n);
        return PROTOCOL_REPLY_REJECTED;
    }
    PokeValueFromInt64(port, m, m->bufferAddress, value);
    return PROTOCOL_OK;
}

// The number as typed, every digit of it: read into an int, 4294967301 would be 5 by its low 32
// bits and pass as expansion 5.
int ParseExpansionDigit(const char* text) {
    const int64_t v = textnum::ReadDecimal(text ? text : "");
    return (v < 0 || v > 9) ? 0 : static_cast<int>(v);
}

// A blocking exchange of a write frame already built, checked as a write's answer.
int32_t AwaitWriteAnswer(LOCAL_PORT_STRUCT* port, const PortState& st, int32_t station, int32_t length) {
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::Exchange(port, port->requestFrame, length, ReplyRule(st), reply,
                                    {.clearInputFirst = true, .minLength = 3});
    if (r != drv::kFrameComplete) return r;
    return CheckReplyFrame(port, st, station, true, reply.area, *reply.count);
}

int32_t EnsureLinkExpansion(LOCAL_PORT_STRUCT* port, PortState& st, int32_t station) {
    if (!st.useLinkExpansion || st.currentExpansion == st.wantedExpansion) return PROTOCOL_OK;
    const int32_t length = BuildRequest(port, st, station, 0xFF, 2, st.wantedExpansion);
    if (length < 0) return -length;
    const int32_t r = AwaitWriteAnswer(port, st, station, length);
    if (r == PROTOCOL_OK) st.currentExpansion = st.wantedExpansion;
    return r;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value,
                         const char* extra1, uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    // The address's hexadecimal digits are the instruction code typed in decimal (123 is 7Bh).
    int32_t code = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), code)) return drv::RefuseNotDecimalAddress(port, address);
    if (code > 0xFF) return drv::RefuseTooLong(port, "Instruction Code", code, 0xFF);
    // The data digits hold an integer, which NaN and the infinities are not: refused before the
    // link expansion is asked for.
    if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    st->wantedExpansion = ParseExpansionDigit(extra1);
    int32_t r = EnsureLinkExpansion(port, *st, station);
    if (r != PROTOCOL_OK) return r;
    const uint8_t wire = static_cast<uint8_t>(code < 0x80 ? code + 0x80 : code);
    const int digits = extra2 == 1 ? 2 : extra2 == 3 ? 6 : 4;
    const int32_t length = BuildRequest(port, *st, station, wire, digits, drv::TruncToInt64(value));
    if (length < 0) return -length;
    return AwaitWriteAnswer(port, *st, station, length);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "FREQROL 500 Series Inverter"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    ParseDriverOptions(port, *st);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!m || !st) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        st->wantedExpansion = ParseExpansionDigit(drv::TypeText(m).c_str());
        int32_t r = EnsureLinkExpansion(port, *st, m->station);
        if (r != PROTOCOL_OK) return r;
        // The instruction code is the start address's low 8 bits (105h reads code 05h).
        uint8_t code = static_cast<uint8_t>(m->startAddress);
        if (code > 0x80) code = static_cast<uint8_t>(code - 0x80);
        const int32_t length = BuildRequest(port, *st, m->station, code, 0, 0);
        if (length < 0) return -length;
        return drv::StartRead(port, port->requestFrame, length, reply, 3, true);
    }
    int32_t r = drv::CollectReply(port, ReplyRule(*st), reply);
    if (r != drv::kFrameComplete) return r;
    r = CheckReplyFrame(port, *st, m->station, false, reply.area, *reply.count);
    if (r != PROTOCOL_OK) return r;
    r = StoreReplyValue(port, *st, m, reply.area, *reply.count);
    if (r != PROTOCOL_OK) return r;
    if (st->ackAfterReply) {
        drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
        f.RawByte(kAck).Hex(static_cast<uint64_t>(m->station & 0xFF), 2);
        drv::SendFrame(port, port->requestFrame, AppendEndCode(f, *st), true);
        drv::ResetReply(reply, 3);
        plat::SleepMs(1);
    }
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, static_cast<double>(value), extra1, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, value, extra1, extra2);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    energy::DrawMethodCaptions(dc, x, y, "read size(MITSUBISHI FREQROL 500 Series Inverter)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    energy::DrawMethodCells(dc, x, y, method);
}
