#pragma once
// The read state machine every driver runs, written once.
//
// A read is non-blocking: the first call sends the request, sets LOCAL_PORT_STRUCT.readPending
// and answers 2; each following call collects what has arrived, one byte per device call, and
// answers 2 while the frame is incomplete, 1001 when the response timer has run the read
// time-out, 2003 when the receive area is full without a complete frame, or kFrameComplete,
// after which the driver checks and stores the frame and answers its own result. The host clears
// readPending after every result other than 2.
//
// A frame rule says what a frame looks like: which first bytes are accepted (a lone first byte
// outside the set is dropped, the DropBadStartByte forms), how its end is recognised, and how
// much the receive area holds. Where the reply in progress is kept between calls is the port's
// choice (ReplyState): usually the work area of the port record (PortReply), or the driver's
// own block when its replies are longer.
#include <cstdint>

#include "drivers/framework/abi/port_records.h"

struct SecondTimer;

namespace drv {

constexpr int32_t kFrameComplete = 0;

// Accepted first bytes: up to four; count 0 accepts any first byte.
struct StartFilter {
    uint8_t bytes[4] = {0, 0, 0, 0};
    int count = 0;

    static StartFilter Any() { return StartFilter{}; }
    static StartFilter Byte(uint8_t b) { return StartFilter{{b, 0, 0, 0}, 1}; }
    static StartFilter Bytes(uint8_t a, uint8_t b) { return StartFilter{{a, b, 0, 0}, 2}; }
    bool Accepts(uint8_t b) const;
};

enum class EndKind {
    FixedLength,          // complete when the count reaches the expected length
    Terminator,           // the last byte is the end code
    CrLf,                 // the last two bytes are CR LF
    TerminatorPlusCheck,  // the end code, then checkBytes more bytes
    HeaderLength,         // the expected length comes from a field of the header
    StartAndEnd,          // the first byte is the start code and the last the end code
};

struct EndRule {
    EndKind kind = EndKind::FixedLength;
    uint8_t endCode = 0;
    uint8_t startCode = 0;  // StartAndEnd
    int checkBytes = 0;     // TerminatorPlusCheck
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
    void* context = nullptr;

    static EndRule Fixed() { return EndRule{}; }
    static EndRule Terminator(uint8_t code) {
        EndRule r;
        r.kind = EndKind::Terminator;
        r.endCode = code;
        return r;
    }
    static EndRule CrLf() {
        EndRule r;
        r.kind = EndKind::CrLf;
        return r;
    }
    static EndRule TerminatorPlusCheck(uint8_t code, int checkBytes) {
        EndRule r;
        r.kind = EndKind::TerminatorPlusCheck;
        r.endCode = code;
        r.checkBytes = checkBytes;
        return r;
    }
    static EndRule LengthField(int headerSize, int fieldOffset, int fieldWidth, bool bigEndian,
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
    static EndRule StartAndEnd(uint8_t start, uint8_t end) {
        EndRule r;
        r.kind = EndKind::StartAndEnd;
        r.startCode = start;
        r.endCode = end;
        return r;
    }
};

struct FrameRule {
    StartFilter start;
    EndRule end;
    int32_t capacity = LOCAL_PORT_REPLY_BUFFER;  // the receive limit
    bool limitBeforeTimeout = false;             // some drivers test the limit first
};

// Where a port keeps the reply in progress between calls. TerminatorPlusCheck needs the endSeen
// flag (without it the check bytes are never waited for correctly); HeaderLength uses it to read
// the header once; the other rules need none and it may be null.
struct ReplyState {
    uint8_t* area;
    int32_t* count;
    int32_t* expected;
    uint8_t* endSeen;
};

// The port record's own work area: replyBuffer (1024 bytes), receivedCount, replyLength.
ReplyState PortReply(LOCAL_PORT_STRUCT* port, uint8_t* endSeen = nullptr);

// Forgets the reply in progress: count 0, expected length minLength, flag cleared.
void ResetReply(const ReplyState& state, int32_t minLength);

// Sends a frame: optionally empties the device's input first, writes the frame and ends the
// code view's send line. Answers the device's result (nonzero when sent).
int32_t SendFrame(LOCAL_PORT_STRUCT* port, const void* frame, int32_t length,
                  bool clearInputFirst = false);

// The SendRequest phase of a read: SendFrame, reset the reply to minLength, restart the
// response timer, set readPending. Answers 2.
int32_t StartRead(LOCAL_PORT_STRUCT* port, const void* frame, int32_t length,
                  const ReplyState& state, int32_t minLength, bool clearInputFirst = false);

// The ListenPhase's first call for devices that send on their own: reset the reply, restart the
// response timer, set readPending, send nothing. Answers 2.
int32_t StartListening(LOCAL_PORT_STRUCT* port, const ReplyState& state, int32_t minLength);

// One AwaitReply call (see above) against the port's response timer and read time-out.
int32_t CollectReply(LOCAL_PORT_STRUCT* port, const FrameRule& rule, const ReplyState& state);
// The same against any timer and limit in seconds (a null timer never expires).
int32_t CollectReply(LOCAL_PORT_STRUCT* port, const FrameRule& rule, const ReplyState& state,
                     SecondTimer* timer, int32_t timeoutSec);

// The blocking wait of a write: collects within this call against a timer of its own started
// now, sleeping pollMs between polls that found nothing (never a busy spin). Answers
// kFrameComplete, 1001 or 2003.
int32_t AwaitReplyBlocking(LOCAL_PORT_STRUCT* port, const FrameRule& rule, const ReplyState& state,
                           int32_t timeoutSec, uint32_t pollMs = 1);

// The shared DropBadStartByte forms, for drivers with loops of their own: when exactly one byte
// is held and it is not accepted, the count goes back to 0. Answers 0 when the byte was
// dropped, else 1.
int32_t DropBadStartByte(const uint8_t* area, int32_t& count, const StartFilter& accepted);
inline int32_t DropBadStartByte(const uint8_t* area, int32_t& count, uint8_t start) {
    return DropBadStartByte(area, count, StartFilter::Byte(start));
}

}  // namespace drv
