#pragma once
// GE Series 90 memories as the SRTP and SNP drivers name them: the segment selectors of the
// memory texts, and the reads that present a discrete memory in decimal groups of ten points.
//
// Texts (compared exactly): R, AI, AQ (word memories) and I, Q, T, M, SA, SB, SC, S, G (discrete
// memories, read as bytes of eight points). A bit write uses the memory's bit selector; S is read
// only and the word memories have no bit selector.
//
// Ten-point groups: GE references are 1-based, reference n being bit n - 1 of the memory from its
// first byte, least significant bit first. Group i of a read from group s holds the references
// 10 (s + i) ... 10 (s + i) + 9 in bits 0 ... 9 of its cell: bits 1 ... 9 are the first nine bits
// of the ten read for the group and bit 0 is the last bit of the group before (0 for the first
// cell). The last bit of the last group belongs to the group after the read: bit 0 of the cell
// that follows the read's cells, which a driver stores there or leaves out as its device's reads
// do.
#include <cstdint>

#include "drivers/framework/abi/port_records.h"

namespace ge {

constexpr uint8_t kNoSelector = 0x00;
constexpr uint8_t kReadOnlySelector = 0x1E;  // S

struct GeMemory {
    uint8_t selector = kNoSelector;     // reads and word writes
    uint8_t bitSelector = kNoSelector;  // bit writes
    bool words = false;                 // read in 16-bit elements
};

// The memory a text names exactly; selectors 00h for any other text.
GeMemory FindGeMemory(const char* text);

// The bytes a read of `groups` groups from group `start` asks for: from byte (10 start) / 8, the
// first group beginning at bit (10 start) mod 8 of the first byte.
struct TenBitRange {
    int64_t startByte = 0;
    int32_t firstBit = 0;
    int64_t byteCount = 0;
};
TenBitRange TenBitRangeOf(int64_t start, int32_t groups);

// Stores the groups from the data's bit `firstBit` on into WORD cells first ... first + groups - 1,
// and with nextCell the last group's last bit into bit 0 of cell first + groups. False, with
// nothing stored, when the data's bytes do not hold every bit of the groups.
bool StoreTenBitGroups(LOCAL_PORT_STRUCT* port, int32_t first, const uint8_t* data, int32_t dataBytes,
                       int32_t firstBit, int32_t groups, bool nextCell);

}  // namespace ge
