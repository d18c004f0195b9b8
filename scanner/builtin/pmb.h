#pragma once
// PM-B (protocol type 9): the PM-B power meter's hexadecimal ASCII protocol. ENQ requests carry
// the station, "FF", a two-letter command, "0", a device letter and a four-digit address, closed
// by an 8-bit sum; data comes back after STX, write answers are ACK with station and "FF".
#include <cstdint>

#include "drivers/framework/abi/draw_context.h"
#include "drivers/framework/abi/port_records.h"

void PmBDrawMethodTitle(VlDrawContext* dc, int x, int y);
void PmBDrawMethod(VlDrawContext* dc, int x, int y, const SCAN_METHOD_STRUCT* method);
int PmBRead(LOCAL_PORT_STRUCT* port, int methodIndex);
int PmBWriteBit(LOCAL_PORT_STRUCT* port, int station, uint16_t address, uint16_t value, const char* deviceLetter);
int PmBWriteWord(LOCAL_PORT_STRUCT* port, int station, uint16_t address, uint16_t value, const char* deviceLetter);
bool PmBCheckType(const char* typeText);
