#pragma once
// A fake driver behind a real DriverFunctionTable, and a binder that gives it to every port the
// scan step binds. Each port has its own script: the results its reads and writes answer (then a
// default), and a record of every call. Ports may run on their own threads: the record is guarded
// and the counters are atomics.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "scanner/host/driver_function_table.h"
#include "scanner/host/scan_port.h"

namespace enginetest {

struct FakeWrite {
    char kind;  // 'b' bit, 'w' word, 'k' block
    int station;
    int address;
    double value;
    std::string typeText;
    int subValue;
    std::string addressHex;
    int count;
    int blockType;
};

struct FakePort {
    std::mutex mutex;
    std::deque<int> readResults;  // answered in order, then defaultRead
    int defaultRead = PROTOCOL_OK;
    std::deque<int> writeResults;
    int defaultWrite = PROTOCOL_OK;
    std::vector<int> readIndexes;  // the method index of every read call
    std::vector<uint32_t> readTicks;
    std::vector<FakeWrite> writes;
    std::vector<int> bindLines;    // the line of every binding
    std::function<void(LOCAL_PORT_STRUCT*)> onRead;
    std::function<void(const FakeWrite&)> onWrite;
    std::function<void()> onDraw;  // runs inside a read-method row's draw
    std::string errorText;         // what ProtocolGetErrMsg2 answers (empty: the driver set none)
    std::atomic<int> reads{0};
    std::atomic<int> unInits{0};
    std::atomic<int> errorTextFetches{0};
    std::atomic<int> draws{0};

    std::vector<int> Indexes();
    std::vector<FakeWrite> Writes();
};

// The script of port n (0..255).
FakePort& Fake(int port);
// Every script back to its defaults.
void ResetFakeProtocol();

// The fake's entry points; withBlockWrite/withErrorText leave those optional exports out.
DriverFunctionTable FakeDriverTable(bool withBlockWrite = true, bool withErrorText = true);
// Binds the port to the fake driver (protocol type 15) and records the line.
void FakeBinder(void* mainWindow, ScanPort& port, int line);

// The last message without its time prefix.
std::string LastMessage();

}  // namespace enginetest
