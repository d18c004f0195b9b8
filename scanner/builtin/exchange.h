#pragma once
// The exchange pattern every built-in protocol shares: the request goes out from the port's
// request frame, and the reply is gathered by the system's one reply collector
// (drivers/framework/support/collector.h) into the port's work area: replyBuffer, receivedCount,
// and replyLength as the length the exchange waits for. Bytes come through the device layer one
// per call, so a reply is never read past that length and the buffer is never overrun; the port's
// response timer or a local one bounds the wait. The built-ins mark only the sent line in the
// code view, never a received one.
#include <cstdint>
#include <string_view>

#include "common/timers.h"
#include "drivers/framework/abi/port_records.h"
#include "drivers/framework/support/collector.h"

namespace builtin {

inline constexpr int kReplyBufferBytes = LOCAL_PORT_REPLY_BUFFER;  // 1024
inline constexpr int kRequestFrameBytes = LOCAL_PORT_REQUEST_FRAME;  // 256

// Result of a collection that reached the end of its reply.
inline constexpr int kReplyComplete = drv::kFrameComplete;

// The read method at index, or null when the index is outside the port's list.
SCAN_METHOD_STRUCT* MethodAt(LOCAL_PORT_STRUCT* port, int index);

// The type text of a read method: it is a fixed 40-byte field that need not end in a zero byte.
std::string_view MethodTypeText(const SCAN_METHOD_STRUCT* method);
// A type text handed in by a write request; null reads as empty.
inline const char* TextOrEmpty(const char* text) { return text ? text : ""; }

// Sends the first length bytes of the request frame and records the length.
void SendRequest(LOCAL_PORT_STRUCT* port, int length);
// Copies bytes into the request frame (cut to its size) and sends them.
void SendFrame(LOCAL_PORT_STRUCT* port, const void* bytes, int length);

// The port's host-owned response timer.
void RestartResponseTimer(LOCAL_PORT_STRUCT* port);

// Ends the sent line in the code view and marks the read as pending.
void MarkReadPending(LOCAL_PORT_STRUCT* port);

// The reply bytes as characters.
inline const char* Reply(const LOCAL_PORT_STRUCT* port) { return port->replyBuffer; }
inline uint8_t ReplyByte(const LOCAL_PORT_STRUCT* port, int i) {
    return static_cast<uint8_t>(port->replyBuffer[i]);
}

// Starts the reply of an exchange: the length waited for, nothing received.
inline void ExpectReply(LOCAL_PORT_STRUCT* port, int replyLength) {
    port->replyLength = replyLength;
    port->receivedCount = 0;
}

// ---- Collecting ----------------------------------------------------------------------------
// Every form answers kReplyComplete, 1001 when its time limit has run, 2003 when the receive limit
// (the 1024-byte reply buffer unless said otherwise) is reached without the end, or a result the
// per-byte hook answered (a NAK, an error reply); the non-blocking form also 2 when no byte waits.

// A device as the collector's byte source: PlcDeviceReadContinue, no code-view line end.
drv::ByteSource DeviceBytes(DEVICE_STRUCT* device);

// The collecting phase of a read (request/collect): takes the bytes already waiting until
// replyLength bytes are held. Each pass tests the port's read time limit first, then the buffer.
int CollectReply(LOCAL_PORT_STRUCT* port, drv::ByteHook onByte = {});

// The blocking wait of a write (and of the few blocking reads), against timer and limitSeconds.
// Each pass tests the full buffer first, then the time limit.
int AwaitReply(LOCAL_PORT_STRUCT* port, SecondTimer& timer, int32_t limitSeconds, drv::ByteHook onByte = {});

// Text lines ended by endCode (no fixed length): the line is complete at the first endCode, which
// stays in the buffer at receivedCount - 1; replyLength is left as the protocol set it.
// CollectLine is non-blocking against the port's read time limit, testing first what `order`
// says; AwaitLine blocks against timer, testing the limit (capacity bytes) first.
int CollectLine(LOCAL_PORT_STRUCT* port, uint8_t endCode, drv::LimitOrder order);
int AwaitLine(LOCAL_PORT_STRUCT* port, const drv::ByteSource& source, SecondTimer& timer, int32_t limitSeconds,
              uint8_t endCode, int32_t capacity = kReplyBufferBytes);

// A per-byte hook over a plain function of the bytes held (captureless lambdas convert).
inline drv::ByteHook OnByte(drv::ByteVerdict (*fn)(const uint8_t*, int32_t, void*), const void* context = nullptr) {
    return drv::ByteHook{fn, const_cast<void*>(context)};
}

// ---- Frame fields ----------------------------------------------------------------------------
// The station and address fields of a protocol's frames: their names for the trace and the
// largest number each can carry.
struct FrameFields {
    const char* protocol;
    const char* station;
    long stationMax;
    const char* address;
    long addressMax;
};
// True when station and address fit their fields (0 to their largest). A wider number would be
// cut or shift every field after it, so the caller refuses the request (2006, nothing sent); the
// trace is told "<protocol> <station> n / <address> m does not fit its frame field".
bool FieldsFit(const FrameFields& fields, long station, long address);

// ---- Values --------------------------------------------------------------------------------
// Conversions of a write value into the number a frame carries. Out-of-range values saturate at
// the nearest end (70000 -> 65535, -1 -> 0) and NaN gives 0, where the driver framework's stores
// wrap (drivers/framework/support/convert.h WrapToU16): a device of a built-in protocol gets the
// largest value it can take rather than the low bits of a larger one.
uint16_t SaturateToU16(double value);
uint32_t SaturateToU32(double value);
// Beyond the float range: the largest float of that sign (infinities stay infinite, NaN NaN).
float SaturateToFloat(double value);

// printf into the request frame; returns the length written (cut to the frame).
int FormatFrame(LOCAL_PORT_STRUCT* port, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace builtin
