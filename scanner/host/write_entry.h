#pragma once
// One write request: the element of every port's write queue and, byte for byte, the slot format
// of the shared write ring that other programs fill. Its layout is therefore fixed (little-endian,
// 632 bytes) and pinned below.
#include <cstddef>
#include <cstdint>

enum WriteKind : int8_t {
    kWriteBit = 0,
    kWriteWord = 1,
    kWriteBlock = 2,
    kWriteSetDivider = 100,  // sets read dividers, never queued
};

inline constexpr int kWriteTypeTextChars = 40;
inline constexpr int kWriteBlockBytes = 512;

struct WriteEntry {
    int8_t kind;                         // WriteKind; other values are taken and do nothing
    uint8_t reserved0;
    int16_t port;                        // "#DO#" and "#MEM#" act on this port
    int16_t station;
    uint8_t reserved1[2];
    int32_t address;                     // "#DO#": the command code; "#MEM#": the cell address
    char16_t typeText[kWriteTypeTextChars];  // extra1; zero-terminated unless all 40 are used
    uint16_t extra2;                     // "#MEM#" word writes: the data type
    uint8_t reserved2[2];
    double value;                        // block write: element count; kind 100: the divider
    uint8_t blockData[kWriteBlockBytes];
    uint8_t blockType;                   // BlockWriteType (11 = text)
    uint8_t vipFlag;                     // 1 = read the written data again soon
    uint16_t vipPort;
    int8_t vipDataType;
    uint8_t reserved3[3];
    int32_t vipBufferAddress;
    uint8_t reserved4[4];
};

static_assert(sizeof(WriteEntry) == 632);
static_assert(offsetof(WriteEntry, kind) == 0);
static_assert(offsetof(WriteEntry, port) == 2);
static_assert(offsetof(WriteEntry, station) == 4);
static_assert(offsetof(WriteEntry, address) == 8);
static_assert(offsetof(WriteEntry, typeText) == 12);
static_assert(offsetof(WriteEntry, extra2) == 92);
static_assert(offsetof(WriteEntry, value) == 96);
static_assert(offsetof(WriteEntry, blockData) == 104);
static_assert(offsetof(WriteEntry, blockType) == 616);
static_assert(offsetof(WriteEntry, vipFlag) == 617);
static_assert(offsetof(WriteEntry, vipPort) == 618);
static_assert(offsetof(WriteEntry, vipDataType) == 620);
static_assert(offsetof(WriteEntry, vipBufferAddress) == 624);

// The command text as a zero-terminated UTF-8 text of at most 40 bytes (a character that would
// not fit whole is left out). The text is bounded by its 40 units even when nothing ends it.
void NarrowTypeText(const char16_t (&typeText)[kWriteTypeTextChars], char (&out)[kWriteTypeTextChars + 1]);
// A UTF-8 text into the entry's command text: at most 40 units, zero-filled behind.
void WidenTypeText(const char* text, char16_t (&typeText)[kWriteTypeTextChars]);
// True when the command text equals keyword, ASCII letter case ignored ("#DO#", "#MEM#").
bool TypeTextIs(const char16_t (&typeText)[kWriteTypeTextChars], const char* keyword);
