// IoTech MultiScan 1200 scanner: ASCII command strings ending in X. After start the driver runs a
// fixed set-up (reset, configuration, channel range, trigger and interval settings), then each
// read polls the scanner's status ("T1, 1, 0, 0X" "@X" "U1X") and, unless the status is 8 (busy),
// asks for the readings of the method's channels ("R#a-bX"), each reading recordWidth characters.
// Writes send the scanner's configuration commands or any other text unchanged.
//
// The scanner wants five seconds after its reset before it takes the configuration: the set-up's
// first request holds the port's scan step for that pause.
//
// Option: "channel count, channel type" (1..360, default 24; 1..59, default 1).
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drivers/framework/driver.h"
#include "drivers/other/common/decimal_field.h"
#include "drivers/other/common/step_row.h"
#include "platform/clock.h"

namespace {

constexpr uint8_t kCr = 0x0D, kLf = 0x0A;
constexpr uint32_t kResetPauseMs = 5000;
constexpr int kStatusBusy = 8;

struct PortState {
    int32_t phase = 0;
    uint16_t channelCount = 24;
    uint16_t channelType = 1;
    int32_t recordWidth = 8;
};

// An answer is complete at its expected length or at a CR.
drv::ByteVerdict EndsWithCr(const uint8_t* area, int32_t count, void*) {
    return area[count - 1] == kCr ? drv::ByteVerdict::CompleteNow() : drv::ByteVerdict::Next();
}
constexpr drv::FrameRule kAnswerRule{.end = drv::EndRule::Fixed(), .onByte = {EndsWithCr, nullptr}};
constexpr drv::FrameRule kWriteAnswerRule{.end = drv::EndRule::Terminator(kLf), .limitBeforeTimeout = true};

void Send(LOCAL_PORT_STRUCT* port, const char* text) {
    const int32_t n = static_cast<int32_t>(std::strlen(text));
    std::memcpy(port->requestFrame, text, static_cast<size_t>(n));
    port->requestLength = n;
    drv::SendFrame(port, port->requestFrame, n);
}

void SendPoll(LOCAL_PORT_STRUCT* port) {
    Send(port, "T1, 1, 0, 0X");
    Send(port, "@X");
    Send(port, "U1X");
}

// The reading request; a method whose readings cannot fit the receive area is refused unsent.
int32_t SendReadingRequest(LOCAL_PORT_STRUCT* port, const PortState& st, const SCAN_METHOD_STRUCT* m) {
    if (m->readSize * st.recordWidth > LOCAL_PORT_REPLY_BUFFER) {
        SetProtocolErrorText(port, "Read Size Error. %d channels of %d characters exceed the receive area of %d bytes",
                             m->readSize, st.recordWidth, LOCAL_PORT_REPLY_BUFFER);
        return PROTOCOL_SIZE_TOO_BIG;
    }
    char text[48];
    std::snprintf(text, sizeof text, "R#%01d-%01dX", m->startAddress, m->startAddress + m->readSize - 1);
    Send(port, text);
    return PROTOCOL_PENDING;
}

int32_t Listen(LOCAL_PORT_STRUCT* port, const PortState& st, const SCAN_METHOD_STRUCT* m) {
    return drv::StartListening(port, drv::PortReply(port), st.recordWidth * m->readSize);
}

// The request of the port's phase. Answers 2, or a refusal.
int32_t SendPhase(LOCAL_PORT_STRUCT* port, PortState& st, const SCAN_METHOD_STRUCT* m) {
    CallPlcDeviceClear(&port->device);
    switch (st.phase) {
        case 0:
            Send(port, "*S1X");
            Send(port, "*RX");
            plat::SleepMs(kResetPauseMs);
            Send(port, "Q5, 0, 5, 5, 0X");
            Send(port, "M#0X");
            Send(port, "W#32X");
            break;
        case 1: {
            char text[48];
            std::snprintf(text, sizeof text, "C1-%01d, %01dX", st.channelCount, st.channelType);
            Send(port, text);
            st.recordWidth = st.channelType < 11 ? 8 : 12;
            break;
        }
        case 2:
            Send(port, "Y1, 10, 0X");
            Send(port, "I00:00:00.0, 00:00:00.0X");
            break;
        case 3: SendPoll(port); break;
        case 4:
            if (int32_t r = SendReadingRequest(port, st, m); r != PROTOCOL_PENDING) {
                st.phase = 3;
                return r;
            }
            break;
        default: break;
    }
    return Listen(port, st, m);
}

void StoreReadings(LOCAL_PORT_STRUCT* port, const PortState& st, const SCAN_METHOD_STRUCT* m) {
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t count = *reply.count;
    for (int32_t i = 0; i < m->readSize; ++i) {
        // A reading answer ended early by CR gives 0 for the records it does not hold.
        const int32_t at = i * st.recordWidth;
        const int32_t n = std::clamp(count - at, 0, st.recordWidth);
        const double value = n > 0 ? other::DecimalField(reply.area, at, n) : 0;
        PokeValueFromDouble(port, m, static_cast<uint16_t>(m->bufferAddress + i), value);
    }
}

int32_t StatusValue(const drv::ReplyState& reply) {
    char digits[4] = {};
    std::memcpy(digits, reply.area, static_cast<size_t>(std::min(*reply.count, 3)));
    return std::atoi(digits);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "IoTech MultiScan 1200"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    CommaBlockString fields(drv::OptionText(port).c_str());
    int16_t count = 0, type = 0;
    fields.GetShort(count);
    fields.GetShort(type);
    st->channelCount = (count >= 1 && count <= 360) ? static_cast<uint16_t>(count) : 24;
    st->channelType = (type >= 1 && type <= 59) ? static_cast<uint16_t>(type) : 1;
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    if (!port->readPending) return SendPhase(port, *st, m);

    if (st->phase <= 2) {
        ++st->phase;
        return PROTOCOL_OK;
    }
    if (st->phase > 4) {
        st->phase = 3;
        return PROTOCOL_OK;
    }
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::CollectReply(port, kAnswerRule, reply);
    if (r == PROTOCOL_TIMEOUT) {
        // A missing status answer is no error: the reading request goes out at the next call.
        const bool reading = st->phase == 4;
        st->phase = reading ? 3 : 4;
        return reading ? PROTOCOL_TIMEOUT : PROTOCOL_OK;
    }
    if (r != drv::kFrameComplete) return r;
    if (st->phase == 4) {
        StoreReadings(port, *st, m);
        st->phase = 3;
        return PROTOCOL_OK;
    }
    // The status answer: busy (8) polls again, anything else brings the reading request. The input
    // is cleared before the request goes, not after: a clear after it would throw away the request
    // still in the send queue and an answer that came quickly.
    CallPlcDeviceClear(&port->device);
    if (StatusValue(reply) == kStatusBusy) {
        SendPoll(port);
    } else {
        st->phase = 4;
        if (int32_t refused = SendReadingRequest(port, *st, m); refused != PROTOCOL_PENDING) {
            st->phase = 3;
            return refused;
        }
    }
    return Listen(port, *st, m);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* command = extra1 ? extra1 : "";
    // I0, Y0, C0, R0 and Q0 carry the value's digits; one that is no number has none (it went
    // out as 0).
    static constexpr const char* kValueCommands[] = {"I0", "Y0", "C0", "R0", "Q0"};
    const bool takesValue = std::any_of(std::begin(kValueCommands), std::end(kValueCommands),
                                        [&](const char* k) { return strncasecmp(command, k, 2) == 0; });
    if (takesValue && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    const int v = drv::WrapToU16(value);
    const int x2 = extra2;
    char text[LOCAL_PORT_REQUEST_FRAME + 1] = {};
    if (strncasecmp(command, "I0", 2) == 0) {
        int32_t decimal = 0;
        if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), decimal)) {
            return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
        }
        std::snprintf(text, sizeof text, "I00:%02d:%02d.0,00:%02d:%02d.0", station % 60, decimal % 60, x2 % 60,
                      v % 60);
    } else if (strncasecmp(command, "Y0", 2) == 0) {
        std::snprintf(text, sizeof text, "Y%01d,%01d,%01d", station, x2, v);
    } else if (strncasecmp(command, "C0", 2) == 0) {
        std::snprintf(text, sizeof text, "C%01d-%01d,%01d", station, x2, v);
    } else if (strncasecmp(command, "T1", 2) == 0) {
        std::snprintf(text, sizeof text, "T1, 8, 0, 0");
    } else if (strncasecmp(command, "R0", 2) == 0) {
        std::snprintf(text, sizeof text, "R#%01d-%01d", x2, v);
    } else if (strncasecmp(command, "Q0", 2) == 0) {
        std::snprintf(text, sizeof text, "Q%01d, %01d, 0, 0, 0", x2, v);
    } else if (strncasecmp(command, "SET", 3) == 0) {
        // The set-up runs again from the next read.
        st->phase = 0;
        return PROTOCOL_OK;
    } else {
        std::snprintf(text, sizeof text, "%s", command);
    }
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.Text(text).RawByte('X');
    if (!f.Ok()) {
        SetProtocolErrorText(port, "Write Command Too Long. Length = %d, Limit = %d", static_cast<int>(std::strlen(text)) + 1,
                             LOCAL_PORT_REQUEST_FRAME);
        return PROTOCOL_SIZE_TOO_BIG;
    }
    port->requestLength = f.Length();
    // No answer within the write time-out is no error.
    return drv::Exchange(port, port->requestFrame, f.Length(), kWriteAnswerRule, drv::PortReply(port),
                         {.timeoutResult = PROTOCOL_OK}) == PROTOCOL_SIZE_TOO_BIG
               ? PROTOCOL_SIZE_TOO_BIG
               : PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t, const char* extra1,
                       uint16_t extra2, const char* text) {
    DriverWriteWord(port, station, address, 1, extra1, extra2, text);
    return PROTOCOL_OK;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "station, type, address, buf address, read size (IoTech MultiScan 1200)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    other::DrawStepRow(dc, x, y, method);
}
