// Fuzz target of the shared write ring's entry reader: another program's bytes as the ring's
// header and entries, drained into the write queues of two ports (the fake driver behind them),
// and every queued write carried out: "#DO#" and "#MEM#" commands, dividers (kind 100), bit, word
// and block writes, VIP re-reads.
//
// Input: byte 0 says what is left as given (bit 0 the indexes, bit 1 the ports of the entries,
// bit 7 the validity mark); bytes 1-4 the read and write index; the rest the entries from the slot
// after the read index on. Unless left as given, the indexes are taken into range, the write index
// put after the last entry, and each entry's port made 0 or 1, so most inputs reach the writes.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "scanner/engine/protocol_dispatch.h"
#include "scanner/engine/scan_cycle.h"
#include "scanner/engine/tests/fake_protocol.h"
#include "scanner/engine/write_commands.h"
#include "scanner/host/port_table.h"
#include "scanner/host/scan_port.h"
#include "scanner/host/shared_write_ring.h"
#include "scanner/host/system_status_memory.h"
#include "scanner/host/write_queue.h"
#include "tools/fuzz/fuzz_support.h"

namespace {

const char kScanFile[] =
    "DEVICE, NONE\nPROTOCOL, DLL-Fake\nActiveThread, 0\nBUF_LENGTH, 100\nBUF_LENGTH_FLOAT, 50\n"
    "BUF_LENGTH_DWORD, 50\nBUF_LENGTH_STRING, 10\nBUF_LENGTH_DOUBLE, 10\nBUF_LENGTH_INT64, 10\n"
    "READ, 1, 3, 0, 0, 10\nFLOAT, 2, 4, 10, 5, 5\nSTRING, 3, S, 0, 0, 2\n";

void SetUpPorts() {
    vlfuzz::PrivateBase();
    for (const char* name : {"/SCAN/SCAN.000", "/SCAN/SCAN.001"}) {
        vlfuzz::WriteInputFile(vlfuzz::ProjectFolder() + name, reinterpret_cast<const uint8_t*>(kScanFile),
                               sizeof kScanFile - 1);
    }
    SetProtocolBinderForTest(enginetest::FakeBinder);
    OpenSystemStatusMemory();
    InitAllPorts(nullptr);
    std::atexit(CloseAllPorts);
    // The first scan step binds the driver.
    for (int n : {0, 1}) RunScanCycle(GetScanPort(n));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (SetUpPorts(), true);
    (void)ready;
    static std::vector<uint8_t> memory(sizeof(SharedWriteRing));
    if (size < 5) return 0;
    auto* ring = reinterpret_cast<SharedWriteRing*>(memory.data());
    std::memset(memory.data(), 0, memory.size());
    const uint8_t asGiven = data[0];
    int16_t read, write;
    std::memcpy(&read, data + 1, 2);
    std::memcpy(&write, data + 3, 2);
    data += 5;
    size -= 5;
    const size_t entries = (size + sizeof(WriteEntry) - 1) / sizeof(WriteEntry);
    if (!(asGiven & 1)) {
        read = static_cast<int16_t>((read & 0x7FFF) % kSharedRingSlots);
        write = static_cast<int16_t>((read + entries) % kSharedRingSlots);
    }
    for (size_t i = 0; i < entries && i < kSharedRingSlots; ++i) {
        WriteEntry& slot = ring->slots[(read + 1 + i) % kSharedRingSlots];
        const size_t at = i * sizeof(WriteEntry);
        std::memcpy(&slot, data + at, std::min(sizeof(WriteEntry), size - at));
        if (!(asGiven & 2)) slot.port = static_cast<int16_t>(slot.port & 1);
    }
    ring->validityMark = (asGiven & 0x80) ? static_cast<int32_t>(asGiven) : kSharedRingBytes;
    ring->readIndex = read;
    ring->writeIndex = write;

    enginetest::ResetFakeProtocol();
    DrainSharedWriteRing(ring);
    for (int n : {0, 1}) {
        ScanPort* port = GetScanPort(n);
        for (int pass = 0; pass < 50 && WriteQueueLength(port->writeQueue) > 0; ++pass) RunWriteQueue(port);
    }
    return 0;
}
