#pragma once
// Modbus RTU and TCP frames of the family: requests begun and finished in either framing, and
// replies as the framework's one reply collector gathers them (support/collector.h): the end
// rules of RTU and TCP replies, the per-byte hook that ends an exception reply (function byte
// with 80h set) as soon as it is in, the frame-start resynchronisation of the devices that send
// stray bytes before a reply, and the checks a complete reply passes.
//
//   RTU read reply   unit, function, byte count N, N data bytes, CRC         N + 5 bytes
//   TCP read reply   MBAP header (transaction, protocol, length L), unit ... L + 6 bytes
//   RTU exception    unit, function | 80h, code, CRC                          5 bytes
//   TCP exception    MBAP header, unit, function | 80h, code                  9 bytes
//
// The length of a reply is fixed once its header is in, and a reply is always at least one byte
// longer than its header: a TCP header whose length field says less waits for one byte more.
#include <cstdint>

#include "drivers/framework/abi/port_records.h"
#include "drivers/framework/support/collector.h"

namespace mb {

enum class Framing : uint8_t { Rtu, Tcp };

constexpr int UnitAt(Framing f) { return f == Framing::Tcp ? 6 : 0; }
constexpr int FunctionAt(Framing f) { return f == Framing::Tcp ? 7 : 1; }
constexpr int DataAt(Framing f) { return f == Framing::Tcp ? 9 : 3; }
// The length of an exception reply, and the bytes a read reply's header needs before its length
// is known.
constexpr int32_t ExceptionLength(Framing f) { return f == Framing::Tcp ? 9 : 5; }
constexpr int32_t HeaderLength(Framing f) { return f == Framing::Tcp ? 8 : 4; }

// How the whole length of a reply is known.
enum class ReplyEnd : uint8_t {
    Fixed,          // the expected length (echoes, the status record)
    ByteCount,      // RTU: byte count + 5; TCP: the MBAP length + 6
    RegisterCount,  // RTU: the byte count read as registers, x 2 + 5 (GR100); TCP as ByteCount
};

// Where a reply must start, for the devices whose replies may follow stray bytes: RTU the
// station; TCP the two bytes of the transaction number. A first byte (or pair) that cannot start
// the reply is dropped. The rule keeps a pointer to it: it must live as long as the collection.
struct ReplyStart {
    uint8_t bytes[2] = {0, 0};
};

// The rule of a reply. With `start`, stray leading bytes are dropped.
drv::FrameRule ReplyRule(Framing framing, ReplyEnd end, const ReplyStart* start = nullptr);

// A complete frame that is an exception reply (the hook ended it at its fifth or ninth byte).
bool IsException(Framing framing, const uint8_t* frame, int32_t count);
// Its exception code.
inline uint8_t ExceptionCode(Framing framing, const uint8_t* frame) { return frame[FunctionAt(framing) + 1]; }

// The checks of a complete reply, in this order, each failing with its text (modbus_texts.h) and
// `failure`: an exception reply (when `exception` is set: answered with it and the exception
// text, prefix "Modbus"); TCP transaction number and protocol identifier; unit address; function
// code (when named); length (when named; with `wrongLength` set a difference answers it without a
// text); RTU CRC (when checked). Answers 1 when all pass.
struct ReplyCheck {
    Framing framing = Framing::Rtu;
    int32_t exception = 0;
    uint8_t station = 0;
    uint16_t transaction = 0;    // TCP
    int32_t function = -1;       // compared when 0 or more
    int32_t length = -1;         // compared when 0 or more
    int32_t wrongLength = 0;     // the result of a length difference when not 0
    bool crc = true;             // RTU
    int32_t failure = PROTOCOL_REPLY_REJECTED;
};
int32_t CheckReply(LOCAL_PORT_STRUCT* port, const ReplyCheck& check);

// The transaction number of a complete TCP frame against the one sent: 0 when they agree, else
// `failure` with the "Received Tns Error" text. An exception reply is known by its length alone,
// so a late nine-byte frame of an earlier transaction whose byte 7 has bit 7 set would look like
// one: its transaction number tells it apart.
int32_t RefuseOtherTransaction(LOCAL_PORT_STRUCT* port, const uint8_t* frame, uint16_t transaction, int32_t failure);

// Starts a request in `frame`: with TCP the MBAP header (the transaction number incremented first,
// wrapping at 16 bits, protocol 0, the length left for FinishRequest). Answers where the unit
// address goes.
int BeginRequest(Framing framing, uint16_t& transaction, uint8_t* frame);
// Ends a request of `length` bytes: TCP the header's length field, RTU the CRC (low byte first).
// Answers the frame's length.
int FinishRequest(Framing framing, uint8_t* frame, int length);
// An RTU read request: station, function, address, quantity, CRC (8 bytes); answers its length.
int32_t BuildRtuRead(uint8_t* frame, uint8_t station, uint8_t function, uint16_t address, uint16_t quantity);

}  // namespace mb
