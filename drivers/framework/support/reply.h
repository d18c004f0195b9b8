#pragma once
// Request and reply on a driver's port: the collector (support/collector.h) bound to the port's
// device and code view through the host functions.
//
// A read is non-blocking: the first call sends the request, sets LOCAL_PORT_STRUCT.readPending
// and answers 2; each following call collects what has arrived and answers 2 while the frame is
// incomplete, the time-out result (1001) when the response timer has run the read time-out, 2003
// when the receive area is full without a complete frame, or kFrameComplete, after which the
// driver checks and stores the frame and answers its own result. The host clears readPending
// after every result other than 2. ReadStep does both phases in one call.
//
// A write may wait for its reply inside the call: Exchange sends, collects against a timer of its
// own and answers kFrameComplete or the failure.
#include <cstdint>

#include "drivers/framework/abi/port_records.h"
#include "drivers/framework/support/collector.h"

namespace drv {

// The port record's own work area: replyBuffer (1024 bytes), receivedCount, replyLength.
ReplyState PortReply(LOCAL_PORT_STRUCT* port);

// The port's device and code view as the collector's byte source.
ByteSource PortBytes(LOCAL_PORT_STRUCT* port);

// The port's bytes, at most `left` of them in all (a listening read that takes a bounded number
// of bytes a call): each byte taken lowers left.
struct ByteBudget {
    LOCAL_PORT_STRUCT* port = nullptr;
    int32_t left = 0;
};
ByteSource PortBytesWithin(ByteBudget* budget);

// The port's response timer against its read time-out in seconds (the usual read deadline),
// with the bound on the whole wait once a passed-over frame has restarted it.
Deadline PortReadDeadline(LOCAL_PORT_STRUCT* port);

// What a frame that is not the awaited reply (another station's, another request's, a stray
// one) does to the wait. Devices differ: most drivers' replies restart the response timer (or a
// write's stopwatch) with a full time-out on such a frame, some keep the one deadline of the
// request. A restarted wait still ends at the latest after kWaitBoundTimeouts of its time-outs,
// so a line that keeps sending such frames cannot hold a read or a write for ever.
enum class AfterDroppedFrame : uint8_t { KeepDeadline, RestartTimer };

// The wait of the read in progress: BeginReadWait marks its start (StartRead and
// StartListening do, and so does every ProtocolRead that finds no read pending);
// RestartReadWait restarts the response timer for a passed-over frame and arms the bound on the
// whole wait; ReadWaitExpired tests the port's read deadline, bound included (for drivers that
// collect with loops of their own).
void BeginReadWait(LOCAL_PORT_STRUCT* port);
void RestartReadWait(LOCAL_PORT_STRUCT* port);
bool ReadWaitExpired(LOCAL_PORT_STRUCT* port);

// Sends a frame: optionally empties the device's input first, writes the frame and ends the
// code view's send line. Answers the device's result (nonzero when sent).
int32_t SendFrame(LOCAL_PORT_STRUCT* port, const void* frame, int32_t length, bool clearInputFirst = false);

// Shows the bytes [offset, offset + length) of the next frame the port sends as '*' in the code
// view (keys, passwords): call it just before the send. Offset and length are held below 4096.
void HideInCodeView(LOCAL_PORT_STRUCT* port, int32_t offset, int32_t length);

// The send phase of a read: SendFrame, reset the reply to minLength, restart the response timer,
// set readPending. Answers 2.
int32_t StartRead(LOCAL_PORT_STRUCT* port, const void* frame, int32_t length, const ReplyState& state,
                  int32_t minLength, bool clearInputFirst = false);

// The first call of a listening read (devices that send on their own): reset the reply, restart
// the response timer, set readPending, send nothing. Answers 2.
int32_t StartListening(LOCAL_PORT_STRUCT* port, const ReplyState& state, int32_t minLength);

// One collecting call against the port's response timer and read time-out.
int32_t CollectReply(LOCAL_PORT_STRUCT* port, const FrameRule& rule, const ReplyState& state);
// The same against any deadline (a millisecond stopwatch, another time-out result).
int32_t CollectReply(LOCAL_PORT_STRUCT* port, const FrameRule& rule, const ReplyState& state,
                     const Deadline& deadline);

// The request of a read step, built only when no read is pending. The builder writes the frame
// into `frame` (room bytes) and answers its length; a negative answer is a refusal: the step
// answers -length as its result and sends nothing (a builder refuses with, say, -2003).
struct ReadRequest {
    uint8_t* frame = nullptr;  // where the builder writes (usually port->requestFrame)
    int32_t room = LOCAL_PORT_REQUEST_FRAME;
    int32_t minLength = 1;       // the expected length the end test waits for
    bool clearInputFirst = false;
};

// Both phases of a non-blocking read in one call: with no read pending it builds the request,
// sends it and answers 2; otherwise it collects and answers what CollectReply answers.
template <typename Build>
int32_t ReadStep(LOCAL_PORT_STRUCT* port, const FrameRule& rule, const ReplyState& state,
                 const ReadRequest& request, Build build) {
    if (!port->readPending) {
        const int32_t length = build(request.frame, request.room);
        if (length < 0) return -length;
        if (length > request.room) return PROTOCOL_SIZE_TOO_BIG;
        return StartRead(port, request.frame, length, state, request.minLength, request.clearInputFirst);
    }
    return CollectReply(port, rule, state);
}

// A read that meets frames which are not its reply (a stray frame, its own request echoed on a
// two-wire line, the reply to another command): each complete frame goes to take(frame, count),
// which answers kFrameComplete to keep it, kDropFrame to forget it, or a result that ends the
// read with it. A forgotten frame's bytes are gone (the count goes back to 0, the expected
// length to minLength), the wait goes on as `after` says (the same deadline, or the response
// timer restarted within the bound on the whole wait) and the collection goes on in the same
// call.
constexpr int32_t kDropFrame = -2;
template <typename Take>
int32_t CollectReplyUntil(LOCAL_PORT_STRUCT* port, const FrameRule& rule, const ReplyState& state,
                          int32_t minLength, AfterDroppedFrame after, Take take) {
    for (;;) {
        int32_t r = CollectReply(port, rule, state);
        if (r != kFrameComplete) return r;
        r = take(static_cast<const uint8_t*>(state.area), *state.count);
        if (r != kDropFrame) return r;
        ResetReply(state, minLength);
        if (after == AfterDroppedFrame::RestartTimer) RestartReadWait(port);
    }
}

// A blocking transaction: optional clear, send, reset the collector, wait (sleeping pollMs
// between polls that found nothing) until the frame is complete or the time-out has run.
// Answers kFrameComplete, the time-out result, 2003 or a result the rule's hook answered. With
// timeoutText set, a time-out also stores that text as the port's failure text.
struct ExchangeOptions {
    bool clearInputFirst = false;
    int32_t minLength = 1;
    int32_t timeoutSec = -1;  // -1: the port's write time-out in seconds
    int32_t timeoutMs = -1;   // >= 0: a millisecond time-out instead of seconds
    int32_t timeoutResult = PROTOCOL_TIMEOUT;
    uint32_t pollMs = 1;
    DeadlineCheck check = DeadlineCheck::EveryPass;
    const char* timeoutText = nullptr;
};
int32_t Exchange(LOCAL_PORT_STRUCT* port, const void* frame, int32_t length, const FrameRule& rule,
                 const ReplyState& state, const ExchangeOptions& options = ExchangeOptions{});
// The exchange without the send, for a request that has already gone (or a wait that sends
// nothing): resets the reply to minLength and waits.
int32_t AwaitReply(LOCAL_PORT_STRUCT* port, const FrameRule& rule, const ReplyState& state,
                   const ExchangeOptions& options = ExchangeOptions{});

// The blocking twin of CollectReplyUntil: a write waiting inside its call that meets frames which
// are not its answer (a late answer to an earlier request, a frame of another station, the reply
// to another command) hands each complete frame to take(frame, count), which keeps it
// (kFrameComplete), forgets it (kDropFrame) or ends the wait with a result. A forgotten frame's
// bytes are gone (count 0, expected length minLength) and the wait goes on as `after` says:
// against the deadline started with it, or with its time-out started again; a restarted wait
// ends at the latest after kWaitBoundTimeouts of its time-outs, so a stream of such frames
// cannot hold the port's scan step for ever.
using FrameTake = int32_t (*)(void* context, const uint8_t* frame, int32_t count);
// take null keeps the first complete frame (AwaitReply).
int32_t AwaitReplyTaking(LOCAL_PORT_STRUCT* port, const FrameRule& rule, const ReplyState& state,
                         const ExchangeOptions& options, AfterDroppedFrame after, FrameTake take, void* context);
template <typename Take>
int32_t AwaitReplyUntil(LOCAL_PORT_STRUCT* port, const FrameRule& rule, const ReplyState& state,
                        const ExchangeOptions& options, AfterDroppedFrame after, Take take) {
    return AwaitReplyTaking(
        port, rule, state, options, after,
        [](void* context, const uint8_t* frame, int32_t count) { return (*static_cast<Take*>(context))(frame, count); },
        &take);
}
// Send (optionally clearing input first), then AwaitReplyUntil.
template <typename Take>
int32_t ExchangeUntil(LOCAL_PORT_STRUCT* port, const void* frame, int32_t length, const FrameRule& rule,
                      const ReplyState& state, const ExchangeOptions& options, AfterDroppedFrame after,
                      Take take) {
    SendFrame(port, frame, length, options.clearInputFirst);
    return AwaitReplyUntil(port, rule, state, options, after, take);
}

// The blocking wait of a write against a timer of its own started now, in seconds (the first
// edition's form; AwaitReply with options is the general one).
int32_t AwaitReplyBlocking(LOCAL_PORT_STRUCT* port, const FrameRule& rule, const ReplyState& state,
                           int32_t timeoutSec, uint32_t pollMs = 1);

}  // namespace drv
