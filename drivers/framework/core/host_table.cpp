#include "drivers/framework/core/host_table.h"

#include <cstring>

namespace drv {

PluginHostTable& HostTable() {
    // Constant-initialised: the slots are null before any constructor of the library runs.
    static PluginHostTable table;
    return table;
}

}  // namespace drv

void CallDisplaySendCode(int32_t port, int32_t byte) {
    if (auto fn = VL_HOST_FN(DisplaySendCode)) fn(port, static_cast<uint8_t>(byte & 0xFF));
}

void CallDisplayRecvCode(int32_t port, int32_t byte) {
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
    if (auto fn = VL_HOST_FN(DisplayRecvCodeNextLine)) fn(port);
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
    if (n < 0) return 0;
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
