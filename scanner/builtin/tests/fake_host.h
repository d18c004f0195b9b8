#pragma once
// A scripted device and a small host for driving the built-in protocols the way the scan step and
// the write queue do: the protocol talks to the device layer, stores into scan memory and reports
// through MessageDisplay and TraceText; this test host stands in for all of them.
//
// The device follows a script of exchanges: the bytes the protocol must send, then the reply the
// device gives, in chunks (a silent read between chunks, so the protocol has to come back in a
// later step), or silence. Sent bytes that do not match the script fail the test.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/timers.h"
#include "drivers/framework/abi/port_records.h"
#include "drivers/framework/testkit/scripted_device.h"
#include "platform/clock.h"

namespace builtin_test {

using Bytes = std::string;

// Bytes from a list of values: B({0x02, 0x07}).
Bytes B(std::initializer_list<int> values);
// Hexadecimal text of bytes, "02 07 01", for readable failures.
std::string Hex(const Bytes& bytes);
// The frame with its CRC-16/MODBUS appended, low byte first.
Bytes WithCrc(Bytes frame);

// The kit's scripted device (drivers/framework/testkit) with the byte strings and chained script
// calls these tests use; a fault of the script fails the test at once.
class ScriptedDevice {
public:
    ScriptedDevice();

    // The next request the protocol must send (compared once as many bytes have been sent).
    ScriptedDevice& Expect(const Bytes& request);
    // The device's answer to the last expected request; chunkSize > 0 splits it into chunks with a
    // silent read between them.
    ScriptedDevice& Reply(const Bytes& reply, int chunkSize = 0);
    // Bytes waiting in the device before anything is sent (stale input a clear must drop).
    ScriptedDevice& Stale(const Bytes& bytes);

    // Everything sent, in order, and the number of clears.
    Bytes Sent() const;
    int Clears() const { return device_.clears; }
    // True when every expected request was sent and every reply byte was taken.
    bool Done() const { return device_.Done(); }
    int ReplyBytesLeft() const { return static_cast<int>(device_.UnreadBytes()); }

    // Device-layer side.
    int Read(char* buffer, int max);
    int Write(const char* data, int length);
    int Clear();

private:
    vl::testkit::ScriptedDevice device_;
};

// Scan memory of one port, as the host would create it.
struct PortMemory {
    std::vector<WordCell> words;
    std::vector<FloatCell> floats;
    std::vector<DwordCell> dwords;
    std::vector<DoubleCell> doubles;
    std::vector<Int64Cell> int64s;
};

// One port with its record, read methods, response timer, memory and device.
class TestPort {
public:
    explicit TestPort(int portNumber = 3, int wordCount = 100, int floatCount = 100);
    ~TestPort();
    TestPort(const TestPort&) = delete;
    TestPort& operator=(const TestPort&) = delete;

    LOCAL_PORT_STRUCT* operator->() { return &port_; }
    LOCAL_PORT_STRUCT* get() { return &port_; }
    ScriptedDevice& device() { return device_; }

    // Adds a read method and returns its index.
    int AddMethod(int station, const char* type, int start, int buffer, int size, int dataType = DATA_TYPE_WORD);
    SCAN_METHOD_STRUCT& Method(int index) { return methods_[index]; }

    void ResizeWords(int count);
    uint16_t Word(int index) const;
    bool Written(int index) const;  // the WORD cell's written mark
    float Float(int index) const;
    double Double(int index) const;
    uint32_t Dword(int index) const;
    // Number of WORD cells whose written mark is set.
    int WrittenWords() const;
    int WrittenFloats() const;

private:
    void Rebind();

    LOCAL_PORT_STRUCT port_{};
    std::vector<SCAN_METHOD_STRUCT> methods_;
    SecondTimer timer_;
    PortMemory memory_;
    ScriptedDevice device_;
};

// Calls a read the way the scan step does: again while it answers 2, each time after the scan
// cycle's pause (the fake clock moves stepMs). The scan step clears the pending flag after any
// other result. Gives up after maxSteps calls.
struct ReadRun {
    int result = 0;
    int calls = 0;
};
template <typename ReadFn>
ReadRun RunRead(LOCAL_PORT_STRUCT* port, ReadFn read, int stepMs = 100, int maxSteps = 1000) {
    ReadRun run;
    for (;;) {
        run.result = read();
        ++run.calls;
        if (run.result != PROTOCOL_PENDING || run.calls >= maxSteps) break;
        plat::SleepMs(static_cast<uint32_t>(stepMs));
    }
    port->readPending = 0;
    return run;
}

// What the protocols reported.
struct HostLog {
    std::vector<std::string> messages;  // MessageDisplay
    std::vector<std::string> traces;    // TraceText
    std::vector<int> sendLineEnds;      // DisplaySendCodeNextLine, by port
    void Clear();
};
HostLog& Log();

}  // namespace builtin_test
