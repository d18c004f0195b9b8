#include "drivers/hvac/pdrv002_bacnet_ip/bacnet_apdu.h"

#include <atomic>
#include <cstdio>

#include "drivers/hvac/pdrv002_bacnet_ip/bacnet_tags.h"

namespace bacnet {
namespace {

constexpr int kConfirmedServices = 30;
constexpr int kUnconfirmedServices = 10;

// The layer's tables: set rarely, read by every port thread, so each entry is atomic.
struct Tables {
    std::atomic<ConfirmedHandler> confirmed[kConfirmedServices] = {};
    std::atomic<UnrecognizedServiceHandler> unrecognized{nullptr};
    std::atomic<UnconfirmedHandler> unconfirmed[kUnconfirmedServices] = {};
    std::atomic<AckHandler> ack[kConfirmedServices] = {};
    std::atomic<ErrorHandler> error[kConfirmedServices] = {};
    std::atomic<RejectHandler> reject{nullptr};
    std::atomic<AbortHandler> abort{nullptr};
    std::atomic<uint32_t> apduTimeout{3000};
    std::atomic<uint32_t> apduRetries{3};
    std::atomic<uint8_t> dccState{0};
    std::atomic<uint32_t> dccSecondsLeft{0};
};

Tables& Layer() {
    static Tables tables;
    return tables;
}

}  // namespace

bool IsSimpleAckService(uint8_t s) {
    switch (s) {
        case 0: case 1: case 2: case 5: case 8: case 9: case 11: case 15: case 16: case 17: case 19: case 20:
        case 22: case 25: case 27: case 28:
            return true;
        default:
            return false;
    }
}

namespace {
bool IsComplexAckService(uint8_t s) { return s >= 3 && s < kConfirmedServices && !IsSimpleAckService(s); }
}  // namespace

int DecodeConfirmedRequestHeader(const uint8_t* apdu, int length, ConfirmedRequestInfo* info, uint8_t* serviceChoice,
                                 const uint8_t** serviceData, int* serviceLength) {
    if (!apdu || length < 4) return -1;
    ConfirmedRequestInfo r;
    r.segmented = (apdu[0] & 0x08) ? 1 : 0;
    r.moreFollows = (apdu[0] & 0x04) ? 1 : 0;
    r.segmentedResponseAccepted = (apdu[0] & 0x02) ? 1 : 0;
    r.maxSegments = DecodeMaxSegments(apdu[1]);
    r.maxApdu = DecodeMaxApdu(apdu[1]);
    r.invokeId = apdu[2];
    int n = 3;
    if (r.segmented) {
        if (length < 6) return -1;
        r.sequenceNumber = apdu[3];
        r.proposedWindowSize = apdu[4];
        n = 5;
    }
    if (serviceChoice) *serviceChoice = apdu[n];
    ++n;
    if (info) *info = r;
    if (serviceData) *serviceData = apdu + n;
    if (serviceLength) *serviceLength = length - n;
    return n;
}

int DecodeComplexAckHeader(const uint8_t* apdu, int length, uint8_t* invokeId, const uint8_t** serviceData,
                           int* serviceLength, uint8_t expectedService) {
    if (!apdu || length < 3 || (apdu[0] & 0xF0) != kPduComplexAck || (apdu[0] & 0x08)) return -1;
    if (apdu[2] != expectedService) return -1;
    if (invokeId) *invokeId = apdu[1];
    if (serviceData) *serviceData = apdu + 3;
    if (serviceLength) *serviceLength = length - 3;
    return 3;
}

int EncodeSimpleAck(uint8_t* p, uint8_t invokeId, uint8_t serviceChoice) {
    if (!p) return 0;
    p[0] = kPduSimpleAck;
    p[1] = invokeId;
    p[2] = serviceChoice;
    return 3;
}

uint8_t DecodeApdu(void* callerData, const uint8_t* apdu, int length, uint8_t* reason, int* headerLength,
                   uint8_t* serviceChoice, ApduAckInfo* info) {
    int header = 3;
    uint8_t service = 0;
    ApduAckInfo scratch{};
    ApduAckInfo& out = info ? *info : scratch;
    auto finish = [&](uint8_t type) {
        if (headerLength) *headerLength = header;
        if (serviceChoice) *serviceChoice = service;
        return type;
    };
    if (!apdu || length < 1) return finish(0);
    Tables& t = Layer();
    const uint8_t type = apdu[0] & 0xF0;
    switch (type) {
        case kPduConfirmedRequest: {
            ConfirmedRequestInfo request;
            const uint8_t* data = nullptr;
            int dataLength = 0;
            header = DecodeConfirmedRequestHeader(apdu, length, &request, &service, &data, &dataLength);
            if (header < 0) {
                header = 3;
                return finish(0);
            }
            out = request;
            if (IsDccDisabled() && service != 17 && service != 20) return finish(type);
            ConfirmedHandler h = service < kConfirmedServices ? t.confirmed[service].load() : nullptr;
            if (!h) h = t.unrecognized.load();
            if (h) h(data, dataLength, callerData, request);
            return finish(type);
        }
        case kPduUnconfirmedRequest: {
            if (IsDccDisabled()) return finish(0);
            if (length < 2) return finish(0);
            service = apdu[1];
            header = 2;
            UnconfirmedHandler h = service < kUnconfirmedServices ? t.unconfirmed[service].load() : nullptr;
            if (h) h(apdu + 2, length - 2, callerData);
            return finish(type);
        }
        case kPduSimpleAck: {
            if (length < 3) return finish(0);
            out.invokeId = apdu[1];
            service = apdu[2];
            if (IsSimpleAckService(service)) {
                if (AckHandler h = t.ack[service].load()) h(nullptr, 0, callerData, out);
            }
            return finish(type);
        }
        case kPduComplexAck: {
            out.segmented = (apdu[0] & 0x08) ? 1 : 0;
            out.moreFollows = (apdu[0] & 0x04) ? 1 : 0;
            if (length < (out.segmented ? 5 : 3)) return finish(0);
            out.invokeId = apdu[1];
            if (out.segmented) {
                out.sequenceNumber = apdu[2];
                out.proposedWindowSize = apdu[3];
                header = 5;
            }
            service = apdu[header - 1];
            if (IsComplexAckService(service)) {
                if (AckHandler h = t.ack[service].load()) h(apdu + header, length - header, callerData, out);
            }
            return finish(type);
        }
        case kPduSegmentAck:
            header = 1;
            if (length >= 2) out.invokeId = apdu[1];
            return finish(type);
        case kPduError: {
            if (length < 3) return finish(0);
            out.invokeId = apdu[1];
            service = apdu[2];
            uint32_t errorClass = 0, errorCode = 0;
            const int c = DecodeApplicationEnumerated(apdu + 3, length - 3, &errorClass);
            const int e = c > 0 ? DecodeApplicationEnumerated(apdu + 3 + c, length - 3 - c, &errorCode) : -1;
            if (c > 0 && e > 0 && service < kConfirmedServices) {
                if (ErrorHandler h = t.error[service].load()) h(errorClass, errorCode, callerData, out.invokeId);
            }
            return finish(type);
        }
        case kPduReject:
        case kPduAbort: {
            if (length < 3) return finish(0);
            out.invokeId = apdu[1];
            if (reason) *reason = apdu[2];
            RejectHandler h = type == kPduReject ? t.reject.load() : t.abort.load();
            if (h) h(apdu[1], apdu[2], callerData);
            return finish(type);
        }
        default:
            return finish(0);
    }
}

uint8_t EncodeMaxSegmentsMaxApdu(int32_t maxSegments, int32_t maxApdu) {
    uint8_t segments = 0;
    if (maxSegments <= 1) segments = 0x00;
    else if (maxSegments <= 3) segments = 0x10;
    else if (maxSegments <= 7) segments = 0x20;
    else if (maxSegments <= 15) segments = 0x30;
    else if (maxSegments <= 31) segments = 0x40;
    else if (maxSegments <= 63) segments = 0x50;
    else if (maxSegments == 64) segments = 0x60;
    else segments = 0x70;
    uint8_t apdu = 0;
    if (maxApdu <= 50) apdu = 0;
    else if (maxApdu <= 128) apdu = 1;
    else if (maxApdu <= 206) apdu = 2;
    else if (maxApdu <= 480) apdu = 3;
    else if (maxApdu <= 1024) apdu = 4;
    else if (maxApdu <= 1476) apdu = 5;
    return static_cast<uint8_t>(segments | apdu);
}

int32_t DecodeMaxSegments(uint8_t octet) {
    static const int32_t kSegments[8] = {0, 2, 4, 8, 16, 32, 64, 65};
    return kSegments[(octet >> 4) & 0x07];
}

int32_t DecodeMaxApdu(uint8_t octet) {
    static const int32_t kApdu[6] = {50, 128, 206, 480, 1024, 1476};
    const int code = octet & 0x0F;
    return code < 6 ? kApdu[code] : 0;
}

uint8_t SetConfirmedHandler(uint8_t s, ConfirmedHandler h) {
    if (s < kConfirmedServices) Layer().confirmed[s] = h;
    return s;
}
UnrecognizedServiceHandler SetUnrecognizedServiceHandler(UnrecognizedServiceHandler h) {
    Layer().unrecognized = h;
    return h;
}
uint8_t SetUnconfirmedHandler(uint8_t s, UnconfirmedHandler h) {
    if (s < kUnconfirmedServices) Layer().unconfirmed[s] = h;
    return s;
}
uint8_t SetSimpleAckHandler(uint8_t s, AckHandler h) {
    if (IsSimpleAckService(s)) Layer().ack[s] = h;
    return s;
}
uint8_t SetComplexAckHandler(uint8_t s, AckHandler h) {
    if (IsComplexAckService(s)) Layer().ack[s] = h;
    return s;
}
uint8_t SetErrorHandler(uint8_t s, ErrorHandler h) {
    if (s < kConfirmedServices) Layer().error[s] = h;
    return s;
}
RejectHandler SetRejectHandler(RejectHandler h) {
    Layer().reject = h;
    return h;
}
AbortHandler SetAbortHandler(AbortHandler h) {
    Layer().abort = h;
    return h;
}

bool IsServiceSupported(uint32_t bit) {
    Tables& t = Layer();
    if (bit <= 25) return t.confirmed[bit].load() != nullptr;
    if (bit <= 34) return t.unconfirmed[bit - 26].load() != nullptr;
    switch (bit) {
        case 35: return t.confirmed[26].load() != nullptr;
        case 36: return t.unconfirmed[9].load() != nullptr;
        case 37: return t.confirmed[27].load() != nullptr;
        case 38: return t.confirmed[28].load() != nullptr;
        case 39: return t.confirmed[29].load() != nullptr;
        default: return false;
    }
}

uint32_t GetApduTimeout() { return Layer().apduTimeout; }
void SetApduTimeout(uint32_t ms) { Layer().apduTimeout = ms; }
uint32_t GetApduRetries() { return Layer().apduRetries; }
void SetApduRetries(uint32_t retries) { Layer().apduRetries = retries; }

uint8_t GetDccState() { return Layer().dccState; }
bool IsDccEnabled() { return GetDccState() == 0; }
bool IsDccDisabled() { return GetDccState() == 1; }
bool IsDccInitiationDisabled() { return GetDccState() == 2; }
uint32_t GetDccSecondsLeft() { return Layer().dccSecondsLeft; }

bool SetDccState(uint8_t state, uint32_t minutes) {
    if (state > 2) return false;
    Layer().dccState = state;
    Layer().dccSecondsLeft = state == 0 ? 0 : minutes * 60;
    return true;
}

void DccTimerTick(uint32_t seconds) {
    Tables& t = Layer();
    const uint32_t left = t.dccSecondsLeft;
    if (left == 0) return;
    const uint32_t now = left > seconds ? left - seconds : 0;
    t.dccSecondsLeft = now;
    if (now == 0) t.dccState = 0;
}

namespace {
std::string Filled(const char* format, uint8_t reason) {
    char text[96];
    std::snprintf(text, sizeof text, format, reason);
    return text;
}
}  // namespace

std::string AbortReasonText(uint8_t reason) {
    switch (reason) {
        case 0: return Filled("Abort Reason = Other. Code = %d", reason);
        case 1: return Filled("Abort Reason = Overflow. Code = %d", reason);
        case 2: return Filled("Abort Reason = Invalid In This State. Code = %d", reason);
        case 3: return Filled("Abort Reason = Preempted By Higher Proorty Task. Code = %d", reason);
        case 4: return Filled("Abort Reason = Segmentation Not Supported. Code = %d", reason);
        case 5: return Filled("Abort Reason = Max Bacnet. Code = %d", reason);
        case 64: return Filled("Abort Reason = First Proprietary. Code = %d", reason);
        default: return Filled("Abort Reason = Unknown(New). Code = %d", reason);
    }
}

std::string RejectReasonText(uint8_t reason) {
    switch (reason) {
        case 0: return Filled("Reject Reason = Other. Code = %d", reason);
        case 1: return Filled("Reject Reason = Overflow. Code = %d", reason);
        case 3: return Filled("Reject Reason = Invalid Parameter Data Type. Code = %d", reason);
        case 4: return Filled("Reject Reason = Invalid Tag. Code = %d", reason);
        case 5: return Filled("Reject Reason = Missing Required Parameter. Code = %d", reason);
        case 6: return Filled("Reject Reason = Parameter Out of Range. Code = %d", reason);
        case 7: return Filled("Reject Reason = Too Many Arguments. Code = %d", reason);
        case 8: return Filled("Reject Reason = Undefined Enumeration. Code = %d", reason);
        case 9: return Filled("Reject Reason = Unrecognized Service. Code = %d", reason);
        case 10: return Filled("Reject Reason = Max Bacnet. Code = %d", reason);
        case 64: return Filled("Reject Reason = First Proprietary. Code = %d", reason);
        default: return Filled("Reject Reason = Unknown(New). Code = %d", reason);
    }
}

}  // namespace bacnet
