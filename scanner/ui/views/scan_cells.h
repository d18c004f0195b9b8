#pragma once
// Reading a port's scan memory for the views. Port threads and other programs store into the
// cells while the views read them, so every load is atomic (a value is never torn) and a STRING
// cell is copied byte by byte and bounded, whatever another program left in it.
#include <atomic>
#include <cstdint>
#include <string>

#include "drivers/framework/abi/port_records.h"
#include "scanner/host/shared_cells.h"

struct ScanPort;

namespace ui {

// Memory pages of the scan memory view: the data types, then the SYSTEM words.
enum MemoryPage : int {
    kPageWord = 0,
    kPageFloat = 1,
    kPageDword = 2,
    kPageString = 3,
    kPageDouble = 4,
    kPageInt64 = 5,
    kPageSystem = 6,
};
inline constexpr int kMemoryPageCount = 7;
inline constexpr int kSystemWords = 1000;

// One element as the view shows it.
struct CellSnapshot {
    bool written = false;
    uint64_t bits = 0;   // the value's own bit pattern (u16, f32, u32, f64, i64), zero-extended
    double value = 0.0;  // the value widened to f64
    std::string text;    // STRING only: at most 255 characters
};

// A field of the port record that the port's thread changes while the views look (line in use,
// device-open result, protocol type): loaded whole.
template <typename T>
T ReadShared(const T& field) {
    return LoadShared(field);
}

// Number of elements on the page (1000 for SYSTEM when the port has SYSTEM memory).
int PageElementCount(const ScanPort& port, int page);
// Element i of the page; an element outside the page reads as zero, not written.
CellSnapshot ReadCell(const ScanPort& port, int page, int index);

}  // namespace ui
