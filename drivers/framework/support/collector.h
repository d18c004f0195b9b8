#pragma once
// The one reply collector of the system: the plug-in drivers (through support/reply.h), the
// protocols built into the scanner (through their exchange adapter) and the Modbus family all
// gather reply bytes with it.
//
// A reply is taken one byte per device call, so a frame is never read past the length the
// exchange waits for and the receive area is never overrun (frames judged whole only over what
// has arrived, EndKind::WholeOnArrival, are taken an arrival at a time, within the receive
// limit). After every byte the collector
//   1. drops a lone first byte that the start filter does not accept (resynchronisation),
//   2. asks the per-byte hook, which may end the reply early (exception replies, NAK, short
//      error frames), answer a result of its own, or drop leading bytes to resynchronise,
//   3. once the expected (minimum) length is in, makes the end test.
// Each pass first tests the deadline and the receive limit (in the order the rule asks).
//
// The end tests keep no state of their own between calls: they are decided from the bytes held
// and the expected length, so no caller can forget to reset a flag and a resynchronising hook
// that drops bytes is followed correctly.
//
// The collector knows nothing of the host: bytes come from a ByteSource, and the received-line
// end of the code view goes back through it when a reply ends on bytes received.
#include <cstdint>

#include "drivers/framework/abi/port_records.h"

struct SecondTimer;
struct TickStopwatch;

namespace drv {

// The collector's own "the frame is in" result; every other result is a protocol result code.
constexpr int32_t kFrameComplete = 0;

// Accepted first bytes: up to four; count 0 accepts any first byte.
struct StartFilter {
    uint8_t bytes[4] = {0, 0, 0, 0};
    int count = 0;

    static constexpr StartFilter Any() { return StartFilter{}; }
    static constexpr StartFilter Byte(uint8_t b) { return StartFilter{{b, 0, 0, 0}, 1}; }
    static constexpr StartFilter Bytes(uint8_t a, uint8_t b) { return StartFilter{{a, b, 0, 0}, 2}; }
    static constexpr StartFilter Bytes(uint8_t a, uint8_t b, uint8_t c) { return StartFilter{{a, b, c, 0}, 3}; }
    bool Accepts(uint8_t b) const;
};

enum class EndKind : uint8_t {
    FixedLength,          // complete when the count reaches the expected length
    Terminator,           // the last byte is the end code
    CrLf,                 // the last two bytes are CR LF
    TerminatorPlusCheck,  // the first end code at or after the expected length, then checkBytes more
    HeaderLength,         // the whole length comes from a field of the header
    StartAndEnd,          // the first byte is the start code and the last the end code
    DleEtx,               // DLE ETX whose DLE is not itself a doubled DLE, then checkBytes more
    WholeOnArrival,       // no length or end code: the driver judges the bytes held after each arrival
};

struct EndRule {
    EndKind kind = EndKind::FixedLength;
    uint8_t endCode = 0;
    uint8_t startCode = 0;  // StartAndEnd
    int checkBytes = 0;     // TerminatorPlusCheck, DleEtx
    // HeaderLength: once headerSize bytes are in, the frame is (field value + lengthAdd) bytes
    // long, the field being fieldWidth (1, 2 or 4) bytes at fieldOffset, big- or little-endian.
    // A custom lengthOf replaces the field: it answers the total length, or -1 when the header
    // cannot tell yet.
    int headerSize = 0;
    int fieldOffset = 0;
    int fieldWidth = 1;
    bool fieldBigEndian = true;
    int lengthAdd = 0;
    int32_t (*lengthOf)(const uint8_t* area, int32_t count, void* context) = nullptr;
    // WholeOnArrival: the bytes that came together are taken in one read of at most takeAtOnce
    // bytes (never past the receive limit), and only then does whole() judge everything held. A
    // test made after every single byte could stop at a chance match inside a block that arrived
    // whole. The start filter and the per-byte hook are not used with this kind.
    bool (*whole)(const uint8_t* area, int32_t count, void* context) = nullptr;
    int32_t takeAtOnce = 0;
    void* context = nullptr;

    static constexpr EndRule Fixed() { return EndRule{}; }
    static constexpr EndRule Terminator(uint8_t code) {
        EndRule r;
        r.kind = EndKind::Terminator;
        r.endCode = code;
        return r;
    }
    static constexpr EndRule CrLf() {
        EndRule r;
        r.kind = EndKind::CrLf;
        return r;
    }
    static constexpr EndRule TerminatorPlusCheck(uint8_t code, int checkBytes) {
        EndRule r;
        r.kind = EndKind::TerminatorPlusCheck;
        r.endCode = code;
        r.checkBytes = checkBytes;
        return r;
    }
    static constexpr EndRule LengthField(int headerSize, int fieldOffset, int fieldWidth, bool bigEndian,
                                         int lengthAdd) {
        EndRule r;
        r.kind = EndKind::HeaderLength;
        r.headerSize = headerSize;
        r.fieldOffset = fieldOffset;
        r.fieldWidth = fieldWidth;
        r.fieldBigEndian = bigEndian;
        r.lengthAdd = lengthAdd;
        return r;
    }
    // The length is known from the header by the driver's own rule.
    static constexpr EndRule LengthFrom(int headerSize, int32_t (*lengthOf)(const uint8_t*, int32_t, void*),
                                        void* context = nullptr) {
        EndRule r;
        r.kind = EndKind::HeaderLength;
        r.headerSize = headerSize;
        r.lengthOf = lengthOf;
        r.context = context;
        return r;
    }
    static constexpr EndRule OnArrival(bool (*whole)(const uint8_t*, int32_t, void*), void* context,
                                       int32_t takeAtOnce) {
        EndRule r;
        r.kind = EndKind::WholeOnArrival;
        r.whole = whole;
        r.context = context;
        r.takeAtOnce = takeAtOnce;
        return r;
    }
    static constexpr EndRule StartAndEnd(uint8_t start, uint8_t end) {
        EndRule r;
        r.kind = EndKind::StartAndEnd;
        r.startCode = start;
        r.endCode = end;
        return r;
    }
    static constexpr EndRule DleEtx(int checkBytes = 0) {
        EndRule r;
        r.kind = EndKind::DleEtx;
        r.endCode = 0x03;
        r.checkBytes = checkBytes;
        return r;
    }
};

// What a per-byte hook decides once a byte has been taken.
struct ByteVerdict {
    enum Kind : uint8_t {
        Continue,  // go on collecting
        Complete,  // the frame is complete now (a short error frame, a NAK)
        Answer,    // end the collection with `value` as the result
        Drop,      // resynchronise: forget the first `value` bytes held (value <= 0: all)
    };
    Kind kind = Continue;
    int32_t value = 0;

    static constexpr ByteVerdict Next() { return ByteVerdict{}; }
    static constexpr ByteVerdict CompleteNow() { return ByteVerdict{Complete, 0}; }
    static constexpr ByteVerdict Result(int32_t result) { return ByteVerdict{Answer, result}; }
    static constexpr ByteVerdict DropLeading(int32_t n) { return ByteVerdict{Drop, n}; }
};

// A per-byte hook: a plain function and a context pointer (captureless lambdas convert), so a
// rule can be kept in a constant and the hook costs one indirect call per byte.
struct ByteHook {
    ByteVerdict (*fn)(const uint8_t* area, int32_t count, void* context) = nullptr;
    void* context = nullptr;
    explicit operator bool() const { return fn != nullptr; }
};

// Which limit a pass tests first when both hold: most drivers test the time-out first, some
// the receive limit.
enum class LimitOrder : uint8_t { TimeoutFirst, LimitFirst };

// What a frame looks like and how its collection behaves.
struct FrameRule {
    StartFilter start;
    EndRule end;
    int32_t capacity = LOCAL_PORT_REPLY_BUFFER;  // the receive limit (at most the area's size)
    bool limitBeforeTimeout = false;             // LimitOrder::LimitFirst
    ByteHook onByte;
    // End the received line of the code view when the reply ends on received bytes (complete or
    // answered by the hook); time-outs and a full area leave the line open.
    bool lineEnd = true;
};

// Where the reply in progress is kept between calls: the area and two counters (bytes held, and
// the length the end test waits for). The port's work area is the usual place (PortReply in
// support/reply.h); drivers with longer replies keep a ReplyBuffer in their state.
struct ReplyState {
    uint8_t* area = nullptr;
    int32_t* count = nullptr;
    int32_t* expected = nullptr;
};

// A receive area of a driver's own with its counters.
template <int32_t N>
struct ReplyBuffer {
    static constexpr int32_t kCapacity = N;
    uint8_t bytes[N] = {};
    int32_t count = 0;
    int32_t expected = 0;
    ReplyState State() { return ReplyState{bytes, &count, &expected}; }
};

// Forgets the reply in progress: count 0, expected length minLength.
void ResetReply(const ReplyState& state, int32_t minLength);

// A wait whose time-out starts again on every frame that is not its reply (many devices' rule)
// would never end on a line that keeps sending such frames: the whole wait ends at the latest
// after this many of its time-outs.
constexpr int32_t kWaitBoundTimeouts = 4;

// What bounds the wait: a second timer, a millisecond stopwatch, or nothing. The result of a
// time-out is the caller's: 1001 for most drivers, another for listening drivers.
// A wait that restarts its time-out also carries the bound on the whole wait: once *boundArmed
// is set, the wait has expired boundMs after the tick *boundStart, restarts or not.
struct Deadline {
    SecondTimer* seconds = nullptr;
    TickStopwatch* millis = nullptr;
    int32_t limit = 0;
    int32_t timeoutResult = PROTOCOL_TIMEOUT;
    const uint32_t* boundStart = nullptr;
    const uint8_t* boundArmed = nullptr;
    uint32_t boundMs = 0;

    static Deadline Seconds(SecondTimer* timer, int32_t limitSeconds) {
        Deadline d;
        d.seconds = timer;
        d.limit = limitSeconds;
        return d;
    }
    static Deadline Millis(TickStopwatch* watch, int32_t limitMs) {
        Deadline d;
        d.millis = watch;
        d.limit = limitMs;
        return d;
    }
    static Deadline Never() { return Deadline{}; }
    Deadline& Answering(int32_t result) {
        timeoutResult = result;
        return *this;
    }
    Deadline& BoundedBy(const uint32_t* startTick, const uint8_t* armed, uint32_t wholeWaitMs) {
        boundStart = startTick;
        boundArmed = armed;
        boundMs = wholeWaitMs;
        return *this;
    }
    bool Expired() const;
};

// The bound of a wait of the given time-out: kWaitBoundTimeouts of them, in milliseconds.
uint32_t WholeWaitBoundMs(int64_t timeoutMs);

// Where the bytes come from: a non-blocking read of at most n bytes (answers how many came, 0 or
// less for none), and the code view's received-line end.
struct ByteSource {
    int32_t (*read)(void* context, uint8_t* into, int32_t maxBytes) = nullptr;
    void (*lineEnd)(void* context) = nullptr;
    void* context = nullptr;
};

// The non-blocking form: takes what has arrived and answers kFrameComplete, 2 (nothing more yet),
// the deadline's time-out result, 2003 (the receive limit reached without a complete frame) or a
// result the hook answered.
int32_t CollectFrame(const ByteSource& source, const FrameRule& rule, const ReplyState& state,
                     const Deadline& deadline);

// When a blocking wait tests its deadline: on every pass (a reply still arriving after the limit
// is cut off), or only after a poll that found nothing (bytes already there are always taken).
enum class DeadlineCheck : uint8_t { EveryPass, WhenIdle };

// The blocking form (writes, handshakes): collects within the call, sleeping pollMs between polls
// that found nothing (never a busy spin). The same results but 2.
int32_t AwaitFrame(const ByteSource& source, const FrameRule& rule, const ReplyState& state,
                   const Deadline& deadline, uint32_t pollMs = 1,
                   DeadlineCheck check = DeadlineCheck::EveryPass);

// The shared DropBadStartByte forms, for drivers with loops of their own: when exactly one byte
// is held and it is not accepted, the count goes back to 0. Answers 0 when the byte was
// dropped, else 1.
int32_t DropBadStartByte(const uint8_t* area, int32_t& count, const StartFilter& accepted);
inline int32_t DropBadStartByte(const uint8_t* area, int32_t& count, uint8_t start) {
    return DropBadStartByte(area, count, StartFilter::Byte(start));
}

}  // namespace drv
