// A second program that maps a port's scan memory by name, as other programs on the panel do, and
// prints what it finds. Usage: engine_scan_memory_reader <port> [<AREA> <index>]...
// Output: "info <word> <float> <dword> <string> <system> <double> <int64> <checksum>", then one line
// per request "<AREA> <index> <written> <value>" (SYSTEM lines carry "-" as mark), or
// "<AREA> <index> missing" when the area or the cell is not there. It reads only inside the
// mapping it got, whatever the Information block claims.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drivers/framework/abi/port_records.h"
#include "platform/shared_memory.h"
#include "scanner/host/scan_memory_layout.h"

namespace {

std::string Name(int port, const char* suffix) {
    char name[64];
    std::snprintf(name, sizeof name, "TarviskPort%03d_%s", port, suffix);
    return name;
}

template <typename Cell>
const Cell* CellAt(const plat::SharedMemory& area, long index) {
    if (!area.isOpen() || index < 0) return nullptr;
    if (static_cast<std::size_t>(index + 1) * sizeof(Cell) > area.size()) return nullptr;
    return static_cast<const Cell*>(area.data()) + index;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    int port = std::atoi(argv[1]);
    plat::SharedMemory info;
    if (!info.Open(Name(port, "Information"), false) || info.size() < sizeof(ScanMemoryInformation)) {
        std::printf("no information\n");
        return 1;
    }
    ScanMemoryInformation in;
    std::memcpy(&in, info.data(), sizeof in);
    std::printf("info %d %d %d %d %d %d %d %u\n", in.wordCount, in.floatCount, in.dwordCount,
                in.stringCount, in.systemCount, in.doubleCount, in.int64Count,
                static_cast<unsigned>(in.checksum));

    for (int i = 2; i + 1 < argc; i += 2) {
        std::string area = argv[i];
        long index = std::atol(argv[i + 1]);
        plat::SharedMemory mapping;
        mapping.Open(Name(port, ("Memory" + area).c_str()), false);
        const char* a = area.c_str();
        if (area == "WORD") {
            if (auto* c = CellAt<WordCell>(mapping, index)) {
                std::printf("%s %ld %u %u\n", a, index, c->written, c->value);
                continue;
            }
        } else if (area == "FLOAT") {
            if (auto* c = CellAt<FloatCell>(mapping, index)) {
                std::printf("%s %ld %u %g\n", a, index, c->written, c->value);
                continue;
            }
        } else if (area == "DWORD") {
            if (auto* c = CellAt<DwordCell>(mapping, index)) {
                std::printf("%s %ld %u %u\n", a, index, c->written, c->value);
                continue;
            }
        } else if (area == "STRING") {
            if (auto* c = CellAt<StringCell>(mapping, index)) {
                char text[SCAN_STRING_CELL_TEXT];
                std::memcpy(text, c->text, sizeof text - 1);
                text[sizeof text - 1] = '\0';
                std::printf("%s %ld %u %s\n", a, index, c->written, text);
                continue;
            }
        } else if (area == "DOUBLE") {
            if (auto* c = CellAt<DoubleCell>(mapping, index)) {
                std::printf("%s %ld %u %.17g\n", a, index, c->written, c->value);
                continue;
            }
        } else if (area == "INT64") {
            if (auto* c = CellAt<Int64Cell>(mapping, index)) {
                std::printf("%s %ld %u %" PRId64 "\n", a, index, c->written, c->value);
                continue;
            }
        } else if (area == "SYSTEM") {
            if (auto* w = CellAt<uint16_t>(mapping, index)) {
                std::printf("%s %ld - %u\n", a, index, *w);
                continue;
            }
        }
        std::printf("%s %ld missing\n", a, index);
    }
    std::fflush(stdout);
    return 0;
}
