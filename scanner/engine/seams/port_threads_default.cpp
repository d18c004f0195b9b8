#include <atomic>

#include "scanner/engine/port_table.h"
#include "scanner/engine/replaceable.h"
#include "scanner/engine/scan_memory_layout.h"
#include "scanner/engine/scan_port.h"
#include "scanner/engine/seams/port_threads.h"

// Without the scan cycle no port thread exists: nothing to start or stop.
VL_REPLACEABLE void StartPortScanThread(int) {}
VL_REPLACEABLE void StopPortScanThread(int) {}
VL_REPLACEABLE void ClearAllPortThreadRunFlags() {}

namespace {

// A NetClient port's SYSTEM words belong to the memory its peer mirrors; the host leaves them.
uint16_t* SystemWordsOf(ScanPort* port) {
    if (port == nullptr || port->systemMemory == nullptr) return nullptr;
    if (port->localPort.device.deviceType == DEVICE_TYPE_NET_CLIENT) return nullptr;
    return port->systemMemory;
}

}  // namespace

VL_REPLACEABLE void SetPortSystemWord(ScanPort* port, uint16_t word, uint16_t value) {
    uint16_t* words = SystemWordsOf(port);
    if (words == nullptr || word >= kSystemWordCount) return;
    std::atomic_ref<uint16_t>(words[word]).store(value, std::memory_order_relaxed);
}

VL_REPLACEABLE void SetPortStatusBit(ScanPort* port, uint16_t bit, uint8_t on) {
    uint16_t* words = SystemWordsOf(port);
    if (words == nullptr || bit / 16 >= kSystemWordCount) return;
    // Status words are shared by the scan step, the write queue and the duplex link: an atomic
    // read-modify-write keeps one writer from undoing another's bit.
    std::atomic_ref<uint16_t> w(words[bit / 16]);
    uint16_t mask = static_cast<uint16_t>(1u << (bit % 16));
    if (on) {
        w.fetch_or(mask, std::memory_order_relaxed);
    } else {
        w.fetch_and(static_cast<uint16_t>(~mask), std::memory_order_relaxed);
    }
}

VL_REPLACEABLE void SetPortStatusBitByIndex(int port, uint16_t bit, uint8_t on) {
    if (port < 0 || port >= PortsInUse()) return;
    SetPortStatusBit(GetScanPort(port), bit, on);
}

VL_REPLACEABLE void SetPortSystemDword(ScanPort* port, uint16_t word, uint32_t value) {
    SetPortSystemWord(port, word, static_cast<uint16_t>(value & 0xFFFFu));
    SetPortSystemWord(port, static_cast<uint16_t>(word + 1), static_cast<uint16_t>(value >> 16));
}
