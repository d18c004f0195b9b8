#include "drivers/framework/core/host_table.h"

#include <cstring>

namespace drv {

PluginHostTable& HostTable() {
    // Constant-initialised: the slots are null before any constructor of the library runs.
    static PluginHostTable table;
    return table;
}

namespace {

// The received line of the code view ends once per frame. The collector ends it when a reply is
// complete and many drivers end it themselves where their device's rule says; an end with
// nothing received since the last one would only show an empty line, so it is not passed on.
// A port's line is open once bytes have come from its device (or a driver showed received
// bytes itself); the device of each port is known from ProtocolInit.
constexpr int32_t kPorts = 256;
enum : uint8_t { kLineOpen = 1, kLineEnded = 2 };
std::atomic<const DEVICE_STRUCT*> gPortDevice[kPorts];
std::atomic<uint8_t> gRecvLine[kPorts];

// The port found last: a port thread reads its own device over and over. A hint only, checked
// against the table; no thread_local, whose blocks in a plug-in that is unloaded while threads
// live on upset the leak checker's walk of them.
std::atomic<int32_t> gLastPort{0};

int32_t PortOfDevice(const DEVICE_STRUCT* device) {
    const int32_t hint = gLastPort.load(std::memory_order_relaxed);
    if (hint >= 0 && hint < kPorts && gPortDevice[hint].load(std::memory_order_relaxed) == device) return hint;
    for (int32_t i = 0; i < kPorts; ++i) {
        if (gPortDevice[i].load(std::memory_order_relaxed) == device) {
            gLastPort.store(i, std::memory_order_relaxed);
            return i;
        }
    }
    return -1;
}

void MarkReceived(int32_t port) {
    if (port >= 0 && port < kPorts) gRecvLine[port].store(kLineOpen, std::memory_order_relaxed);
}

}  // namespace

void RegisterPortDevice(const LOCAL_PORT_STRUCT* port) {
    if (!port || port->portNumber < 0 || port->portNumber >= kPorts) return;
    gPortDevice[port->portNumber].store(&port->device, std::memory_order_relaxed);
    gRecvLine[port->portNumber].store(kLineEnded, std::memory_order_relaxed);
}

}  // namespace drv

void CallDisplaySendCode(int32_t port, int32_t byte) {
    if (auto fn = VL_HOST_FN(DisplaySendCode)) fn(port, static_cast<uint8_t>(byte & 0xFF));
}

void CallDisplayRecvCode(int32_t port, int32_t byte) {
    drv::MarkReceived(port);
    if (auto fn = VL_HOST_FN(DisplayRecvCode)) fn(port, static_cast<uint8_t>(byte & 0xFF));
}

void DisplaySendText(int32_t port, const char* text) {
    if (!text) return;
    for (const char* p = text; *p; ++p) CallDisplaySendCode(port, static_cast<uint8_t>(*p));
}

void DisplayRecvText(int32_t port, const char* text) {
    if (!text) return;
    for (const char* p = text; *p; ++p) CallDisplayRecvCode(port, static_cast<uint8_t>(*p));
}

void CallDisplaySendCodeNextLine(int32_t port) {
    if (auto fn = VL_HOST_FN(DisplaySendCodeNextLine)) fn(port);
}

void CallDisplayRecvCodeNextLine(int32_t port) {
    // A port whose device was never made known (no ProtocolInit) gets every line end.
    if (port >= 0 && port < drv::kPorts && drv::gPortDevice[port].load(std::memory_order_relaxed) != nullptr &&
        drv::gRecvLine[port].exchange(drv::kLineEnded, std::memory_order_relaxed) == drv::kLineEnded)
        return;
    if (auto fn = VL_HOST_FN(DisplayRecvCodeNextLine)) fn(port);
}

int32_t CallPlcDeviceSetParity(DEVICE_STRUCT* device, int8_t parity) {
    return CallPlcDeviceSetCommState(device, VL_COMM_KEEP, parity, VL_COMM_KEEP, VL_COMM_KEEP);
}

void CallPostPortRestart(int32_t portNumber) {
    if (portNumber < 0 || portNumber > 255) return;
    CallCodeStartEnd(static_cast<int32_t>(VL_CODE_POST_COMMAND), VL_COMMAND_PORT_RESET,
                     VL_COMMAND_RESET_VALUE_BASE + portNumber);
}

void CallCodeStartEnd(int32_t a, int32_t b, int32_t c) {
    if (auto fn = VL_HOST_FN(CodeStartEnd)) fn(a, b, c);
}

void CallCodeMode(int32_t a, int32_t b) {
    if (auto fn = VL_HOST_FN(CodeMode)) fn(a, b);
}

int32_t CallPlcDeviceReadContinue(DEVICE_STRUCT* device, void* buffer, int32_t maxBytes) {
    if (!buffer || maxBytes <= 0) return 0;
    auto fn = VL_HOST_FN(PlcDeviceReadContinue);
    if (!fn) return 0;
    int32_t n = fn(device, static_cast<char*>(buffer), maxBytes);
    // The host reports what it copied; never let a misbehaving answer push a count past the
    // space the driver offered.
    if (n <= 0) return 0;
    drv::MarkReceived(drv::PortOfDevice(device));
    return n > maxBytes ? maxBytes : n;
}

int32_t CallPlcDeviceWriteContinue(DEVICE_STRUCT* device, const void* data, int32_t length) {
    auto fn = VL_HOST_FN(PlcDeviceWriteContinue);
    if (!fn || !data || length < 0) return 0;
    return fn(device, static_cast<const char*>(data), length);
}

int32_t PlcDeviceWriteByte(DEVICE_STRUCT* device, int32_t value) {
    char byte = static_cast<char>(value & 0xFF);
    return CallPlcDeviceWriteContinue(device, &byte, 1);
}

int32_t CallPlcDeviceClear(DEVICE_STRUCT* device) {
    auto fn = VL_HOST_FN(PlcDeviceClear);
    return fn ? fn(device) : 0;
}

int32_t CallPlcDeviceEnable(DEVICE_STRUCT* device, int8_t enable) {
    auto fn = VL_HOST_FN(PlcDeviceEnable);
    return fn ? fn(device, enable) : 1;
}

int32_t CallPlcDeviceSetCommState(DEVICE_STRUCT* device, int32_t baud, int8_t parity,
                                  int8_t byteSize, int8_t stopBits) {
    auto fn = VL_HOST_FN(PlcDeviceSetCommState);
    return fn ? fn(device, baud, parity, byteSize, stopBits) : 0;
}

int32_t CallPlcDeviceSetCommBreak(DEVICE_STRUCT* device) {
    auto fn = VL_HOST_FN(PlcDeviceSetCommBreak);
    return fn ? fn(device) : 0;
}

int32_t CallPlcDeviceClearCommBreak(DEVICE_STRUCT* device) {
    auto fn = VL_HOST_FN(PlcDeviceClearCommBreak);
    return fn ? fn(device) : 0;
}

int32_t CallPlcDeviceGetInfo(DEVICE_STRUCT* device, int32_t infoType, char* out, int32_t reserved) {
    auto fn = VL_HOST_FN(PlcDeviceGetInfo);
    return fn ? fn(device, infoType, out, reserved) : 0;
}

int32_t CallPlcDeviceSetInfo(DEVICE_STRUCT* device, int32_t a, int32_t b, int32_t c) {
    auto fn = VL_HOST_FN(PlcDeviceSetInfo);
    return fn ? fn(device, a, b, c) : 0;
}

int32_t CallAddWaitWriteDigitalOut(int32_t port, int32_t station, int32_t address,
                                   const char* extra1, int32_t extra2, int32_t value) {
    auto fn = VL_HOST_FN(AddWaitWriteDigitalOut);
    if (!fn) return 0;
    return fn(port, station, static_cast<uint16_t>(address), extra1 ? extra1 : "",
              static_cast<uint16_t>(extra2), static_cast<uint16_t>(value));
}

int32_t CallAddWaitWriteAnalogOut(int32_t port, int32_t station, int32_t address,
                                  const char* extra1, int32_t extra2, double value) {
    auto fn = VL_HOST_FN(AddWaitWriteAnalogOut);
    if (!fn) return 0;
    return fn(port, station, static_cast<uint16_t>(address), extra1 ? extra1 : "",
              static_cast<uint16_t>(extra2), value);
}

void CallMessageDisplay(const char* text) {
    if (auto fn = VL_HOST_FN(MessageDisplay)) fn(text ? text : "");
}

int32_t CallPokeValuePortWORD(int32_t port, int32_t address, uint16_t value) {
    auto fn = VL_HOST_FN(PokeValuePortWORD);
    return fn ? fn(port, address, value) : 0;
}

int32_t CallPokeValuePortFLOAT(int32_t port, int32_t address, double value) {
    auto fn = VL_HOST_FN(PokeValuePortFLOAT);
    return fn ? fn(port, address, value) : 0;
}

int32_t CallPokeValuePortDWORD(int32_t port, int32_t address, uint32_t value) {
    auto fn = VL_HOST_FN(PokeValuePortDWORD);
    return fn ? fn(port, address, value) : 0;
}

int32_t CallPokeValuePortSTRING(int32_t port, int32_t address, const char* text) {
    auto fn = VL_HOST_FN(PokeValuePortSTRING);
    return fn ? fn(port, address, text ? text : "") : 0;
}

int32_t CallPokeValuePortDOUBLE(int32_t port, int32_t address, double value) {
    auto fn = VL_HOST_FN(PokeValuePortDOUBLE);
    return fn ? fn(port, address, value) : 0;
}

int32_t CallPokeValuePortINT64(int32_t port, int32_t address, int64_t value) {
    auto fn = VL_HOST_FN(PokeValuePortINT64);
    return fn ? fn(port, address, value) : 0;
}

uint16_t CallPeekValuePortWORD(int32_t port, int32_t address) {
    auto fn = VL_HOST_FN(PeekValuePortWORD);
    return fn ? static_cast<uint16_t>(fn(port, address)) : 0;
}

double CallPeekValuePortFLOAT(int32_t port, int32_t address) {
    auto fn = VL_HOST_FN(PeekValuePortFLOAT);
    return fn ? fn(port, address) : 0.0;
}

uint32_t CallPeekValuePortDWORD(int32_t port, int32_t address) {
    auto fn = VL_HOST_FN(PeekValuePortDWORD);
    return fn ? fn(port, address) : 0;
}

int32_t CallPeekValuePortSTRING(int32_t port, int32_t address, char* out, int32_t outSize) {
    if (!out || outSize <= 0) return 0;
    out[0] = '\0';
    auto fn = VL_HOST_FN(PeekValuePortSTRING);
    if (!fn) return 0;
    char cell[SCAN_STRING_CELL_TEXT + 1] = {};
    int32_t r = fn(port, address, cell);
    cell[SCAN_STRING_CELL_TEXT] = '\0';
    size_t n = std::strlen(cell);
    if (n > static_cast<size_t>(outSize - 1)) n = static_cast<size_t>(outSize - 1);
    std::memcpy(out, cell, n);
    out[n] = '\0';
    return r;
}

double CallPeekValuePortDOUBLE(int32_t port, int32_t address) {
    auto fn = VL_HOST_FN(PeekValuePortDOUBLE);
    return fn ? fn(port, address) : 0.0;
}

int64_t CallPeekValuePortINT64(int32_t port, int32_t address) {
    auto fn = VL_HOST_FN(PeekValuePortINT64);
    return fn ? fn(port, address) : 0;
}
