#pragma once
// System status memory "HalvorenSystemStatusMemory": 304 bytes of panel-wide status bits that other
// programs map by name. Opened first thing at start-up and kept for the life of the program.
#include <cstddef>
#include <cstdint>

struct SystemStatusMemory {
    uint16_t header;          // written only when the block is cleared
    uint16_t statusWords[50]; // status bit b is bit b % 16 of statusWords[b / 16]
    uint8_t unused[202];
};
static_assert(sizeof(SystemStatusMemory) == 304);
static_assert(offsetof(SystemStatusMemory, statusWords) == 2);
static_assert(offsetof(SystemStatusMemory, unused) == 102);

inline constexpr uint16_t kSystemStatusBits = 800;

// Creates or opens the block; only when this call created it, clears it and sets bits 1, 16, 17.
void OpenSystemStatusMemory();
// Sets (on nonzero) or clears bit b; nothing when the block is not mapped or b >= 800.
void SetSystemStatusBit(uint16_t bit, uint8_t on);
// Reads status word w (0..49); 0 when not mapped (views, tests).
uint16_t GetSystemStatusWord(int word);
// Releases the block (at exit).
void CloseSystemStatusMemory();
