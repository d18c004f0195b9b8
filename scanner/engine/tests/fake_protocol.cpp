#include "scanner/engine/tests/fake_protocol.h"

#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "scanner/host/last_message.h"

namespace enginetest {

namespace {

FakePort g_ports[kPortCount];

FakePort& Of(const LOCAL_PORT_STRUCT* lp) { return g_ports[lp->portNumber & 0xFF]; }

int Next(FakePort& f, std::deque<int>& results, int fallback) {
    if (results.empty()) return fallback;
    int r = results.front();
    results.pop_front();
    return r;
}

int32_t Read(LOCAL_PORT_STRUCT* lp, int32_t index) {
    FakePort& f = Of(lp);
    std::function<void(LOCAL_PORT_STRUCT*)> hook;
    int result;
    {
        std::lock_guard<std::mutex> hold(f.mutex);
        f.readIndexes.push_back(index);
        f.readTicks.push_back(plat::TickCount());
        result = Next(f, f.readResults, f.defaultRead);
        hook = f.onRead;
    }
    if (hook) hook(lp);
    f.reads.fetch_add(1);
    if (result == PROTOCOL_PENDING) lp->readPending = 1;
    return result;
}

int32_t Write(LOCAL_PORT_STRUCT* lp, const FakeWrite& w) {
    FakePort& f = Of(lp);
    std::function<void(const FakeWrite&)> hook;
    int result;
    {
        std::lock_guard<std::mutex> hold(f.mutex);
        f.writes.push_back(w);
        result = Next(f, f.writeResults, f.defaultWrite);
        hook = f.onWrite;
    }
    if (hook) hook(w);
    return result;
}

int32_t WriteBit(LOCAL_PORT_STRUCT* lp, int32_t station, int32_t address, uint16_t value, const char* extra1,
                 uint16_t extra2, const char* hex) {
    return Write(lp, FakeWrite{'b', station, address, static_cast<double>(value), extra1, extra2, hex, 0, 0});
}

int32_t WriteWord(LOCAL_PORT_STRUCT* lp, int32_t station, int32_t address, double value, const char* extra1,
                  uint16_t extra2, const char* hex) {
    return Write(lp, FakeWrite{'w', station, address, value, extra1, extra2, hex, 0, 0});
}

int32_t WriteBlock(LOCAL_PORT_STRUCT* lp, int32_t station, int32_t address, const void* block, const char* extra1,
                   uint16_t extra2, const char* hex, int16_t count, uint8_t blockType) {
    // Touch every byte the count claims, so a block that runs past its entry shows under ASan.
    volatile uint8_t sink = 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    for (int i = 0; i < count; ++i) sink = static_cast<uint8_t>(sink + bytes[i]);
    return Write(lp, FakeWrite{'k', station, address, 0, extra1, extra2, hex, count, blockType});
}

int32_t UnInit(LOCAL_PORT_STRUCT* lp) {
    Of(lp).unInits.fetch_add(1);
    return 1;
}

int32_t Init(VlHostWindow*, LOCAL_PORT_STRUCT*) { return 1; }

int32_t ErrorText2(LOCAL_PORT_STRUCT* lp, char* out) {
    FakePort& f = Of(lp);
    f.errorTextFetches.fetch_add(1);
    std::lock_guard<std::mutex> hold(f.mutex);
    std::snprintf(out, 1000, "%s", f.errorText.c_str());
    return 1;
}

int32_t DrawTitle(VlDrawContext*, int32_t, int32_t y) {
    // The title has no port: its y carries the port number in these tests.
    g_ports[y & 0xFF].draws.fetch_add(1);
    return 1;
}

int32_t DrawMethod(LOCAL_PORT_STRUCT* lp, VlDrawContext*, int32_t, int32_t, const SCAN_METHOD_STRUCT*) {
    FakePort& f = Of(lp);
    if (f.onDraw) f.onDraw();
    f.draws.fetch_add(1);
    return 1;
}

}  // namespace

std::vector<int> FakePort::Indexes() {
    std::lock_guard<std::mutex> hold(mutex);
    return readIndexes;
}

std::vector<FakeWrite> FakePort::Writes() {
    std::lock_guard<std::mutex> hold(mutex);
    return writes;
}

FakePort& Fake(int port) { return g_ports[port & 0xFF]; }

void ResetFakeProtocol() {
    for (FakePort& f : g_ports) {
        std::lock_guard<std::mutex> hold(f.mutex);
        f.readResults.clear();
        f.defaultRead = PROTOCOL_OK;
        f.writeResults.clear();
        f.defaultWrite = PROTOCOL_OK;
        f.readIndexes.clear();
        f.readTicks.clear();
        f.writes.clear();
        f.bindLines.clear();
        f.onRead = nullptr;
        f.onWrite = nullptr;
        f.onDraw = nullptr;
        f.errorText.clear();
        f.reads = 0;
        f.unInits = 0;
        f.errorTextFetches = 0;
        f.draws = 0;
    }
}

DriverFunctionTable FakeDriverTable(bool withBlockWrite, bool withErrorText) {
    DriverFunctionTable t{};
    t.drawMethodTitle = DrawTitle;
    t.drawMethod = DrawMethod;
    t.read = Read;
    t.writeWord = WriteWord;
    t.writeBit = WriteBit;
    t.init = Init;
    t.unInit = UnInit;
    t.getErrMsg2 = withErrorText ? ErrorText2 : nullptr;
    t.writeBlock = withBlockWrite ? WriteBlock : nullptr;
    return t;
}

void FakeBinder(void*, ScanPort& port, int line) {
    {
        FakePort& f = Fake(port.localPort.portNumber);
        std::lock_guard<std::mutex> hold(f.mutex);
        f.bindLines.push_back(line);
    }
    port.driver = FakeDriverTable();
    port.protocolType = PROTOCOL_TYPE_DRIVER;
}

std::string LastMessage() {
    std::string out;
    GetLastMessageText(out);
    const std::size_t dash = out.find(" - ");
    return dash == std::string::npos ? out : out.substr(dash + 3);
}

}  // namespace enginetest
