#include "drivers/modbus/common/modbus_frames.h"

#include "drivers/framework/core/error_text.h"
#include "drivers/framework/support/codec.h"
#include "drivers/modbus/common/modbus_crc.h"
#include "drivers/modbus/common/modbus_texts.h"

namespace mb {

bool IsException(Framing framing, const uint8_t* frame, int32_t count) {
    return count == ExceptionLength(framing) && (frame[FunctionAt(framing)] & 0x80) != 0;
}

namespace {

int32_t AtLeast(int32_t length, int32_t minimum) { return length > minimum ? length : minimum; }

int32_t RtuByteCount(const uint8_t* a, int32_t, void*) { return AtLeast(a[2] + 5, HeaderLength(Framing::Rtu) + 1); }
int32_t RtuRegisterCount(const uint8_t* a, int32_t, void*) {
    return AtLeast(a[2] * 2 + 5, HeaderLength(Framing::Rtu) + 1);
}
int32_t TcpLength(const uint8_t* a, int32_t, void*) {
    return AtLeast(drv::GetBigEndianWord(a + 4) + 6, HeaderLength(Framing::Tcp) + 1);
}

template <Framing F>
drv::ByteVerdict EndException(const uint8_t* a, int32_t count) {
    return IsException(F, a, count) ? drv::ByteVerdict::CompleteNow() : drv::ByteVerdict::Next();
}

template <Framing F>
drv::ByteVerdict ExceptionHook(const uint8_t* a, int32_t count, void*) {
    return EndException<F>(a, count);
}

// TCP resynchronisation on the transaction number: its high byte is the start filter; a second
// byte that is not its low byte is the first of a new try when it equals the high byte, else
// both go.
drv::ByteVerdict TcpStartHook(const uint8_t* a, int32_t count, void* context) {
    const uint8_t* t = static_cast<const ReplyStart*>(context)->bytes;
    if (count == 2 && a[1] != t[1]) return drv::ByteVerdict::DropLeading(a[1] == t[0] ? 1 : 2);
    return EndException<Framing::Tcp>(a, count);
}

}  // namespace

drv::FrameRule ReplyRule(Framing framing, ReplyEnd end, const ReplyStart* start) {
    const bool tcp = framing == Framing::Tcp;
    drv::FrameRule rule;
    switch (end) {
        case ReplyEnd::Fixed: rule.end = drv::EndRule::Fixed(); break;
        case ReplyEnd::ByteCount:
            rule.end = drv::EndRule::LengthFrom(HeaderLength(framing), tcp ? TcpLength : RtuByteCount);
            break;
        case ReplyEnd::RegisterCount:
            rule.end = drv::EndRule::LengthFrom(HeaderLength(framing), tcp ? TcpLength : RtuRegisterCount);
            break;
    }
    rule.onByte = {tcp ? ExceptionHook<Framing::Tcp> : ExceptionHook<Framing::Rtu>, nullptr};
    if (start) {
        rule.start = drv::StartFilter::Byte(start->bytes[0]);
        if (tcp) rule.onByte = {TcpStartHook, const_cast<ReplyStart*>(start)};
    }
    return rule;
}

int32_t CheckReply(LOCAL_PORT_STRUCT* port, const ReplyCheck& c) {
    const uint8_t* rx = reinterpret_cast<const uint8_t*>(port->replyBuffer);
    const int32_t count = port->receivedCount;
    auto refuse = [&](auto... args) {
        SetProtocolErrorText(port, args...);
        return c.failure;
    };
    if (c.exception != 0 && IsException(c.framing, rx, count)) {
        if (c.framing == Framing::Tcp) {
            if (int32_t r = RefuseOtherTransaction(port, rx, c.transaction, c.failure)) return r;
        }
        SetExceptionText(port, "Modbus", ExceptionCode(c.framing, rx));
        return c.exception;
    }
    if (c.framing == Framing::Tcp) {
        if (int32_t r = RefuseOtherTransaction(port, rx, c.transaction, c.failure)) return r;
        const uint16_t protocol = drv::GetBigEndianWord(rx + 2);
        if (protocol != 0) return refuse(kProtocolIdError, protocol);
    }
    const uint8_t unit = rx[UnitAt(c.framing)];
    if (unit != c.station) return refuse(kStationError, unit, c.station);
    const uint8_t function = rx[FunctionAt(c.framing)];
    if (c.function >= 0 && function != c.function) return refuse(kFunctionError, function, c.function);
    if (c.length >= 0 && count != c.length) {
        if (c.wrongLength != 0) return c.wrongLength;
        return refuse(kSizeError, count, c.length);
    }
    if (c.crc && c.framing == Framing::Rtu && !CrcMatches(rx, count)) {
        return refuse(kCrcError, ReceivedCrc(rx, count), Crc16ModbusBitwise(rx, count - 2));
    }
    return PROTOCOL_OK;
}

int32_t RefuseOtherTransaction(LOCAL_PORT_STRUCT* port, const uint8_t* frame, uint16_t transaction, int32_t failure) {
    const uint16_t tns = drv::GetBigEndianWord(frame);
    if (tns == transaction) return 0;
    SetProtocolErrorText(port, kTnsError, tns, transaction);
    return failure;
}

int BeginRequest(Framing framing, uint16_t& transaction, uint8_t* f) {
    if (framing == Framing::Rtu) return 0;
    ++transaction;
    drv::PutBigEndianWord(f, transaction);
    drv::PutBigEndianWord(f + 2, 0);
    drv::PutBigEndianWord(f + 4, 0);
    return 6;
}

int32_t BuildRtuRead(uint8_t* f, uint8_t station, uint8_t function, uint16_t address, uint16_t quantity) {
    f[0] = station;
    f[1] = function;
    drv::PutBigEndianWord(f + 2, address);
    drv::PutBigEndianWord(f + 4, quantity);
    return AppendCrc(f, 6);
}

int FinishRequest(Framing framing, uint8_t* f, int length) {
    if (framing == Framing::Rtu) return AppendCrc(f, length);
    drv::PutBigEndianWord(f + 4, static_cast<uint16_t>(length - 6));
    return length;
}

}  // namespace mb
