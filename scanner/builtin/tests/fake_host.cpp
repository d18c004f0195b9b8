#include "scanner/builtin/tests/fake_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/checksum.h"
#include "scanner/devices/device_layer.h"
#include "scanner/host/code_capture.h"
#include "scanner/host/last_message.h"
#include "scanner/host/protocol_helpers.h"
#include "scanner/host/scan_memory.h"

namespace builtin_test {

Bytes B(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

Bytes WithCrc(Bytes frame) {
    const uint16_t crc = Crc16Modbus(frame.data(), static_cast<int>(frame.size()));
    frame.push_back(static_cast<char>(crc & 0xFF));
    frame.push_back(static_cast<char>(crc >> 8));
    return frame;
}

std::string Hex(const Bytes& bytes) {
    std::string out;
    char cell[4];
    for (unsigned char c : bytes) {
        std::snprintf(cell, sizeof cell, out.empty() ? "%02X" : " %02X", c);
        out += cell;
    }
    return out;
}

// ---- ScriptedDevice ----------------------------------------------------------------------------

namespace {

vl::testkit::Bytes Raw(const Bytes& bytes) { return vl::testkit::Bytes(bytes.begin(), bytes.end()); }

}  // namespace

ScriptedDevice::ScriptedDevice() {
    device_.OnFault([](const std::string& fault) { ADD_FAILURE() << fault; });
}

ScriptedDevice& ScriptedDevice::Expect(const Bytes& request) {
    device_.Expect(Raw(request));
    return *this;
}

ScriptedDevice& ScriptedDevice::Reply(const Bytes& reply, int chunkSize) {
    if (chunkSize <= 0) chunkSize = static_cast<int>(reply.size());
    for (size_t at = 0; at < reply.size(); at += static_cast<size_t>(chunkSize)) {
        device_.AddReply({Raw(reply.substr(at, static_cast<size_t>(chunkSize))), 0});
    }
    return *this;
}

ScriptedDevice& ScriptedDevice::Stale(const Bytes& bytes) {
    device_.Feed(Raw(bytes));
    return *this;
}

Bytes ScriptedDevice::Sent() const {
    vl::testkit::Bytes sent = device_.Sent();
    return Bytes(sent.begin(), sent.end());
}

int ScriptedDevice::Read(char* buffer, int max) { return device_.Read(reinterpret_cast<uint8_t*>(buffer), max); }

int ScriptedDevice::Write(const char* data, int length) {
    if (length <= 0) return 0;
    return device_.Write(reinterpret_cast<const uint8_t*>(data), length);
}

int ScriptedDevice::Clear() {
    device_.DiscardInput();
    return 1;
}

// ---- TestPort ----------------------------------------------------------------------------------

TestPort::TestPort(int portNumber, int wordCount, int floatCount) {
    port_.portNumber = portNumber;
    port_.readTimeoutSec = 3;
    port_.writeTimeoutSec = 3;
    port_.responseTimer = &timer_;
    port_.device.prepared = 1;
    port_.device.deviceType = DEVICE_TYPE_COM;
    port_.device.state = &device_;
    memory_.words.assign(static_cast<size_t>(wordCount), WordCell{});
    memory_.floats.assign(static_cast<size_t>(floatCount), FloatCell{});
    memory_.dwords.assign(100, DwordCell{});
    memory_.doubles.assign(100, DoubleCell{});
    memory_.int64s.assign(100, Int64Cell{});
    methods_.reserve(64);
    Rebind();
    Log().Clear();
}

TestPort::~TestPort() = default;

void TestPort::Rebind() {
    port_.readMethods = methods_.data();
    port_.readMethodCount = static_cast<int32_t>(methods_.size());
    port_.wordMemory = memory_.words.empty() ? nullptr : memory_.words.data();
    port_.wordCount = static_cast<int32_t>(memory_.words.size());
    port_.floatMemory = memory_.floats.empty() ? nullptr : memory_.floats.data();
    port_.floatCount = static_cast<int32_t>(memory_.floats.size());
    port_.dwordMemory = memory_.dwords.data();
    port_.dwordCount = static_cast<int32_t>(memory_.dwords.size());
    port_.doubleMemory = memory_.doubles.data();
    port_.doubleCount = static_cast<int32_t>(memory_.doubles.size());
    port_.int64Memory = memory_.int64s.data();
    port_.int64Count = static_cast<int32_t>(memory_.int64s.size());
}

int TestPort::AddMethod(int station, const char* type, int start, int buffer, int size, int dataType) {
    SCAN_METHOD_STRUCT m{};
    m.station = static_cast<uint16_t>(station);
    std::snprintf(m.typeText, sizeof m.typeText, "%s", type);
    m.startAddress = start;
    m.bufferAddress = static_cast<uint16_t>(buffer);
    m.readSize = static_cast<uint16_t>(size);
    m.dataType = static_cast<uint8_t>(dataType);
    m.enabled = 1;
    methods_.push_back(m);
    Rebind();
    return static_cast<int>(methods_.size()) - 1;
}

void TestPort::ResizeWords(int count) {
    memory_.words.assign(static_cast<size_t>(count), WordCell{});
    Rebind();
}

uint16_t TestPort::Word(int index) const { return memory_.words.at(static_cast<size_t>(index)).value; }
bool TestPort::Written(int index) const { return memory_.words.at(static_cast<size_t>(index)).written != 0; }
float TestPort::Float(int index) const { return memory_.floats.at(static_cast<size_t>(index)).value; }
double TestPort::Double(int index) const { return memory_.doubles.at(static_cast<size_t>(index)).value; }
uint32_t TestPort::Dword(int index) const { return memory_.dwords.at(static_cast<size_t>(index)).value; }

int TestPort::WrittenWords() const {
    int n = 0;
    for (const auto& cell : memory_.words) n += cell.written ? 1 : 0;
    return n;
}

int TestPort::WrittenFloats() const {
    int n = 0;
    for (const auto& cell : memory_.floats) n += cell.written ? 1 : 0;
    return n;
}

void HostLog::Clear() {
    messages.clear();
    traces.clear();
    sendLineEnds.clear();
}

HostLog& Log() {
    static HostLog log;
    return log;
}

}  // namespace builtin_test

using builtin_test::Log;
using builtin_test::ScriptedDevice;

namespace {

ScriptedDevice* DeviceOf(DEVICE_STRUCT* device) {
    return device ? static_cast<ScriptedDevice*>(device->state) : nullptr;
}

template <typename Cell, typename T>
void Store(Cell* cells, int32_t count, uint16_t index, T value) {
    if (!cells || index >= count) return;
    cells[index].value = value;
    cells[index].written = 1;
}

uint32_t ToU32(double v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(v);
}

}  // namespace

// ---- Device layer --------------------------------------------------------------------------------

int PlcDeviceReadContinue(DEVICE_STRUCT* device, char* buffer, int maxBytes) {
    ScriptedDevice* d = DeviceOf(device);
    return d ? d->Read(buffer, maxBytes) : 0;
}

int PlcDeviceWriteContinue(DEVICE_STRUCT* device, const char* data, int length) {
    ScriptedDevice* d = DeviceOf(device);
    return d ? d->Write(data, length) : 0;
}

int PlcDeviceWriteByte(DEVICE_STRUCT* device, uint8_t byte) {
    const char c = static_cast<char>(byte);
    return PlcDeviceWriteContinue(device, &c, 1);
}

int PlcDeviceClear(DEVICE_STRUCT* device) {
    ScriptedDevice* d = DeviceOf(device);
    return d ? d->Clear() : 1;
}

int PortDeviceClearCommError(DEVICE_STRUCT*, SerialStatus*) { return 1; }

// ---- Scan memory ---------------------------------------------------------------------------------

void PokeWORD(LOCAL_PORT_STRUCT* p, uint16_t index, uint16_t value) { Store(p->wordMemory, p->wordCount, index, value); }
void PokeFLOAT(LOCAL_PORT_STRUCT* p, uint16_t index, float value) { Store(p->floatMemory, p->floatCount, index, value); }
void PokeDWORD(LOCAL_PORT_STRUCT* p, uint16_t index, uint32_t value) { Store(p->dwordMemory, p->dwordCount, index, value); }
void PokeDOUBLE(LOCAL_PORT_STRUCT* p, uint16_t index, double value) { Store(p->doubleMemory, p->doubleCount, index, value); }
void PokeINT64(LOCAL_PORT_STRUCT* p, uint16_t index, int64_t value) { Store(p->int64Memory, p->int64Count, index, value); }

void PokeByMethodType(LOCAL_PORT_STRUCT* p, const SCAN_METHOD_STRUCT* method, uint16_t index, double value) {
    switch (method->dataType) {
    case DATA_TYPE_FLOAT: PokeFLOAT(p, index, static_cast<float>(value)); break;
    case DATA_TYPE_DWORD: PokeDWORD(p, index, ToU32(value)); break;
    case DATA_TYPE_DOUBLE: PokeDOUBLE(p, index, value); break;
    case DATA_TYPE_INT64: PokeINT64(p, index, static_cast<int64_t>(value)); break;
    default: PokeWORD(p, index, static_cast<uint16_t>(ToU32(value) & 0xFFFF)); break;
    }
}

uint16_t PeekWORD(LOCAL_PORT_STRUCT* p, int32_t index) {
    if (!p->wordMemory || index < 0 || index >= p->wordCount) return 0;
    return p->wordMemory[index].value;
}

// ---- Messages, trace and code view ---------------------------------------------------------------

void MessageDisplay(const char* text) { Log().messages.emplace_back(text ? text : ""); }

void TraceText(const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Log().traces.emplace_back(text);
}

void DisplaySendCodeNextLine(int port) { Log().sendLineEnds.push_back(port); }
