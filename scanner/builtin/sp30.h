#pragma once
// SP30 (protocol type 11): asks the SP30 controller for one value at a time ("A", letter, LF) and
// reads the decimal answer line into one scan-memory cell. Writes are not carried out.
#include <cstdint>

#include "drivers/framework/abi/draw_context.h"
#include "drivers/framework/abi/port_records.h"

void Sp30DrawMethodTitle(VlDrawContext* dc, int x, int y);
void Sp30DrawMethod(VlDrawContext* dc, int x, int y, const SCAN_METHOD_STRUCT* method);
int Sp30Read(LOCAL_PORT_STRUCT* port, int methodIndex);
int Sp30WriteBit(LOCAL_PORT_STRUCT* port, int station, uint16_t bitAddress, uint16_t value, const char* typeText);
int Sp30WriteWord(LOCAL_PORT_STRUCT* port, int station, uint16_t address, uint16_t value, const char* typeText);
