#pragma once
// Loads and stores of scan-memory cells and port-record fields that other threads and other
// programs use at the same time: every access is atomic (a value is never torn), and a STRING
// cell is copied byte by byte and bounded to its 255 characters, whatever another program left
// in it (it may hold no zero byte at all). The scan memory, the network memory server, the duplex
// link and the views all read and write the cells through these.
#include <atomic>
#include <cstdint>

#include "drivers/framework/abi/port_records.h"

template <typename T>
inline T LoadShared(const T& field) {
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

template <typename T>
inline void StoreShared(T& field, T value) {
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

// The written mark goes after the value (release); reading it first (acquire) and the value
// after gives a value at least as new as the mark.
inline bool IsWrittenMark(const uint8_t& mark) {
    return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(mark)).load(std::memory_order_acquire) != 0;
}
inline void SetWrittenMark(uint8_t& mark) { std::atomic_ref<uint8_t>(mark).store(1, std::memory_order_release); }

// The cell's text into out (SCAN_STRING_MAX_CHARS + 1 bytes), ended by a zero byte; answers its
// length (0 to 255).
inline int CopyStringCell(const StringCell& cell, char* out) {
    int n = 0;
    for (; n < SCAN_STRING_MAX_CHARS; ++n) {
        const char c = LoadShared(cell.text[n]);
        if (c == '\0') break;
        out[n] = c;
    }
    out[n] = '\0';
    return n;
}
