#pragma once
// PT-L (protocol type 10): commands only. Switches a PT-L instrument's power, selects its input and
// sets "AMT" and "AVL", each an STX/ETX text command answered within the same call. Nothing is
// read from the instrument; the commanded state goes into the port's own WORD memory instead.
#include <cstdint>

#include "drivers/framework/abi/draw_context.h"
#include "drivers/framework/abi/port_records.h"

void PtlDrawMethodTitle(VlDrawContext* dc, int x, int y);
void PtlDrawMethod(VlDrawContext* dc, int x, int y, const SCAN_METHOD_STRUCT* method);
int PtlRead(LOCAL_PORT_STRUCT* port, int methodIndex);
int PtlWriteBit(LOCAL_PORT_STRUCT* port, int station, uint16_t address, uint16_t value, const char* command);
int PtlWriteWord(LOCAL_PORT_STRUCT* port, int station, uint16_t address, uint16_t value, const char* command);
