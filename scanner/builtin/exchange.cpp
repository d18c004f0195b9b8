#include "scanner/builtin/exchange.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "scanner/devices/device_layer.h"
#include "scanner/host/code_capture.h"
#include "scanner/host/protocol_helpers.h"

namespace builtin {

namespace {

int32_t ReadDevice(void* context, uint8_t* into, int32_t maxBytes) {
    return PlcDeviceReadContinue(static_cast<DEVICE_STRUCT*>(context), reinterpret_cast<char*>(into), maxBytes);
}

drv::FrameRule Rule(drv::EndRule end, drv::LimitOrder order, drv::ByteHook onByte, int32_t capacity) {
    drv::FrameRule rule;
    rule.end = end;
    rule.capacity = capacity;
    rule.limitBeforeTimeout = order == drv::LimitOrder::LimitFirst;
    rule.onByte = onByte;
    rule.lineEnd = false;
    return rule;
}

// The port's work area with replyLength as the length waited for.
drv::ReplyState PortReply(LOCAL_PORT_STRUCT* port) {
    return drv::ReplyState{reinterpret_cast<uint8_t*>(port->replyBuffer), &port->receivedCount, &port->replyLength};
}

drv::Deadline ReadDeadline(LOCAL_PORT_STRUCT* port) {
    return drv::Deadline::Seconds(port->responseTimer, port->readTimeoutSec);
}

}  // namespace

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

void RestartResponseTimer(LOCAL_PORT_STRUCT* port) {
    if (port->responseTimer) port->responseTimer->Reset();
}

void MarkReadPending(LOCAL_PORT_STRUCT* port) {
    DisplaySendCodeNextLine(port->portNumber);
    port->readPending = 1;
}

drv::ByteSource DeviceBytes(DEVICE_STRUCT* device) {
    drv::ByteSource source;
    source.read = ReadDevice;
    source.context = device;
    return source;
}

int CollectReply(LOCAL_PORT_STRUCT* port, drv::ByteHook onByte) {
    const drv::FrameRule rule = Rule(drv::EndRule::Fixed(), drv::LimitOrder::TimeoutFirst, onByte, kReplyBufferBytes);
    return drv::CollectFrame(DeviceBytes(&port->device), rule, PortReply(port), ReadDeadline(port));
}

int AwaitReply(LOCAL_PORT_STRUCT* port, SecondTimer& timer, int32_t limitSeconds, drv::ByteHook onByte) {
    const drv::FrameRule rule = Rule(drv::EndRule::Fixed(), drv::LimitOrder::LimitFirst, onByte, kReplyBufferBytes);
    return drv::AwaitFrame(DeviceBytes(&port->device), rule, PortReply(port), drv::Deadline::Seconds(&timer, limitSeconds));
}

int CollectLine(LOCAL_PORT_STRUCT* port, uint8_t endCode, drv::LimitOrder order) {
    const drv::FrameRule rule = Rule(drv::EndRule::Terminator(endCode), order, {}, kReplyBufferBytes);
    int32_t anyLength = 1;  // the end code decides, not a length
    const drv::ReplyState line{reinterpret_cast<uint8_t*>(port->replyBuffer), &port->receivedCount, &anyLength};
    return drv::CollectFrame(DeviceBytes(&port->device), rule, line, ReadDeadline(port));
}

int AwaitLine(LOCAL_PORT_STRUCT* port, const drv::ByteSource& source, SecondTimer& timer, int32_t limitSeconds,
              uint8_t endCode, int32_t capacity) {
    if (capacity > kReplyBufferBytes) capacity = kReplyBufferBytes;
    const drv::FrameRule rule = Rule(drv::EndRule::Terminator(endCode), drv::LimitOrder::LimitFirst, {}, capacity);
    int32_t anyLength = 1;
    const drv::ReplyState line{reinterpret_cast<uint8_t*>(port->replyBuffer), &port->receivedCount, &anyLength};
    return drv::AwaitFrame(source, rule, line, drv::Deadline::Seconds(&timer, limitSeconds));
}

bool FieldsFit(const FrameFields& fields, long station, long address) {
    if (station >= 0 && station <= fields.stationMax && address >= 0 && address <= fields.addressMax) return true;
    char text[160];
    std::snprintf(text, sizeof text, "%s %s %ld / %s %ld does not fit its frame field", fields.protocol, fields.station,
                  station, fields.address, address);
    TraceText("%s", text);
    return false;
}

uint16_t SaturateToU16(double value) {
    if (!(value > 0)) return 0;  // NaN too
    if (value >= 65535.0) return 65535;
    return static_cast<uint16_t>(value);
}

uint32_t SaturateToU32(double value) {
    if (!(value > 0)) return 0;
    if (value >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(value);
}

float SaturateToFloat(double value) {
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
