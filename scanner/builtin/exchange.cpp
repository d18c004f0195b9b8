#include "scanner/builtin/exchange.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/clock.h"
#include "scanner/devices/device_layer.h"
#include "scanner/engine/services/code_view.h"

namespace builtin {

SCAN_METHOD_STRUCT* MethodAt(LOCAL_PORT_STRUCT* port, int index) {
    if (!port || !port->readMethods || index < 0 || index >= port->readMethodCount) return nullptr;
    return &port->readMethods[index];
}

std::string_view MethodTypeText(const SCAN_METHOD_STRUCT* method) {
    return std::string_view(method->typeText, strnlen(method->typeText, sizeof method->typeText));
}

void SendRequest(LOCAL_PORT_STRUCT* port, int length) {
    if (length < 0) length = 0;
    if (length > kRequestFrameBytes) length = kRequestFrameBytes;
    port->requestLength = length;
    PlcDeviceWriteContinue(&port->device, reinterpret_cast<const char*>(port->requestFrame), length);
}

void SendFrame(LOCAL_PORT_STRUCT* port, const void* bytes, int length) {
    if (length < 0) length = 0;
    if (length > kRequestFrameBytes) length = kRequestFrameBytes;
    std::memcpy(port->requestFrame, bytes, static_cast<size_t>(length));
    SendRequest(port, length);
}

bool TakeByte(LOCAL_PORT_STRUCT* port) {
    const int at = port->receivedCount;
    if (at < 0 || at >= kReplyBufferBytes) return false;
    if (PlcDeviceReadContinue(&port->device, port->replyBuffer + at, 1) <= 0) return false;
    port->receivedCount = at + 1;
    return true;
}

void RestartResponseTimer(LOCAL_PORT_STRUCT* port) {
    if (port->responseTimer) port->responseTimer->Reset();
}

bool ReadTimedOut(LOCAL_PORT_STRUCT* port) {
    return port->responseTimer && port->responseTimer->IsExpired(port->readTimeoutSec);
}

void MarkReadPending(LOCAL_PORT_STRUCT* port) {
    DisplaySendCodeNextLine(port->portNumber);
    port->readPending = 1;
}

void IdleWait() { plat::SleepMs(1); }

uint16_t ClampToU16(double value) {
    if (!(value > 0)) return 0;  // NaN too
    if (value >= 65535.0) return 65535;
    return static_cast<uint16_t>(value);
}

uint32_t ClampToU32(double value) {
    if (!(value > 0)) return 0;
    if (value >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(value);
}

float ClampToFloat(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
    if (value > kMax) return std::isinf(value) ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::max();
    if (value < -kMax) return std::isinf(value) ? -std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::max();
    return static_cast<float>(value);
}

int FormatFrame(LOCAL_PORT_STRUCT* port, const char* format, ...) {
    char text[kRequestFrameBytes + 1];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) n = 0;
    if (n > kRequestFrameBytes) n = kRequestFrameBytes;
    std::memcpy(port->requestFrame, text, static_cast<size_t>(n));
    return n;
}

}  // namespace builtin
