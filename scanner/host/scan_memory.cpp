#include "scanner/host/shared_cells.h"
#include "scanner/host/scan_memory.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <shared_mutex>

#include "common/checksum.h"
#include "platform/clock.h"
#include "platform/named_object_status.h"
#include "scanner/host/port_table.h"
#include "scanner/host/scan_memory_layout.h"
#include "scanner/host/scan_port.h"
#include "scanner/host/shared_object_report.h"

namespace {

// Information blocks live for the life of the program, outside the port records (which a restart
// zeroes), so a restarted port opens the same block again.
plat::SharedMemory g_information[kPortCount];
// What each port's Information block says, kept here too: one that another program cut is made
// anew with what its mapping showed, and where the cut took the counts they are written again.
std::mutex g_keptLock;
ScanMemoryInformation g_keptInformation[kPortCount];

// Guards a port's area pointers against a restart on the user-interface thread while a driver of
// another port stores into this port through the callbacks by port number. Shared for those
// callbacks, exclusive while areas are created or released. Stores by record need no guard: only
// the port's own scan step makes them, and it is stopped before the areas go.
std::shared_mutex g_areaGuard[kPortCount];

// Blocks of a port given up on because another process held their guard or lock file past the
// wait (NamedObjectProblem::Busy), one bit per ScanArea and kInformationPending for the
// Information block. The port's scan step tries them again (RetryScanMemory) at most this often.
constexpr uint32_t kScanMemoryRetryMs = 5000;
constexpr uint32_t kInformationPending = 1u << kScanAreaCount;
std::atomic<uint32_t> g_pending[kPortCount];
std::atomic<uint32_t> g_lastRetry[kPortCount];

// What a block of the port's scan memory that cannot be had costs the programs reading it.
std::string Unpublished(int port, const char* what, const plat::NamedObjectStatus& status) {
    return "port " + std::to_string(port) + "'s " + what + " is not published" +
           (status.problem == plat::NamedObjectProblem::Busy ? " until it can be made (tried again every 5 s)" : "");
}

// Says what became of a block's create, each problem once.
void SayArea(int port, const std::string& what, const plat::NamedObjectStatus& status) {
    ReportSharedObject(status, Unpublished(port, what.c_str(), status));
}

bool Busy(const plat::SharedMemory& mapping) { return mapping.status().problem == plat::NamedObjectProblem::Busy; }

inline bool InArea(const void* memory, int32_t count, int64_t index) {
    return memory != nullptr && index >= 0 && index < count;
}

void StoreText(StringCell& cell, const char* text) {
    std::size_t n = text ? strnlen(text, SCAN_STRING_MAX_CHARS) : 0;
    for (std::size_t i = 0; i < n; ++i) StoreShared(cell.text[i], text[i]);
    StoreShared(cell.text[n], '\0');
    SetWrittenMark(cell.written);
}

template <typename Cell>
void ClearMarks(Cell* cells, int32_t count) {
    for (int32_t i = 0; i < count; ++i) StoreShared(cells[i].written, uint8_t{0});
}

void ClearMarksOf(ScanArea area, void* view, int32_t count) {
    switch (area) {
        case kAreaWord: ClearMarks(static_cast<WordCell*>(view), count); break;
        case kAreaDword: ClearMarks(static_cast<DwordCell*>(view), count); break;
        case kAreaFloat: ClearMarks(static_cast<FloatCell*>(view), count); break;
        case kAreaString: ClearMarks(static_cast<StringCell*>(view), count); break;
        case kAreaDouble: ClearMarks(static_cast<DoubleCell*>(view), count); break;
        case kAreaInt64: ClearMarks(static_cast<Int64Cell*>(view), count); break;
        case kAreaSystem: break;
    }
}

// The view pointer and count fields of LOCAL_PORT_STRUCT that belong to an area.
void** AreaPointer(LOCAL_PORT_STRUCT& lp, ScanArea area) {
    switch (area) {
        case kAreaWord: return reinterpret_cast<void**>(&lp.wordMemory);
        case kAreaDword: return reinterpret_cast<void**>(&lp.dwordMemory);
        case kAreaFloat: return reinterpret_cast<void**>(&lp.floatMemory);
        case kAreaString: return reinterpret_cast<void**>(&lp.stringMemory);
        case kAreaDouble: return reinterpret_cast<void**>(&lp.doubleMemory);
        case kAreaInt64: return reinterpret_cast<void**>(&lp.int64Memory);
        case kAreaSystem: return nullptr;
    }
    return nullptr;
}

int32_t* AreaCount(LOCAL_PORT_STRUCT& lp, ScanArea area) {
    switch (area) {
        case kAreaWord: return &lp.wordCount;
        case kAreaDword: return &lp.dwordCount;
        case kAreaFloat: return &lp.floatCount;
        case kAreaString: return &lp.stringCount;
        case kAreaDouble: return &lp.doubleCount;
        case kAreaInt64: return &lp.int64Count;
        case kAreaSystem: return nullptr;
    }
    return nullptr;
}

// Makes the area's block and sets its pointer (its count first: readers look at the pointer,
// then at the count). true when another process's lock held it up (Busy).
bool CreateArea(ScanPort& port, ScanArea area) {
    LOCAL_PORT_STRUCT& lp = port.localPort;
    int32_t* count = AreaCount(lp, area);
    if (*count <= 0) return false;
    std::size_t cellSize = ScanAreaCellSize(area);
    plat::SharedMemory& mapping = port.memoryMappings[area];
    // A block without one whole cell is one cut short: it is made anew, whoever holds it.
    const bool made = mapping.Create(ScanAreaName(lp.portNumber, area), static_cast<std::size_t>(*count) * cellSize,
                                     nullptr, cellSize);
    SayArea(lp.portNumber, std::string(ScanAreaSuffix(area)) + " memory", mapping.status());
    if (!made) return Busy(mapping);
    // A block that another program still holds keeps the size its creator gave it. Use only the
    // cells that really lie inside it, so no store ever runs past the mapping.
    std::size_t realCells = mapping.size() / cellSize;
    if (realCells == 0) {
        mapping.Close();
        return false;
    }
    if (realCells < static_cast<std::size_t>(*count)) *count = static_cast<int32_t>(realCells);
    ClearMarksOf(area, mapping.data(), *count);
    *AreaPointer(lp, area) = mapping.data();
    return false;
}

bool CreateSystemArea(ScanPort& port) {
    plat::SharedMemory& mapping = port.memoryMappings[kAreaSystem];
    const bool made = mapping.Create(ScanAreaName(port.localPort.portNumber, kAreaSystem), kSystemAreaBytes, nullptr,
                                     kSystemAreaBytes);
    SayArea(port.localPort.portNumber, "SYSTEM memory", mapping.status());
    if (!made) return Busy(mapping);
    // The SYSTEM words are written at fixed indexes up to 999: a smaller block left by an old
    // holder cannot carry them.
    if (mapping.size() < kSystemAreaBytes) {
        mapping.Close();
        return false;
    }
    port.systemMemory = static_cast<uint16_t*>(mapping.data());
    return false;
}

// The areas in the order they are made; each answers whether it is held up.
constexpr ScanArea kCreateOrder[] = {kAreaWord, kAreaFloat, kAreaDword, kAreaString, kAreaSystem, kAreaDouble, kAreaInt64};

bool CreateAnyArea(ScanPort& port, ScanArea area) {
    return area == kAreaSystem ? CreateSystemArea(port) : CreateArea(port, area);
}

void StoreInformation(ScanMemoryInformation* info, const ScanMemoryInformation& kept) {
    StoreShared(info->wordCount, kept.wordCount);
    StoreShared(info->floatCount, kept.floatCount);
    StoreShared(info->dwordCount, kept.dwordCount);
    StoreShared(info->stringCount, kept.stringCount);
    StoreShared(info->systemCount, kept.systemCount);
    StoreShared(info->doubleCount, kept.doubleCount);
    StoreShared(info->int64Count, kept.int64Count);
    StoreShared(info->checksum, kept.checksum);
}

void WriteInformation(int port, const LOCAL_PORT_STRUCT& lp) {
    std::lock_guard<std::mutex> lock(g_keptLock);
    ScanMemoryInformation& kept = g_keptInformation[port];
    kept.wordCount = lp.wordCount;
    kept.floatCount = lp.floatCount;
    kept.dwordCount = lp.dwordCount;
    kept.stringCount = lp.stringCount;
    kept.systemCount = kSystemWordCount;
    kept.doubleCount = lp.doubleCount;
    kept.int64Count = lp.int64Count;
    // The sum of the seven counts' bytes (0..27): the same value a new block always had, and one
    // a reader can recompute, whatever an earlier run left in the checksum field.
    int32_t counts[7] = {lp.wordCount, lp.floatCount, lp.dwordCount, lp.stringCount,
                         kSystemWordCount, lp.doubleCount, lp.int64Count};
    kept.checksum = Checksum16(counts, sizeof counts);
    StoreInformation(static_cast<ScanMemoryInformation*>(g_information[port].data()), kept);
}

// On the thread that made the block anew.
void WriteInformationAgain(int port) {
    std::lock_guard<std::mutex> lock(g_keptLock);
    StoreInformation(static_cast<ScanMemoryInformation*>(g_information[port].data()), g_keptInformation[port]);
}

// Makes the Information block and the areas of pending (all of them the first time), then writes
// the counts; answers what is still held up. It stops at the first block that is: whoever holds
// the guard holds up the others too, and each would cost another look.
uint32_t CreatePending(ScanPort& port, uint32_t pending) {
    LOCAL_PORT_STRUCT& lp = port.localPort;
    const int n = lp.portNumber;
    plat::SharedMemory& information = g_information[n];
    if (pending & kInformationPending) {
        information.WhenRemade([n] { WriteInformationAgain(n); });
        const bool made = information.Create(ScanInformationName(n), sizeof(ScanMemoryInformation), nullptr,
                                             sizeof(ScanMemoryInformation));
        SayArea(n, "scan memory", information.status());
        if (!made) return Busy(information) ? pending : 0;
        if (information.size() < sizeof(ScanMemoryInformation)) {
            // Someone else's block of that name, too small to carry the counts: no scan memory.
            information.Close();
            return 0;
        }
        pending &= ~kInformationPending;
    }
    for (const ScanArea area : kCreateOrder) {
        const uint32_t bit = 1u << area;
        if ((pending & bit) == 0) continue;
        if (CreateAnyArea(port, area)) break;
        pending &= ~bit;
    }
    // Written after the areas, so that a count cut to a smaller existing block is the count readers
    // see.
    WriteInformation(n, lp);
    return pending;
}

ScanPort* PortInUse(int port) {
    if (port < 0 || port >= PortsInUse()) return nullptr;
    return GetScanPort(port);
}

}  // namespace

const char* ScanAreaSuffix(ScanArea area) {
    switch (area) {
        case kAreaWord: return "WORD";
        case kAreaDword: return "DWORD";
        case kAreaFloat: return "FLOAT";
        case kAreaString: return "STRING";
        case kAreaSystem: return "SYSTEM";
        case kAreaDouble: return "DOUBLE";
        case kAreaInt64: return "INT64";
    }
    return "";
}

std::size_t ScanAreaCellSize(ScanArea area) {
    switch (area) {
        case kAreaWord: return sizeof(WordCell);
        case kAreaDword: return sizeof(DwordCell);
        case kAreaFloat: return sizeof(FloatCell);
        case kAreaString: return sizeof(StringCell);
        case kAreaSystem: return sizeof(uint16_t);
        case kAreaDouble: return sizeof(DoubleCell);
        case kAreaInt64: return sizeof(Int64Cell);
    }
    return 1;
}

std::string ScanAreaName(int port, ScanArea area) {
    char name[64];
    std::snprintf(name, sizeof name, "TarviskPort%03d_Memory%s", port, ScanAreaSuffix(area));
    return name;
}

std::string ScanInformationName(int port) {
    char name[64];
    std::snprintf(name, sizeof name, "TarviskPort%03d_Information", port);
    return name;
}

void CreateScanMemory(ScanPort& port) {
    LOCAL_PORT_STRUCT& lp = port.localPort;
    int n = lp.portNumber;
    if (n < 0 || n >= kPortCount) return;
    std::unique_lock<std::shared_mutex> guard(g_areaGuard[n]);

    lp.wordMemory = nullptr;
    lp.floatMemory = nullptr;
    lp.dwordMemory = nullptr;
    lp.stringMemory = nullptr;
    lp.doubleMemory = nullptr;
    lp.int64Memory = nullptr;
    port.systemMemory = nullptr;

    const uint32_t areas = (1u << kScanAreaCount) - 1;
    g_pending[n].store(CreatePending(port, g_information[n].isOpen() ? areas : areas | kInformationPending));
    g_lastRetry[n].store(plat::TickCount());
}

void RetryScanMemory(ScanPort& port) {
    const int n = port.localPort.portNumber;
    if (n < 0 || n >= kPortCount || g_pending[n].load() == 0) return;
    if (plat::TickCount() - g_lastRetry[n].load() < kScanMemoryRetryMs) return;
    std::unique_lock<std::shared_mutex> guard(g_areaGuard[n]);
    const uint32_t pending = CreatePending(port, g_pending[n].load());
    g_pending[n].store(pending);
    g_lastRetry[n].store(plat::TickCount());
    if (pending == 0) {
        plat::ReportNamedObjectNotice("published:" + std::to_string(n), "port " + std::to_string(n) + "'s scan memory is published now");
    }
}

void ReleaseScanMemory(ScanPort& port) {
    LOCAL_PORT_STRUCT& lp = port.localPort;
    int n = lp.portNumber;
    std::unique_lock<std::shared_mutex> guard;
    if (n >= 0 && n < kPortCount) {
        guard = std::unique_lock<std::shared_mutex>(g_areaGuard[n]);
        g_pending[n].store(0);
    }
    static const ScanArea kOrder[] = {kAreaWord, kAreaFloat, kAreaDword, kAreaString,
                                      kAreaSystem, kAreaDouble, kAreaInt64};
    for (ScanArea area : kOrder) {
        if (area == kAreaSystem) {
            port.systemMemory = nullptr;
        } else {
            *AreaPointer(lp, area) = nullptr;
        }
        port.memoryMappings[area].Close();
    }
}

// ---- Stores and peeks by record -------------------------------------------------------------

int PokeMemoryWORD(LOCAL_PORT_STRUCT* p, int32_t index, uint16_t value) {
    if (p == nullptr || !InArea(p->wordMemory, p->wordCount, index)) return 0;
    WordCell& cell = p->wordMemory[index];
    StoreShared(cell.value, value);
    SetWrittenMark(cell.written);
    return 1;
}

int PokeMemoryFLOAT(LOCAL_PORT_STRUCT* p, int32_t index, float value) {
    if (p == nullptr || !InArea(p->floatMemory, p->floatCount, index)) return 0;
    FloatCell& cell = p->floatMemory[index];
    StoreShared(cell.value, value);
    SetWrittenMark(cell.written);
    return 1;
}

int PokeMemoryDWORD(LOCAL_PORT_STRUCT* p, int32_t index, uint32_t value) {
    if (p == nullptr || !InArea(p->dwordMemory, p->dwordCount, index)) return 0;
    DwordCell& cell = p->dwordMemory[index];
    StoreShared(cell.value, value);
    SetWrittenMark(cell.written);
    return 1;
}

int PokeMemorySTRING(LOCAL_PORT_STRUCT* p, int32_t index, const char* text) {
    if (p == nullptr || !InArea(p->stringMemory, p->stringCount, index)) return 0;
    StoreText(p->stringMemory[index], text);
    return 1;
}

int PokeMemoryDOUBLE(LOCAL_PORT_STRUCT* p, int32_t index, double value) {
    if (p == nullptr || !InArea(p->doubleMemory, p->doubleCount, index)) return 0;
    DoubleCell& cell = p->doubleMemory[index];
    StoreShared(cell.value, value);
    SetWrittenMark(cell.written);
    return 1;
}

int PokeMemoryINT64(LOCAL_PORT_STRUCT* p, int32_t index, int64_t value) {
    if (p == nullptr || !InArea(p->int64Memory, p->int64Count, index)) return 0;
    Int64Cell& cell = p->int64Memory[index];
    StoreShared(cell.value, value);
    SetWrittenMark(cell.written);
    return 1;
}

void PokeWORD(LOCAL_PORT_STRUCT* p, uint16_t index, uint16_t value) { PokeMemoryWORD(p, index, value); }
void PokeFLOAT(LOCAL_PORT_STRUCT* p, uint16_t index, float value) { PokeMemoryFLOAT(p, index, value); }
void PokeDWORD(LOCAL_PORT_STRUCT* p, uint16_t index, uint32_t value) { PokeMemoryDWORD(p, index, value); }
void PokeSTRING(LOCAL_PORT_STRUCT* p, uint16_t index, const char* text) { PokeMemorySTRING(p, index, text); }
void PokeDOUBLE(LOCAL_PORT_STRUCT* p, uint16_t index, double value) { PokeMemoryDOUBLE(p, index, value); }
void PokeINT64(LOCAL_PORT_STRUCT* p, uint16_t index, int64_t value) { PokeMemoryINT64(p, index, value); }

int64_t DoubleToI64(double value) {
    if (std::isnan(value)) return 0;
    // 2^63 is exactly representable; every double below it converts.
    if (value >= 9223372036854775808.0) return INT64_MAX;
    if (value <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(value);
}

float DoubleToFloat(double value) {
    if (value > static_cast<double>(std::numeric_limits<float>::max())) return std::numeric_limits<float>::infinity();
    if (value < -static_cast<double>(std::numeric_limits<float>::max())) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

uint32_t DoubleToU32(double value) {
    return static_cast<uint32_t>(static_cast<uint64_t>(DoubleToI64(value)));
}

void PokeByMethodType(LOCAL_PORT_STRUCT* p, const SCAN_METHOD_STRUCT* method, uint16_t index, double value) {
    if (p == nullptr || method == nullptr) return;
    switch (method->dataType) {
        case DATA_TYPE_FLOAT: PokeFLOAT(p, index, DoubleToFloat(value)); break;
        case DATA_TYPE_DWORD: PokeDWORD(p, index, DoubleToU32(value)); break;
        case DATA_TYPE_DOUBLE: PokeDOUBLE(p, index, value); break;
        case DATA_TYPE_INT64: PokeINT64(p, index, DoubleToI64(value)); break;
        default: PokeWORD(p, index, static_cast<uint16_t>(DoubleToU32(value) & 0xFFFFu)); break;
    }
}

uint16_t PeekWORD(LOCAL_PORT_STRUCT* p, int32_t index) {
    if (p == nullptr || !InArea(p->wordMemory, p->wordCount, index)) return 0;
    return LoadShared(p->wordMemory[index].value);
}

uint32_t PeekDWORD(LOCAL_PORT_STRUCT* p, int32_t index) {
    if (p == nullptr || !InArea(p->dwordMemory, p->dwordCount, index)) return 0;
    return LoadShared(p->dwordMemory[index].value);
}

double PeekFLOAT(LOCAL_PORT_STRUCT* p, int32_t index) {
    if (p == nullptr || !InArea(p->floatMemory, p->floatCount, index)) return 0.0;
    return LoadShared(p->floatMemory[index].value);
}

double PeekDOUBLE(LOCAL_PORT_STRUCT* p, int32_t index) {
    if (p == nullptr || !InArea(p->doubleMemory, p->doubleCount, index)) return 0.0;
    return LoadShared(p->doubleMemory[index].value);
}

int64_t PeekINT64(LOCAL_PORT_STRUCT* p, int32_t index) {
    if (p == nullptr || !InArea(p->int64Memory, p->int64Count, index)) return 0;
    return LoadShared(p->int64Memory[index].value);
}

int PeekSTRING(LOCAL_PORT_STRUCT* p, int32_t index, char* out) {
    if (out == nullptr) return 0;
    if (p == nullptr || !InArea(p->stringMemory, p->stringCount, index)) {
        out[0] = '\0';
        return 0;
    }
    CopyStringCell(p->stringMemory[index], out);
    return 1;
}

// ---- Callbacks by port number ---------------------------------------------------------------

namespace {

template <typename Fn>
auto WithPort(int port, Fn fn) -> decltype(fn(static_cast<LOCAL_PORT_STRUCT*>(nullptr))) {
    ScanPort* record = PortInUse(port);
    if (record == nullptr) return {};
    std::shared_lock<std::shared_mutex> guard(g_areaGuard[port]);
    return fn(&record->localPort);
}

}  // namespace

int PokeValuePortWORD(int port, int index, uint16_t value) {
    return WithPort(port, [&](LOCAL_PORT_STRUCT* p) { return PokeMemoryWORD(p, index, value); });
}

int PokeValuePortDWORD(int port, int index, uint32_t value) {
    return WithPort(port, [&](LOCAL_PORT_STRUCT* p) { return PokeMemoryDWORD(p, index, value); });
}

int PokeValuePortFLOAT(int port, int index, double value) {
    return WithPort(port, [&](LOCAL_PORT_STRUCT* p) { return PokeMemoryFLOAT(p, index, DoubleToFloat(value)); });
}

int PokeValuePortSTRING(int port, int index, const char* text) {
    return WithPort(port, [&](LOCAL_PORT_STRUCT* p) { return PokeMemorySTRING(p, index, text); });
}

int PokeValuePortDOUBLE(int port, int index, double value) {
    return WithPort(port, [&](LOCAL_PORT_STRUCT* p) { return PokeMemoryDOUBLE(p, index, value); });
}

int PokeValuePortINT64(int port, int index, int64_t value) {
    return WithPort(port, [&](LOCAL_PORT_STRUCT* p) { return PokeMemoryINT64(p, index, value); });
}

uint16_t PeekValuePortWORD(int port, int index) {
    return WithPort(port, [&](LOCAL_PORT_STRUCT* p) { return PeekWORD(p, index); });
}

uint32_t PeekValuePortDWORD(int port, int index) {
    return WithPort(port, [&](LOCAL_PORT_STRUCT* p) { return PeekDWORD(p, index); });
}

double PeekValuePortFLOAT(int port, int index) {
    return WithPort(port, [&](LOCAL_PORT_STRUCT* p) { return PeekFLOAT(p, index); });
}

int PeekValuePortSTRING(int port, int index, char* out) {
    if (out == nullptr) return 0;
    out[0] = '\0';
    return WithPort(port, [&](LOCAL_PORT_STRUCT* p) { return PeekSTRING(p, index, out); });
}

double PeekValuePortDOUBLE(int port, int index) {
    return WithPort(port, [&](LOCAL_PORT_STRUCT* p) { return PeekDOUBLE(p, index); });
}

int64_t PeekValuePortINT64(int port, int index) {
    return WithPort(port, [&](LOCAL_PORT_STRUCT* p) { return PeekINT64(p, index); });
}

int RoundToInt(double value) {
    char text[400];
    std::snprintf(text, sizeof text, "%.0f", value);
    // Read back as the panel did, but a value beyond the 32-bit range is held to it instead of
    // overflowing.
    const long long parsed = std::strtoll(text, nullptr, 10);
    if (parsed > 2147483647LL) return 2147483647;
    if (parsed < -2147483648LL) return -2147483647 - 1;
    return static_cast<int>(parsed);
}
