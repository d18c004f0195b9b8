#include "scanner/host/port_system_words.h"

#include <atomic>

#include "scanner/host/port_table.h"
#include "scanner/host/scan_memory_layout.h"
#include "scanner/host/scan_port.h"

namespace {

constexpr uint16_t kLineInUseBit = 32;

// A NetClient port's SYSTEM words belong to the memory its peer mirrors; the host leaves them.
uint16_t* SystemWordsOf(ScanPort* port) {
    if (port == nullptr || port->systemMemory == nullptr) return nullptr;
    if (port->localPort.device.deviceType == DEVICE_TYPE_NET_CLIENT) return nullptr;
    return port->systemMemory;
}

}  // namespace

void SetPortSystemWord(ScanPort* port, uint16_t word, uint16_t value) {
    uint16_t* words = SystemWordsOf(port);
    if (words == nullptr || word >= kSystemWordCount) return;
    std::atomic_ref<uint16_t>(words[word]).store(value, std::memory_order_relaxed);
}

void SetPortStatusBit(ScanPort* port, uint16_t bit, uint8_t on) {
    uint16_t* words = SystemWordsOf(port);
    if (words == nullptr || bit / 16 >= kSystemWordCount) return;
    // Status words are shared by the scan step, the write queue and the duplex link: an atomic
    // read-modify-write keeps one writer from undoing another's bit.
    std::atomic_ref<uint16_t> w(words[bit / 16]);
    const uint16_t mask = static_cast<uint16_t>(1u << (bit % 16));
    // A good read sets the same five bits every time: a bit already as asked needs no locked write.
    if (((w.load(std::memory_order_relaxed) & mask) != 0) == (on != 0)) return;
    if (on) {
        w.fetch_or(mask, std::memory_order_relaxed);
    } else {
        w.fetch_and(static_cast<uint16_t>(~mask), std::memory_order_relaxed);
    }
}

void SetPortStatusBitByIndex(int port, uint16_t bit, uint8_t on) {
    if (port < 0 || port >= PortsInUse()) return;
    SetPortStatusBit(GetScanPort(port), bit, on);
}

void SetPortSystemDword(ScanPort* port, uint16_t word, uint32_t value) {
    SetPortSystemWord(port, word, static_cast<uint16_t>(value & 0xFFFFu));
    SetPortSystemWord(port, static_cast<uint16_t>(word + 1), static_cast<uint16_t>(value >> 16));
}

void SelectPortLine(ScanPort* port, int line) {
    if (port == nullptr) return;
    port->lineInUse = static_cast<int8_t>(line);
    SetPortStatusBit(port, kLineInUseBit, static_cast<uint8_t>(line != 0));
}
