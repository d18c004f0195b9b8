#pragma once
// Cross-process layout of a port's scan memory: the 32-byte Information block that tells readers
// how large each area is, the area names and the SYSTEM words. The cell layouts themselves live in
// drivers/framework/abi/port_records.h, since drivers reach the cells through LOCAL_PORT_STRUCT.
#include <cstddef>
#include <cstdint>
#include <string>

#include "drivers/framework/abi/port_records.h"

// Information block "TarviskPort%03d_Information".
struct ScanMemoryInformation {
    int32_t wordCount;
    int32_t floatCount;
    int32_t dwordCount;
    int32_t stringCount;
    int32_t systemCount;  // always 1000
    int32_t doubleCount;
    int32_t int64Count;
    uint16_t checksum;    // 16-bit byte sum of bytes 0..29 as they stood before the store
    uint8_t notWritten[2];
};
static_assert(sizeof(ScanMemoryInformation) == 32);
static_assert(offsetof(ScanMemoryInformation, wordCount) == 0);
static_assert(offsetof(ScanMemoryInformation, floatCount) == 4);
static_assert(offsetof(ScanMemoryInformation, dwordCount) == 8);
static_assert(offsetof(ScanMemoryInformation, stringCount) == 12);
static_assert(offsetof(ScanMemoryInformation, systemCount) == 16);
static_assert(offsetof(ScanMemoryInformation, doubleCount) == 20);
static_assert(offsetof(ScanMemoryInformation, int64Count) == 24);
static_assert(offsetof(ScanMemoryInformation, checksum) == 28);

inline constexpr int kSystemWordCount = 1000;
inline constexpr std::size_t kSystemAreaBytes = kSystemWordCount * sizeof(uint16_t);
inline constexpr int kMaxAreaCells = 100000;  // a scan file's counts are cut to this

// The seven areas, in the order of ScanPort.memoryMappings.
enum ScanArea : int {
    kAreaWord = 0,
    kAreaDword = 1,
    kAreaFloat = 2,
    kAreaString = 3,
    kAreaSystem = 4,
    kAreaDouble = 5,
    kAreaInt64 = 6,
};
inline constexpr int kScanAreaCount = 7;

// Name suffix ("WORD", ...) and cell size of an area.
const char* ScanAreaSuffix(ScanArea area);
std::size_t ScanAreaCellSize(ScanArea area);

// "TarviskPort%03d_Memory<suffix>" and "TarviskPort%03d_Information" (before the name prefix,
// which the shared-memory layer adds).
std::string ScanAreaName(int port, ScanArea area);
std::string ScanInformationName(int port);

// SYSTEM words written by the host (status bit b is bit b % 16 of word b / 16).
enum SystemWord : int {
    kSysReadHealth = 0,          // bits 0..4
    kSysModem = 1,               // bits 16, 17
    kSysLine = 2,                // bit 32 line in use, bit 40 paused
    kSysWriteStatus = 3,         // bit 48 write time-out, bit 49 write rejected
    kSysDuplex = 4,              // bits 64..68
    kSysSuccessRatio = 5,
    kSysFailRatio = 6,           // 10000 - word 5
    kSysLine0Ratio = 7,
    kSysLine1Ratio = 8,
    kSysWriteQueueLength = 9,
    kSysTotalTries = 10,         // 32-bit counters, low word first
    kSysTotalTimeOuts = 12,
    kSysTotalCodeBads = 14,
    kSysReadTries = 16,
    kSysReadTimeOuts = 18,
    kSysReadCodeBads = 20,
    kSysWriteBitTries = 22,
    kSysWriteBitTimeOuts = 24,
    kSysWriteBitCodeBads = 26,
    kSysWriteWordTries = 28,
    kSysWriteWordTimeOuts = 30,
    kSysWriteWordCodeBads = 32,
};
