#include "drivers/framework/support/reply.h"

#include "common/timers.h"
#include "platform/clock.h"
#include "drivers/framework/core/error_text.h"
#include "drivers/framework/abi/plugin_interface.h"
#include "drivers/framework/core/host_table.h"

namespace drv {

namespace {

int32_t ReadPortDevice(void* context, uint8_t* into, int32_t maxBytes) {
    auto* port = static_cast<LOCAL_PORT_STRUCT*>(context);
    return CallPlcDeviceReadContinue(&port->device, into, maxBytes);
}

void EndReceivedLine(void* context) {
    CallDisplayRecvCodeNextLine(static_cast<LOCAL_PORT_STRUCT*>(context)->portNumber);
}

int32_t ReadWithinBudget(void* context, uint8_t* into, int32_t maxBytes) {
    auto* budget = static_cast<ByteBudget*>(context);
    if (budget->left <= 0) return 0;
    const int32_t got = ReadPortDevice(budget->port, into, maxBytes < budget->left ? maxBytes : budget->left);
    if (got > 0) budget->left -= got;
    return got;
}

void EndBudgetLine(void* context) { EndReceivedLine(static_cast<ByteBudget*>(context)->port); }

}  // namespace

ReplyState PortReply(LOCAL_PORT_STRUCT* port) {
    return ReplyState{reinterpret_cast<uint8_t*>(port->replyBuffer), &port->receivedCount, &port->replyLength};
}

ByteSource PortBytes(LOCAL_PORT_STRUCT* port) {
    ByteSource source;
    source.read = ReadPortDevice;
    source.lineEnd = EndReceivedLine;
    source.context = port;
    return source;
}

ByteSource PortBytesWithin(ByteBudget* budget) {
    ByteSource source;
    source.read = ReadWithinBudget;
    source.lineEnd = EndBudgetLine;
    source.context = budget;
    return source;
}

Deadline PortReadDeadline(LOCAL_PORT_STRUCT* port) {
    return Deadline::Seconds(port->responseTimer, port->readTimeoutSec)
        .BoundedBy(&port->readWaitStartTick, &port->readWaitRestarted,
                   WholeWaitBoundMs(int64_t{port->readTimeoutSec} * 1000));
}

void BeginReadWait(LOCAL_PORT_STRUCT* port) {
    port->readWaitStartTick = plat::TickCount();
    port->readWaitRestarted = 0;
}

void RestartReadWait(LOCAL_PORT_STRUCT* port) {
    port->readWaitRestarted = 1;
    if (port->responseTimer) port->responseTimer->Reset();
}

bool ReadWaitExpired(LOCAL_PORT_STRUCT* port) { return PortReadDeadline(port).Expired(); }

int32_t SendFrame(LOCAL_PORT_STRUCT* port, const void* frame, int32_t length, bool clearInputFirst) {
    if (clearInputFirst) CallPlcDeviceClear(&port->device);
    int32_t sent = CallPlcDeviceWriteContinue(&port->device, frame, length);
    CallDisplaySendCodeNextLine(port->portNumber);
    return sent;
}

void HideInCodeView(LOCAL_PORT_STRUCT* port, int32_t offset, int32_t length) {
    if (!port || offset < 0 || length <= 0) return;
    if (offset > 0xFFF) return;  // beyond what the request can name: nothing of the frame is hidden
    if (length > 0xFFF) length = 0xFFF;
    const uint32_t mode = VL_CODE_MODE_HIDE | static_cast<uint32_t>(offset) << 12 | static_cast<uint32_t>(length);
    CallCodeMode(port->portNumber, static_cast<int32_t>(mode));
}

int32_t StartRead(LOCAL_PORT_STRUCT* port, const void* frame, int32_t length, const ReplyState& state,
                  int32_t minLength, bool clearInputFirst) {
    SendFrame(port, frame, length, clearInputFirst);
    return StartListening(port, state, minLength);
}

int32_t StartListening(LOCAL_PORT_STRUCT* port, const ReplyState& state, int32_t minLength) {
    ResetReply(state, minLength);
    BeginReadWait(port);
    if (port->responseTimer) port->responseTimer->Reset();
    port->readPending = 1;
    return PROTOCOL_PENDING;
}

int32_t CollectReply(LOCAL_PORT_STRUCT* port, const FrameRule& rule, const ReplyState& state) {
    return CollectFrame(PortBytes(port), rule, state, PortReadDeadline(port));
}

int32_t CollectReply(LOCAL_PORT_STRUCT* port, const FrameRule& rule, const ReplyState& state,
                     const Deadline& deadline) {
    return CollectFrame(PortBytes(port), rule, state, deadline);
}

int32_t AwaitReply(LOCAL_PORT_STRUCT* port, const FrameRule& rule, const ReplyState& state,
                   const ExchangeOptions& options) {
    return AwaitReplyTaking(port, rule, state, options, AfterDroppedFrame::KeepDeadline, nullptr, nullptr);
}

int32_t AwaitReplyTaking(LOCAL_PORT_STRUCT* port, const FrameRule& rule, const ReplyState& state,
                         const ExchangeOptions& options, AfterDroppedFrame after, FrameTake take, void* context) {
    ResetReply(state, options.minLength);
    SecondTimer seconds;
    TickStopwatch millis;
    Deadline deadline;
    int64_t timeoutMs = 0;
    if (options.timeoutMs >= 0) {
        millis.Reset();
        deadline = Deadline::Millis(&millis, options.timeoutMs);
        timeoutMs = options.timeoutMs;
    } else {
        const int32_t sec = options.timeoutSec >= 0 ? options.timeoutSec : port->writeTimeoutSec;
        seconds.Reset();
        deadline = Deadline::Seconds(&seconds, sec);
        timeoutMs = int64_t{sec} * 1000;
    }
    const uint32_t started = plat::TickCount();
    uint8_t restarted = 0;
    deadline.Answering(options.timeoutResult).BoundedBy(&started, &restarted, WholeWaitBoundMs(timeoutMs));
    for (;;) {
        int32_t r = AwaitFrame(PortBytes(port), rule, state, deadline, options.pollMs, options.check);
        if (r == kFrameComplete && take) {
            r = take(context, static_cast<const uint8_t*>(state.area), *state.count);
            if (r == kDropFrame) {
                ResetReply(state, options.minLength);
                if (after == AfterDroppedFrame::RestartTimer) {
                    restarted = 1;
                    seconds.Reset();
                    millis.Reset();
                }
                continue;
            }
            return r;
        }
        if (r == options.timeoutResult && r != kFrameComplete && options.timeoutText) {
            SetProtocolErrorMessage(port, options.timeoutText);
        }
        return r;
    }
}

int32_t Exchange(LOCAL_PORT_STRUCT* port, const void* frame, int32_t length, const FrameRule& rule,
                 const ReplyState& state, const ExchangeOptions& options) {
    SendFrame(port, frame, length, options.clearInputFirst);
    return AwaitReply(port, rule, state, options);
}

int32_t AwaitReplyBlocking(LOCAL_PORT_STRUCT* port, const FrameRule& rule, const ReplyState& state,
                           int32_t timeoutSec, uint32_t pollMs) {
    SecondTimer timer;
    timer.Reset();
    return AwaitFrame(PortBytes(port), rule, state, Deadline::Seconds(&timer, timeoutSec), pollMs);
}

}  // namespace drv
