#pragma once
// Communication statistics records: one StatBlock per kind of communication, four blocks a set.
// Port threads count, the user-interface thread reads and clears them once a day, so the fields are
// atomics (relaxed; each counter stands on its own).
#include <atomic>
#include <cstdint>

struct StatBlock {
    std::atomic<int32_t> timeOuts{0};
    std::atomic<int32_t> codeBads{0};
    std::atomic<int32_t> tries{0};
    std::atomic<uint16_t> successRatio{0};  // hundredths of a percent
    // Station blocks only:
    std::atomic<uint16_t> timeOutRun{0};    // consecutive time-outs, at most 30000
    std::atomic<uint16_t> codeBadRun{0};    // consecutive code-bads, at most 30000
    std::atomic<uint16_t> timeOutFlags{0};  // levels reached by timeOutRun since the last success
    std::atomic<uint16_t> codeBadFlags{0};
    uint8_t spare[2] = {};

    void Clear();
};

// A counter as the views show it: its 32 bits unsigned.
inline uint32_t CounterValue(const std::atomic<int32_t>& counter) {
    return static_cast<uint32_t>(counter.load(std::memory_order_relaxed));
}

// Index of a block within a set.
enum StatKind : int { kStatTotal = 0, kStatRead = 1, kStatWriteBit = 2, kStatWriteWord = 3 };
inline constexpr int kStatBlocksPerSet = 4;

struct StatSet {
    StatBlock block[kStatBlocksPerSet];
    StatBlock& operator[](int kind) { return block[kind]; }
    const StatBlock& operator[](int kind) const { return block[kind]; }
    void Clear();
};

struct StationStats {
    uint16_t station = 0;
    uint8_t spare[2] = {};
    StatSet stats;
};
