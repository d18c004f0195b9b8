/*
 * Builds DLE STX frames for sending and reduces received ones to the device's own bytes. For a
 * reply the driver calls Start with the expected length and hands Rule to the collector, which
 * then calls TakeByte for each byte. TakeByte moves the byte into the DleReply and alone decides
 * when the reply is complete, so the collector's four-byte area never has to hold a frame.
 */
#include "drivers/plc-b/common/dle_stx_frames.h"

namespace plcb {

namespace {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;

// Takes the byte the collector has just received into the reply, then empties the collector's
// area (the byte is ours now).
drv::ByteVerdict TakeByte(const uint8_t* area, int32_t count, void* context) {
    auto* r = static_cast<DleReply*>(context);
    const uint8_t b = area[count - 1];
    const drv::ByteVerdict taken = drv::ByteVerdict::DropLeading(count);
    // Tested before the store below, which would otherwise write past the end of `bytes`.
    if (r->count >= LOCAL_PORT_REPLY_BUFFER) return drv::ByteVerdict::Result(PROTOCOL_SIZE_TOO_BIG);
    if (r->count >= r->rules.firstReduced) {
        if (b == drv::kDle) {
            // The first DLE of a pair is kept and the second dropped, so 10 10 05 is stored as 10
            // 05. Toggling keeps runs right: a third DLE in a row counts as the start of a new
            // pair and is kept.
            r->dlePending = !r->dlePending;
            if (!r->dlePending) return taken;  // the second DLE of a doubled pair
        } else {
            r->dlePending = false;
        }
    }
    r->bytes[r->count++] = b;
    if (r->rules.resyncStart) {
        if (r->count == 1 && b != drv::kDle) {
            r->count = 0;
        } else if (r->count == 2 && b != kStx) {
            // DLE DLE STX: the second DLE may start the frame; anything else starts nothing.
            r->count = b == drv::kDle ? 1 : 0;
        }
    }
    // Comes before the length test because an error reply may be shorter than the expected one,
    // and waiting for the rest would end in a time-out.
    if (r->rules.endOnErrorCode && r->count >= 4 && (r->bytes[3] & 0x80) != 0) {
        return drv::ByteVerdict::CompleteNow();
    }
    // Has to precede the size test, so that a reply which exactly fills the area still counts as
    // complete.
    if (r->count >= r->expected) return drv::ByteVerdict::CompleteNow();
    if (r->count >= LOCAL_PORT_REPLY_BUFFER) return drv::ByteVerdict::Result(PROTOCOL_SIZE_TOO_BIG);
    return taken;
}

}  // namespace

int32_t BuildDleStxFrame(uint8_t* frame, int32_t room, const uint8_t* payload, int32_t count, uint8_t* sum) {
    if (room < 2) return -1;
    int32_t n = 0;
    frame[n++] = drv::kDle;
    frame[n++] = kStx;
    uint32_t total = 0;
    for (int32_t i = 0; i < count; ++i) {
        n = drv::PutFrameByteDle(frame, room, n, payload[i]);
        if (n < 0) return -1;
        // Added once even when the byte went out twice. Payload 10 05 gives 15h and the sum EBh,
        // so the frame is 10 02 10 10 05 10 03 EB.
        total += payload[i];
    }
    if (n + 3 > room) return -1;
    frame[n++] = drv::kDle;
    frame[n++] = kEtx;
    const uint8_t s = static_cast<uint8_t>(0x100 - (total & 0xFF));
    frame[n++] = s;
    if (sum) *sum = s;
    return n;
}

// The rules are left as they were set. Old bytes stay in the area, but `count` at zero puts them
// out of use.
void DleReply::Start(int32_t expectedLength) {
    count = 0;
    expected = expectedLength;
    dlePending = false;
    drv::ResetReply(raw.State(), 0x7FFFFFFF);
}

drv::FrameRule DleReply::Rule() {
    drv::FrameRule rule;
    rule.end = drv::EndRule::Fixed();
    rule.capacity = decltype(raw)::kCapacity;
    // The hook keeps a pointer to this reply, which must stay in place for as long as the rule is
    // used.
    rule.onByte = drv::ByteHook{&TakeByte, this};
    rule.lineEnd = rules.lineEnd;
    return rule;
}

}  // namespace plcb
