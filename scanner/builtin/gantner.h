#pragma once
// GANTNER (protocol type 1): Modbus RTU, function 03h reads holding registers, function 06h
// writes one register; frames end in CRC-16/MODBUS, low byte first.
#include <cstdint>

#include "drivers/framework/abi/draw_context.h"
#include "drivers/framework/abi/port_records.h"

void GantnerDrawMethodTitle(VlDrawContext* dc, int x, int y);
void GantnerDrawMethod(VlDrawContext* dc, int x, int y, const SCAN_METHOD_STRUCT* method);
int GantnerRead(LOCAL_PORT_STRUCT* port, int methodIndex);
int GantnerWriteWord(LOCAL_PORT_STRUCT* port, int station, uint16_t registerAddress, uint16_t value);
int GantnerWriteBit(LOCAL_PORT_STRUCT* port, int station, uint16_t bitAddress, uint16_t value);
int GantnerWriteRegister(LOCAL_PORT_STRUCT* port, int station, uint16_t registerAddress, uint16_t value);
