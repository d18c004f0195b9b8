#pragma once
// What the port table and the statistics need of the port threads (scan thread slots, SYSTEM word
// and status bit writers). The engine carries replaceable defaults (replaceable.h): no threads are
// started, and the SYSTEM writers below already behave as the scan cycle needs them.
#include <cstdint>

struct ScanPort;

// Starts the port's scan thread when the port is active and has ActiveThread on.
void StartPortScanThread(int port);
// Asks the port's thread to end and waits for it, at most 30 s.
void StopPortScanThread(int port);
// Clears the run flag of all 256 thread slots (CloseAllPorts, so every thread winds down at once).
void ClearAllPortThreadRunFlags();

// SYSTEM word `word` := value; nothing for a NetClient port, without SYSTEM memory, or word >= 1000.
void SetPortSystemWord(ScanPort* port, uint16_t word, uint16_t value);
// Sets or clears status bit b (bit b % 16 of SYSTEM word b / 16), with the same exceptions.
void SetPortStatusBit(ScanPort* port, uint16_t bit, uint8_t on);
// SetPortStatusBit on port n when n is below the number of ports in use.
void SetPortStatusBitByIndex(int port, uint16_t bit, uint8_t on);
// A 32-bit counter into two SYSTEM words, low word first.
void SetPortSystemDword(ScanPort* port, uint16_t word, uint32_t value);
