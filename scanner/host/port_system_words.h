#pragma once
// The writers of a port's SYSTEM words and status bits, which the scan step, the write queue, the
// device layer and the duplex link share.
#include <cstdint>

struct ScanPort;

// SYSTEM word `word` := value; nothing for a NetClient port, without SYSTEM memory, or word >= 1000.
void SetPortSystemWord(ScanPort* port, uint16_t word, uint16_t value);
// Sets or clears status bit b (bit b % 16 of SYSTEM word b / 16), with the same exceptions.
void SetPortStatusBit(ScanPort* port, uint16_t bit, uint8_t on);
// SetPortStatusBit on port n when n is below the number of ports in use.
void SetPortStatusBitByIndex(int port, uint16_t bit, uint8_t on);
// A 32-bit counter into two SYSTEM words, low word first.
void SetPortSystemDword(ScanPort* port, uint16_t word, uint32_t value);
// Records the line in use: ScanPort.lineInUse and status bit 32.
void SelectPortLine(ScanPort* port, int line);
