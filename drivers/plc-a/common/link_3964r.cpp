#include "drivers/plc-a/common/link_3964r.h"

#include "common/timers.h"
#include "drivers/framework/support/codec.h"
#include "drivers/framework/support/reply.h"

namespace plca {

namespace r3964 {

uint8_t BlockCheck(const uint8_t* bytes, int32_t n) {
    uint8_t x = 0;
    for (int32_t i = 0; i < n; ++i) x ^= bytes[i];
    return x;
}

int32_t FrameTelegram(const uint8_t* body, int32_t n, bool blockCheck, uint8_t* out, int32_t room) {
    int at = 0;
    for (int32_t i = 0; i < n && at >= 0; ++i) at = drv::PutFrameByteDle(out, room, at, body[i]);
    const int32_t tail = blockCheck ? 3 : 2;
    if (at < 0 || at + tail > room) return -1;
    out[at++] = kDle;
    out[at++] = kEtx;
    if (blockCheck) {
        out[at] = BlockCheck(out, at);
        ++at;
    }
    return at;
}

int32_t UndoubleInPlace(uint8_t* bytes, int32_t n) {
    int32_t kept = 0;
    bool dleKept = false;
    for (int32_t i = 0; i < n; ++i) {
        if (bytes[i] == kDle && dleKept) {
            dleKept = false;
            continue;
        }
        dleKept = bytes[i] == kDle;
        bytes[kept++] = bytes[i];
    }
    return kept;
}

}  // namespace r3964

using namespace r3964;

void Link3964R::Send(LOCAL_PORT_STRUCT* port, const uint8_t* bytes, int32_t n, int32_t expect,
                     bool clearInputFirst) {
    drv::SendFrame(port, bytes, n, clearInputFirst);
    drv::ResetReply(drv::PortReply(port), expect);
    if (port->responseTimer) port->responseTimer->Reset();
}

void Link3964R::Open(LOCAL_PORT_STRUCT* port, bool clearInputFirst) {
    const uint8_t stx = kStx;
    phase_ = Phase::AwaitDle;
    length_ = 0;
    Send(port, &stx, 1, 1, clearInputFirst);
}

void Link3964R::Acknowledge(LOCAL_PORT_STRUCT* port, bool openNext) {
    const uint8_t dleStx[2] = {kDle, kStx};
    if (openNext) {
        phase_ = Phase::AwaitDle;
        length_ = 0;
        Send(port, dleStx, 2, 1, false);
    } else {
        Send(port, dleStx, 1, 1, false);
    }
}

int32_t Link3964R::Step(LOCAL_PORT_STRUCT* port, const uint8_t* body, int32_t n) {
    return Run(port, body, n, drv::PortReadDeadline(port), false);
}

int32_t Link3964R::Await(LOCAL_PORT_STRUCT* port, const uint8_t* body, int32_t n, const drv::Deadline& deadline) {
    return Run(port, body, n, deadline, true);
}

int32_t Link3964R::Run(LOCAL_PORT_STRUCT* port, const uint8_t* body, int32_t n, const drv::Deadline& deadline,
                       bool blocking) {
    const drv::ReplyState state = drv::PortReply(port);
    for (;;) {
        drv::FrameRule rule;
        rule.capacity = LOCAL_PORT_REPLY_BUFFER;
        if (phase_ == Phase::AwaitTelegram) rule.end = drv::EndRule::DleEtx(blockCheck_ ? 1 : 0);
        const drv::ByteSource source = drv::PortBytes(port);
        int32_t r = blocking ? drv::AwaitFrame(source, rule, state, deadline)
                             : drv::CollectFrame(source, rule, state, deadline);
        if (r != drv::kFrameComplete) return r;

        uint8_t* a = state.area;
        const int32_t count = *state.count;
        switch (phase_) {
            case Phase::AwaitDle: {
                if (a[0] != kDle) return PROTOCOL_CODE_BAD;
                const int32_t framed = FrameTelegram(body, n, blockCheck_, port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
                if (framed < 0) return PROTOCOL_SIZE_TOO_BIG;
                phase_ = Phase::AwaitDleStx;
                Send(port, port->requestFrame, framed, 2, false);
                break;
            }
            case Phase::AwaitDleStx: {
                if (count < 2 || a[0] != kDle || a[1] != kStx) return PROTOCOL_CODE_BAD;
                const uint8_t dle = kDle;
                phase_ = Phase::AwaitTelegram;
                Send(port, &dle, 1, 3, false);
                break;
            }
            case Phase::AwaitTelegram: {
                // The check covers the bytes as they came over the line, so it is taken before
                // the doubled DLEs are undone.
                const int32_t checked = blockCheck_ ? count - 1 : count;
                received_ = blockCheck_ ? a[count - 1] : 0;
                computed_ = BlockCheck(a, checked);
                length_ = UndoubleInPlace(a, count);
                *state.count = length_;
                return drv::kFrameComplete;
            }
        }
    }
}

}  // namespace plca
