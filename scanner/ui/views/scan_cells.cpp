#include "scanner/ui/views/scan_cells.h"

#include <atomic>
#include <cstring>

#include "scanner/host/shared_cells.h"
#include "scanner/host/scan_port.h"

namespace ui {

namespace {

template <typename T>
uint64_t Bits(T value) {
    if constexpr (sizeof(T) == 8) {
        uint64_t b;
        std::memcpy(&b, &value, 8);
        return b;
    } else if constexpr (sizeof(T) == 4) {
        uint32_t b;
        std::memcpy(&b, &value, 4);
        return b;
    } else {
        return static_cast<uint16_t>(value);
    }
}

}  // namespace

int PageElementCount(const ScanPort& port, int page) {
    const LOCAL_PORT_STRUCT& lp = port.localPort;
    switch (page) {
    case kPageWord: return lp.wordMemory ? lp.wordCount : 0;
    case kPageFloat: return lp.floatMemory ? lp.floatCount : 0;
    case kPageDword: return lp.dwordMemory ? lp.dwordCount : 0;
    case kPageString: return lp.stringMemory ? lp.stringCount : 0;
    case kPageDouble: return lp.doubleMemory ? lp.doubleCount : 0;
    case kPageInt64: return lp.int64Memory ? lp.int64Count : 0;
    case kPageSystem: return port.systemMemory ? kSystemWords : 0;
    default: return 0;
    }
}

CellSnapshot ReadCell(const ScanPort& port, int page, int index) {
    CellSnapshot s;
    if (index < 0 || index >= PageElementCount(port, page)) return s;
    const LOCAL_PORT_STRUCT& lp = port.localPort;
    switch (page) {
    case kPageWord: {
        const WordCell& c = lp.wordMemory[index];
        s.written = IsWrittenMark(c.written);
        const uint16_t v = LoadShared(c.value);
        s.bits = v;
        s.value = v;
        break;
    }
    case kPageFloat: {
        const FloatCell& c = lp.floatMemory[index];
        s.written = IsWrittenMark(c.written);
        const float v = LoadShared(c.value);
        s.bits = Bits(v);
        s.value = v;
        break;
    }
    case kPageDword: {
        const DwordCell& c = lp.dwordMemory[index];
        s.written = IsWrittenMark(c.written);
        const uint32_t v = LoadShared(c.value);
        s.bits = v;
        s.value = v;
        break;
    }
    case kPageString: {
        const StringCell& c = lp.stringMemory[index];
        s.written = IsWrittenMark(c.written);
        char text[SCAN_STRING_MAX_CHARS + 1];
        const int n = CopyStringCell(c, text);
        s.text.assign(text, static_cast<std::size_t>(n));
        break;
    }
    case kPageDouble: {
        const DoubleCell& c = lp.doubleMemory[index];
        s.written = IsWrittenMark(c.written);
        const double v = LoadShared(c.value);
        s.bits = Bits(v);
        s.value = v;
        break;
    }
    case kPageInt64: {
        const Int64Cell& c = lp.int64Memory[index];
        s.written = IsWrittenMark(c.written);
        const int64_t v = LoadShared(c.value);
        s.bits = static_cast<uint64_t>(v);
        s.value = static_cast<double>(v);
        break;
    }
    case kPageSystem: {
        const uint16_t v = LoadShared(port.systemMemory[index]);
        s.bits = v;
        s.value = v;
        break;
    }
    default:
        break;
    }
    return s;
}

}  // namespace ui
