#include "drivers/plc-a/common/ge_memory.h"

#include <cstring>

#include "drivers/framework/core/stores.h"

namespace ge {

GeMemory FindGeMemory(const char* text) {
    static const struct {
        const char* text;
        GeMemory memory;
    } kMemories[] = {
        {"R", {0x08, kNoSelector, true}},   {"AI", {0x0A, kNoSelector, true}}, {"AQ", {0x0C, kNoSelector, true}},
        {"I", {0x10, 0x46, false}},         {"Q", {0x12, 0x48, false}},        {"T", {0x14, 0x4A, false}},
        {"M", {0x16, 0x4C, false}},         {"SA", {0x18, 0x4E, false}},       {"SB", {0x1A, 0x50, false}},
        {"SC", {0x1C, 0x52, false}},        {"S", {kReadOnlySelector, kNoSelector, false}},
        {"G", {0x38, 0x56, false}},
    };
    for (const auto& m : kMemories) {
        if (text && std::strcmp(text, m.text) == 0) return m.memory;
    }
    return GeMemory{};
}

TenBitRange TenBitRangeOf(int64_t start, int32_t groups) {
    TenBitRange r;
    r.startByte = start * 10 / 8;
    r.firstBit = static_cast<int32_t>(start * 10 % 8);
    const int32_t lead = (8 - r.firstBit) % 8;
    const int64_t bits = static_cast<int64_t>(groups) * 10;
    r.byteCount = bits / 8;
    if (lead + 8 * r.byteCount < bits) ++r.byteCount;
    if (lead != 0) ++r.byteCount;
    return r;
}

namespace {

uint16_t GroupAt(const uint8_t* data, int64_t bit) {
    uint16_t v = 0;
    for (int j = 0; j < 10; ++j, ++bit) {
        if (data[bit / 8] >> (bit % 8) & 1) v |= static_cast<uint16_t>(1u << j);
    }
    return v;
}

}  // namespace

bool StoreTenBitGroups(LOCAL_PORT_STRUCT* port, int32_t first, const uint8_t* data, int32_t dataBytes,
                       int32_t firstBit, int32_t groups, bool nextCell) {
    const int64_t bits = firstBit + static_cast<int64_t>(groups) * 10;
    if (groups < 0 || firstBit < 0 || (bits + 7) / 8 > dataBytes) return false;
    uint16_t carry = 0;
    for (int32_t i = 0; i < groups; ++i) {
        const uint16_t v = GroupAt(data, firstBit + static_cast<int64_t>(i) * 10);
        PokeWord(port, first + i, static_cast<uint16_t>((v & 0x1FF) << 1 | carry));
        carry = v >> 9 & 1;
    }
    if (nextCell) PokeWord(port, first + groups, carry);
    return true;
}

}  // namespace ge
