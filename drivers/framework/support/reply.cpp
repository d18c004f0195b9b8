#include "drivers/framework/support/reply.h"

#include "common/timers.h"
#include "drivers/framework/core/host_table.h"
#include "platform/clock.h"

namespace drv {

bool StartFilter::Accepts(uint8_t b) const {
    if (count <= 0) return true;
    for (int i = 0; i < count && i < 4; ++i) {
        if (bytes[i] == b) return true;
    }
    return false;
}

ReplyState PortReply(LOCAL_PORT_STRUCT* port, uint8_t* endSeen) {
    return ReplyState{reinterpret_cast<uint8_t*>(port->replyBuffer), &port->receivedCount,
                      &port->replyLength, endSeen};
}

void ResetReply(const ReplyState& state, int32_t minLength) {
    *state.count = 0;
    *state.expected = minLength;
    if (state.endSeen) *state.endSeen = 0;
}

int32_t SendFrame(LOCAL_PORT_STRUCT* port, const void* frame, int32_t length, bool clearInputFirst) {
    if (clearInputFirst) CallPlcDeviceClear(&port->device);
    int32_t sent = CallPlcDeviceWriteContinue(&port->device, frame, length);
    CallDisplaySendCodeNextLine(port->portNumber);
    return sent;
}

int32_t StartRead(LOCAL_PORT_STRUCT* port, const void* frame, int32_t length,
                  const ReplyState& state, int32_t minLength, bool clearInputFirst) {
    SendFrame(port, frame, length, clearInputFirst);
    return StartListening(port, state, minLength);
}

int32_t StartListening(LOCAL_PORT_STRUCT* port, const ReplyState& state, int32_t minLength) {
    ResetReply(state, minLength);
    if (port->responseTimer) port->responseTimer->Reset();
    port->readPending = 1;
    return PROTOCOL_PENDING;
}

int32_t DropBadStartByte(const uint8_t* area, int32_t& count, const StartFilter& accepted) {
    if (count == 1 && !accepted.Accepts(area[0])) {
        count = 0;
        return 0;
    }
    return 1;
}

namespace {

int32_t HeaderFieldLength(const EndRule& end, const uint8_t* area) {
    const uint8_t* f = area + end.fieldOffset;
    uint32_t v = 0;
    switch (end.fieldWidth) {
        case 1: v = f[0]; break;
        case 2: v = end.fieldBigEndian ? (uint32_t{f[0]} << 8 | f[1]) : (uint32_t{f[1]} << 8 | f[0]); break;
        case 4:
            v = end.fieldBigEndian
                    ? (uint32_t{f[0]} << 24 | uint32_t{f[1]} << 16 | uint32_t{f[2]} << 8 | f[3])
                    : (uint32_t{f[3]} << 24 | uint32_t{f[2]} << 16 | uint32_t{f[1]} << 8 | f[0]);
            break;
        default: return -1;
    }
    // A length past any receive area ends in 2003 at the limit; keep the sum in range.
    int64_t total = int64_t{v} + end.lengthAdd;
    if (total < 0) return 0;
    if (total > INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(total);
}

// The end test, made once count has reached the expected length. May raise the expected
// length (terminator plus check bytes, header length) and answer "not yet".
bool EndReached(const EndRule& end, const ReplyState& st) {
    const int32_t count = *st.count;
    const uint8_t* a = st.area;
    switch (end.kind) {
        case EndKind::FixedLength: return true;
        case EndKind::Terminator: return count >= 1 && a[count - 1] == end.endCode;
        case EndKind::CrLf: return count >= 2 && a[count - 2] == '\r' && a[count - 1] == '\n';
        case EndKind::StartAndEnd:
            return count >= 2 && a[0] == end.startCode && a[count - 1] == end.endCode;
        case EndKind::TerminatorPlusCheck: {
            uint8_t seen = st.endSeen ? *st.endSeen : 0;
            if (seen) return true;  // count has reached terminator + check bytes
            if (count < 1 || a[count - 1] != end.endCode) return false;
            if (st.endSeen) *st.endSeen = 1;
            *st.expected = count + end.checkBytes;
            return end.checkBytes <= 0;
        }
        case EndKind::HeaderLength: {
            uint8_t seen = st.endSeen ? *st.endSeen : 0;
            if (!seen) {
                if (count < end.headerSize) return false;
                int32_t total = end.lengthOf ? end.lengthOf(a, count, end.context)
                                             : (end.fieldOffset + end.fieldWidth <= count
                                                    ? HeaderFieldLength(end, a)
                                                    : -1);
                if (total < 0) return false;
                *st.expected = total;
                if (st.endSeen) *st.endSeen = 1;
            }
            return count >= *st.expected;
        }
    }
    return false;
}

// The shared loop. wait: null for the non-blocking form (answer 2 on an empty poll), else the
// sleep between polls of the blocking form.
int32_t Collect(LOCAL_PORT_STRUCT* port, const FrameRule& rule, const ReplyState& st,
                SecondTimer* timer, int32_t timeoutSec, const uint32_t* wait) {
    const int32_t capacity = rule.capacity;
    for (;;) {
        bool expired = false;
        bool full = false;
        if (rule.limitBeforeTimeout) {
            full = *st.count >= capacity;
            if (!full) expired = timer && timer->IsExpired(timeoutSec);
        } else {
            expired = timer && timer->IsExpired(timeoutSec);
            if (!expired) full = *st.count >= capacity;
        }
        if (expired) return PROTOCOL_TIMEOUT;
        if (full) return PROTOCOL_SIZE_TOO_BIG;

        int32_t got = CallPlcDeviceReadContinue(&port->device, st.area + *st.count, 1);
        if (got <= 0) {
            if (!wait) return PROTOCOL_PENDING;
            plat::SleepMs(*wait);
            continue;
        }
        *st.count += got;
        DropBadStartByte(st.area, *st.count, rule.start);
        if (*st.count < *st.expected) continue;
        if (EndReached(rule.end, st)) return kFrameComplete;
    }
}

}  // namespace

int32_t CollectReply(LOCAL_PORT_STRUCT* port, const FrameRule& rule, const ReplyState& state) {
    return CollectReply(port, rule, state, port->responseTimer, port->readTimeoutSec);
}

int32_t CollectReply(LOCAL_PORT_STRUCT* port, const FrameRule& rule, const ReplyState& state,
                     SecondTimer* timer, int32_t timeoutSec) {
    return Collect(port, rule, state, timer, timeoutSec, nullptr);
}

int32_t AwaitReplyBlocking(LOCAL_PORT_STRUCT* port, const FrameRule& rule, const ReplyState& state,
                           int32_t timeoutSec, uint32_t pollMs) {
    SecondTimer timer;
    timer.Reset();
    if (pollMs == 0) pollMs = 1;
    return Collect(port, rule, state, &timer, timeoutSec, &pollMs);
}

}  // namespace drv
