#pragma once
// The exchange pattern every built-in protocol shares: the request goes out from the port's
// request frame, reply bytes are taken one at a time into the port's reply buffer (so a reply is
// never read past the length the exchange waits for, and the buffer is never overrun), and the
// port's response timer or a local one bounds the wait.
#include <cstdint>
#include <string_view>

#include "common/timers.h"
#include "drivers/framework/abi/port_records.h"

namespace builtin {

inline constexpr int kReplyBufferBytes = LOCAL_PORT_REPLY_BUFFER;  // 1024
inline constexpr int kRequestFrameBytes = LOCAL_PORT_REQUEST_FRAME;  // 256

// Result of a collecting loop that reached the length the exchange waits for.
inline constexpr int kReplyComplete = 0;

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

// Takes at most one byte from the device into the reply buffer at receivedCount. True when a
// byte came; never writes outside the buffer.
bool TakeByte(LOCAL_PORT_STRUCT* port);

// The port's host-owned response timer.
void RestartResponseTimer(LOCAL_PORT_STRUCT* port);
bool ReadTimedOut(LOCAL_PORT_STRUCT* port);  // readTimeoutSec on the response timer

// Ends the sent line in the code view and marks the read as pending.
void MarkReadPending(LOCAL_PORT_STRUCT* port);

// A blocking wait found no byte waiting: give the thread up for a moment instead of spinning.
void IdleWait();

// The reply bytes as characters.
inline const char* Reply(const LOCAL_PORT_STRUCT* port) { return port->replyBuffer; }
inline uint8_t ReplyByte(const LOCAL_PORT_STRUCT* port, int i) {
    return static_cast<uint8_t>(port->replyBuffer[i]);
}

// Request/collect, collecting phase: takes the bytes already waiting, one per device call, until
// replyLength bytes are held. Each pass: the read time limit gives 1001, a full reply buffer 2003,
// no byte waiting 2 (call again at the next step). After each byte taken, early(port) may end the
// exchange with its own result (a NAK, an error reply). Returns kReplyComplete when the reply is in.
template <typename Early>
int CollectReply(LOCAL_PORT_STRUCT* port, Early early) {
    for (;;) {
        if (ReadTimedOut(port)) return PROTOCOL_TIMEOUT;
        if (port->receivedCount >= kReplyBufferBytes) return PROTOCOL_SIZE_TOO_BIG;
        if (!TakeByte(port)) return PROTOCOL_PENDING;
        if (int result = early(port)) return result;
        if (port->receivedCount >= port->replyLength) return kReplyComplete;
    }
}
inline int CollectReply(LOCAL_PORT_STRUCT* port) {
    return CollectReply(port, [](LOCAL_PORT_STRUCT*) { return 0; });
}

// The blocking wait of a write (and of the few blocking reads): each pass a full reply buffer
// gives 2003, one byte is taken, early(port) may end the wait, replyLength bytes held complete it,
// and otherwise the timer having run limitSeconds gives 1001.
template <typename Early>
int AwaitReply(LOCAL_PORT_STRUCT* port, SecondTimer& timer, int32_t limitSeconds, Early early) {
    for (;;) {
        if (port->receivedCount >= kReplyBufferBytes) return PROTOCOL_SIZE_TOO_BIG;
        const bool took = TakeByte(port);
        if (took) {
            if (int result = early(port)) return result;
        }
        if (port->receivedCount >= port->replyLength) return kReplyComplete;
        if (timer.IsExpired(limitSeconds)) return PROTOCOL_TIMEOUT;
        if (!took) IdleWait();
    }
}
inline int AwaitReply(LOCAL_PORT_STRUCT* port, SecondTimer& timer, int32_t limitSeconds) {
    return AwaitReply(port, timer, limitSeconds, [](LOCAL_PORT_STRUCT*) { return 0; });
}

// Starts the reply of a blocking exchange: lengths set, nothing received.
inline void ExpectReply(LOCAL_PORT_STRUCT* port, int replyLength) {
    port->replyLength = replyLength;
    port->receivedCount = 0;
}

// Conversions of a write value into the integer a frame carries. Out-of-range values and NaN
// saturate instead of being undefined.
uint16_t ClampToU16(double value);
uint32_t ClampToU32(double value);
float ClampToFloat(double value);

// printf into the request frame; returns the length written (cut to the frame).
int FormatFrame(LOCAL_PORT_STRUCT* port, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace builtin
