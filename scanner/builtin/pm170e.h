#pragma once
// PM-170E (protocol type 6): the PM-170E power meter over Modbus RTU. Function 03h reads holding
// registers, 06h writes one; the register's high byte is the decimal number of the type text and
// its low byte the address. Exception replies are shown to the operator with their meaning.
#include <cstdint>

#include "drivers/framework/abi/draw_context.h"
#include "drivers/framework/abi/port_records.h"

void Pm170eDrawMethodTitle(VlDrawContext* dc, int x, int y);
void Pm170eDrawMethod(VlDrawContext* dc, int x, int y, const SCAN_METHOD_STRUCT* method);
int Pm170eRead(LOCAL_PORT_STRUCT* port, int methodIndex);
int Pm170eWriteBit(LOCAL_PORT_STRUCT* port, int adr, uint16_t bitAddress, uint16_t value, const char* typeText);
int Pm170eWriteWord(LOCAL_PORT_STRUCT* port, int adr, uint16_t registerLow, float value, const char* typeText);
int Pm170eWriteRegister(LOCAL_PORT_STRUCT* port, int adr, uint16_t registerLow, uint16_t value, const char* typeText);
void Pm170eReportException(int code);
