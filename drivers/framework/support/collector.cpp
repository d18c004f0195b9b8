#include "drivers/framework/support/collector.h"

#include "common/timers.h"
#include "platform/clock.h"

namespace drv {

bool StartFilter::Accepts(uint8_t b) const {
    if (count <= 0) return true;
    for (int i = 0; i < count && i < 4; ++i) {
        if (bytes[i] == b) return true;
    }
    return false;
}

void ResetReply(const ReplyState& state, int32_t minLength) {
    *state.count = 0;
    *state.expected = minLength;
}

bool Deadline::Expired() const {
    if (boundStart && boundArmed && *boundArmed && plat::TickCount() - *boundStart >= boundMs) return true;
    if (seconds) return seconds->IsExpired(limit) != 0;
    if (millis) return millis->IsExpired(limit < 0 ? 0u : static_cast<uint32_t>(limit));
    return false;
}

uint32_t WholeWaitBoundMs(int64_t timeoutMs) {
    if (timeoutMs <= 0) return 0;
    const int64_t bound = timeoutMs * kWaitBoundTimeouts;
    return bound > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<uint32_t>(bound);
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

// The end test, made once count has reached the expected length. It looks only at the bytes
// held: the candidate end is always the byte checkBytes before the last, so the first end code
// at or after the expected length completes the frame when its check bytes are in.
bool EndReached(const EndRule& end, const uint8_t* a, int32_t count, int32_t expected) {
    switch (end.kind) {
        case EndKind::FixedLength: return true;
        case EndKind::Terminator: return count >= 1 && a[count - 1] == end.endCode;
        case EndKind::CrLf: return count >= 2 && a[count - 2] == '\r' && a[count - 1] == '\n';
        case EndKind::StartAndEnd: return count >= 2 && a[0] == end.startCode && a[count - 1] == end.endCode;
        case EndKind::TerminatorPlusCheck: {
            const int32_t at = count - 1 - (end.checkBytes > 0 ? end.checkBytes : 0);
            return at >= 0 && at >= expected - 1 && a[at] == end.endCode;
        }
        case EndKind::DleEtx: {
            const int32_t at = count - 1 - (end.checkBytes > 0 ? end.checkBytes : 0);
            if (at < 1 || at < expected - 1 || a[at] != end.endCode) return false;
            // The ETX ends the frame when an odd run of DLEs stands before it: an even run is
            // doubled data DLEs followed by a plain ETX data byte.
            int32_t run = 0;
            for (int32_t i = at - 1; i >= 0 && a[i] == 0x10; --i) ++run;
            return (run & 1) != 0;
        }
        case EndKind::WholeOnArrival: return end.whole && end.whole(a, count, end.context);
        case EndKind::HeaderLength: {
            if (count < end.headerSize) return false;
            int32_t total = -1;
            if (end.lengthOf) {
                total = end.lengthOf(a, count, end.context);
            } else if (end.fieldOffset >= 0 && end.fieldOffset + end.fieldWidth <= count) {
                total = HeaderFieldLength(end, a);
            }
            return total >= 0 && count >= total;
        }
    }
    return false;
}

// The shared loop. wait: null for the non-blocking form (answer 2 on an empty poll), else the
// sleep between polls of the blocking form.
int32_t Collect(const ByteSource& source, const FrameRule& rule, const ReplyState& st, const Deadline& deadline,
                const uint32_t* wait, DeadlineCheck check) {
    const int32_t capacity = rule.capacity;
    const bool idleOnly = wait && check == DeadlineCheck::WhenIdle;
    const bool byArrival = rule.end.kind == EndKind::WholeOnArrival;
    auto ended = [&](int32_t result) {
        if (rule.lineEnd && source.lineEnd) source.lineEnd(source.context);
        return result;
    };
    for (;;) {
        if (*st.count < 0) *st.count = 0;
        bool expired = false;
        bool full = false;
        if (rule.limitBeforeTimeout) {
            full = *st.count >= capacity;
            if (!full && !idleOnly) expired = deadline.Expired();
        } else {
            if (!idleOnly) expired = deadline.Expired();
            if (!expired) full = *st.count >= capacity;
        }
        if (expired) return deadline.timeoutResult;
        if (full) return PROTOCOL_SIZE_TOO_BIG;

        int32_t want = 1;
        if (byArrival) {
            want = capacity - *st.count;
            if (rule.end.takeAtOnce > 0 && want > rule.end.takeAtOnce) want = rule.end.takeAtOnce;
        }
        int32_t got = source.read(source.context, st.area + *st.count, want);
        if (got <= 0) {
            if (!wait) return PROTOCOL_PENDING;
            if (idleOnly && deadline.Expired()) return deadline.timeoutResult;
            plat::SleepMs(*wait);
            continue;
        }
        if (byArrival) {
            *st.count += got < want ? got : want;
            if (*st.count >= *st.expected && EndReached(rule.end, st.area, *st.count, *st.expected)) {
                return ended(kFrameComplete);
            }
            continue;
        }
        *st.count += 1;
        if (DropBadStartByte(st.area, *st.count, rule.start) == 0) continue;
        if (rule.onByte) {
            ByteVerdict v = rule.onByte.fn(st.area, *st.count, rule.onByte.context);
            switch (v.kind) {
                case ByteVerdict::Continue: break;
                case ByteVerdict::Complete: return ended(kFrameComplete);
                case ByteVerdict::Answer: return ended(v.value);
                case ByteVerdict::Drop: {
                    const int32_t n = v.value <= 0 || v.value >= *st.count ? *st.count : v.value;
                    for (int32_t i = n; i < *st.count; ++i) st.area[i - n] = st.area[i];
                    *st.count -= n;
                    continue;
                }
            }
        }
        if (*st.count < *st.expected) continue;
        if (EndReached(rule.end, st.area, *st.count, *st.expected)) return ended(kFrameComplete);
    }
}

}  // namespace

int32_t CollectFrame(const ByteSource& source, const FrameRule& rule, const ReplyState& state,
                     const Deadline& deadline) {
    return Collect(source, rule, state, deadline, nullptr, DeadlineCheck::EveryPass);
}

int32_t AwaitFrame(const ByteSource& source, const FrameRule& rule, const ReplyState& state,
                   const Deadline& deadline, uint32_t pollMs, DeadlineCheck check) {
    if (pollMs == 0) pollMs = 1;
    return Collect(source, rule, state, deadline, &pollMs, check);
}

}  // namespace drv
