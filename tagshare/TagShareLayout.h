#pragma once
// The five named regions a tag server publishes and its clients read. Their byte layout is the
// library's contract with programs we did not write, so every field keeps its offset and width;
// the asserts below hold the compiler to it.
#include <cstddef>
#include <cstdint>

namespace tagshare {

// Type codes of declaredType and of both valueType fields.
inline constexpr uint8_t kTypeNone = 0;    // valueType of a tag that has no value yet
inline constexpr uint8_t kTypeDouble = 2;
inline constexpr uint8_t kTypeString = 9;

inline constexpr int kNameUnits = 256;       // 255 units and a zero
inline constexpr int kWriteValueUnits = 4096;
inline constexpr int kWriteText2Units = 80;
inline constexpr int kWriteText3Units = 564;

// "TagShare_MapNumber": which set of regions is current.
struct SHARED_TAG_MAP_NUMBER {
    uint8_t published;      // 1 once a server has published its maps; never set back
    uint8_t mapNumber;      // N of the current "TagShare_...%d" regions
    uint8_t reserved2;
    uint8_t reserved3;
    uint8_t reserved4[12];
};

// "TagShare_Information%d": the counts the other regions are sized by.
struct SHARED_TAG_MAP_INFO {
    int32_t tagCount;
    int32_t stringCount;        // 0 until the maps are published
    int32_t maxStringLength;    // one string slot, in 16-bit units, zero included
    uint8_t reserved[18];
    uint16_t headerSum;         // 16-bit byte sum of bytes 0..29
};

// One record per tag in "TagShare_Memory%d". The value sits at offset 516, which is not 8-byte
// aligned, so it is kept as raw bytes and moved with memcpy.
struct SHARED_TAG_READ {
    char16_t tagName[kNameUnits];
    uint8_t declaredType;
    uint8_t valueType;
    uint8_t reserved514[2];
    uint8_t value[8];           // DOUBLE: float64; STRING: int32 stringSlot in the first 4 bytes
    uint8_t reserved524[76];
};

// "TagShare_WriteTag%d": the one-slot write mailbox from the clients to the server.
struct SHARED_TAG_WRITE {
    uint8_t busy;               // set last by a client, cleared by the server after its copy
    uint8_t valueType;
    uint8_t reserved2[2];
    char16_t tagName[kNameUnits];
    union {
        uint8_t bytes[kWriteValueUnits * 2];  // DOUBLE: float64 in the first 8 bytes
        char16_t text[kWriteValueUnits];      // STRING: up to 4095 units and a zero
    } value;
    uint32_t packedQuad;
    char16_t text2[kWriteText2Units];
    char16_t text3[kWriteText3Units];
};

static_assert(sizeof(SHARED_TAG_MAP_NUMBER) == 16);
static_assert(offsetof(SHARED_TAG_MAP_NUMBER, published) == 0);
static_assert(offsetof(SHARED_TAG_MAP_NUMBER, mapNumber) == 1);

static_assert(sizeof(SHARED_TAG_MAP_INFO) == 32);
static_assert(offsetof(SHARED_TAG_MAP_INFO, tagCount) == 0);
static_assert(offsetof(SHARED_TAG_MAP_INFO, stringCount) == 4);
static_assert(offsetof(SHARED_TAG_MAP_INFO, maxStringLength) == 8);
static_assert(offsetof(SHARED_TAG_MAP_INFO, reserved) == 12);
static_assert(offsetof(SHARED_TAG_MAP_INFO, headerSum) == 30);

static_assert(sizeof(SHARED_TAG_READ) == 600);
static_assert(offsetof(SHARED_TAG_READ, tagName) == 0);
static_assert(offsetof(SHARED_TAG_READ, declaredType) == 512);
static_assert(offsetof(SHARED_TAG_READ, valueType) == 513);
static_assert(offsetof(SHARED_TAG_READ, value) == 516);
static_assert(offsetof(SHARED_TAG_READ, reserved524) == 524);

static_assert(sizeof(SHARED_TAG_WRITE) == 10000);
static_assert(offsetof(SHARED_TAG_WRITE, busy) == 0);
static_assert(offsetof(SHARED_TAG_WRITE, valueType) == 1);
static_assert(offsetof(SHARED_TAG_WRITE, tagName) == 4);
static_assert(offsetof(SHARED_TAG_WRITE, value) == 516);
static_assert(offsetof(SHARED_TAG_WRITE, packedQuad) == 8708);
static_assert(offsetof(SHARED_TAG_WRITE, text2) == 8712);
static_assert(offsetof(SHARED_TAG_WRITE, text3) == 8872);

inline constexpr size_t kHeaderSumBytes = offsetof(SHARED_TAG_MAP_INFO, headerSum);

// Region names; %d is the map number in decimal without leading zeros.
inline constexpr const char* kMapNumberName = "TagShare_MapNumber";
inline constexpr const char* kInformationName = "TagShare_Information%d";
inline constexpr const char* kMemoryName = "TagShare_Memory%d";
inline constexpr const char* kStringMemoryName = "TagShare_StringMemory%d";
inline constexpr const char* kWriteTagName = "TagShare_WriteTag%d";

}  // namespace tagshare
