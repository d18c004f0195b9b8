#pragma once
// MF2 (protocol type 2): an MF2 communication module on a serial line, CR-ended text lines. The
// module is reset and configured once with a fixed series of commands; after that each read
// fetches one 16-bit data word by its number. Nothing is written.
#include <cstdint>

#include "drivers/framework/abi/draw_context.h"
#include "drivers/framework/abi/port_records.h"

void Mf2DrawMethodTitle(VlDrawContext* dc, int x, int y);
void Mf2DrawMethod(VlDrawContext* dc, int x, int y, const SCAN_METHOD_STRUCT* method);
int Mf2Read(LOCAL_PORT_STRUCT* port, int methodIndex);
int Mf2WriteBit(LOCAL_PORT_STRUCT* port, int station, uint16_t bitAddress, uint16_t value);
int Mf2WriteWord(LOCAL_PORT_STRUCT* port, int station, uint16_t address, uint16_t value);
int Mf2InitializeModule(DEVICE_STRUCT* device);
int Mf2WaitReply(DEVICE_STRUCT* device, char* buffer, int count);

// The word a reply's four data characters stand for.
uint16_t Mf2ReplyWord(const char* fourCharacters);

// The wait cursor shown while the module takes its set-up (several seconds): the application
// hands over calls that show and take it away, callable from a port's thread; without them the
// set-up shows nothing.
void SetMf2SetupWaitCursor(void (*begin)(), void (*end)());

// The module-ready flag is process-wide (one module behind every MF2 port); tests clear it.
void Mf2ResetModuleReady();
