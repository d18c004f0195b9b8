#pragma once
// Frames of the controllers that speak DLE STX payload DLE ETX sum (MAXCOM, Fatech FaT): every
// payload byte 10h (DLE) goes twice on the wire, and the sum is the two's complement of the
// payload bytes with each doubled DLE counted once.
//
// Replies are taken through the collector one byte at a time and their doubled DLEs made single
// as they arrive, so the frame's fields and its expected length are counted in the device's own
// bytes, however many DLEs a value holds.
#include <cstdint>

#include "drivers/framework/driver.h"

namespace plcb {

// ---- Requests ----------------------------------------------------------------------------------

// Writes DLE STX, the payload with its DLEs doubled, DLE ETX and the sum (not doubled) into the
// port's transmit area. Answers the frame's length, or -1 when the transmit area cannot hold it.
// The sum is also given back when asked for.
int32_t BuildDleStxFrame(uint8_t* frame, int32_t room, const uint8_t* payload, int32_t count, uint8_t* sum);

// ---- Replies -----------------------------------------------------------------------------------

// How a reply is taken.
struct DleReplyRules {
    int32_t firstReduced = 0;   // bytes before this position are kept as they come (DLE STX)
    bool resyncStart = false;   // drop bytes until a DLE STX pair starts the reply
    bool endOnErrorCode = false; // complete once the fourth byte has bit 7 set (a PLC error code)
    bool lineEnd = true;         // a complete reply ends the code view's received line
};

// The reply in progress, its doubled DLEs made single. Kept in the driver's per-port state.
struct DleReply {
    uint8_t bytes[LOCAL_PORT_REPLY_BUFFER] = {};
    int32_t count = 0;     // bytes kept
    int32_t expected = 0;  // bytes that complete the reply
    bool dlePending = false;
    DleReplyRules rules;
    // The collector's own area: each byte is taken out of it at once.
    drv::ReplyBuffer<4> raw;

    // Forgets what was taken; the reply is complete at `expectedLength` bytes.
    void Start(int32_t expectedLength);
    // The collector's rule: every byte goes into `bytes`; 2003 when 1024 bytes are kept without
    // a complete reply.
    drv::FrameRule Rule();
    drv::ReplyState State() { return raw.State(); }
};

}  // namespace plcb
