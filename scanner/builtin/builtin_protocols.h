#pragma once
// The protocols built into the scanner, by protocol type code (1 GANTNER .. 14 MASTER-K30/50).
// The protocol dispatch calls these for a port whose type is 1 to 14; each switches to the
// protocol's own entry. Addresses arrive already converted the way the dispatch converts them for
// built-ins (a word write gets the hexadecimal digits of the address read as a decimal number;
// a bit write gets that number for address / 16, times 16, plus address mod 16).
#include <cstdint>

#include "drivers/framework/abi/draw_context.h"
#include "drivers/framework/abi/port_records.h"

// True for the type codes 1 to 14.
bool IsBuiltinProtocol(int protocolType);

// The protocol's result code; 10001 for a type that is not built in.
int BuiltinRead(int protocolType, LOCAL_PORT_STRUCT* port, int methodIndex);

// value is the write request's value; each protocol takes it in its own form (a 16-bit unsigned
// number, a 32-bit float, or for PCD the double itself), out-of-range values held at the nearest
// end. typeText and subValue reach the protocols that take them.
int BuiltinWriteWord(int protocolType, LOCAL_PORT_STRUCT* port, int station, uint16_t address, double value,
                     const char* typeText, uint16_t subValue);
int BuiltinWriteBit(int protocolType, LOCAL_PORT_STRUCT* port, int station, uint16_t bitAddress, uint16_t value,
                    const char* typeText);

// Draw nothing for a type that is not built in.
void BuiltinDrawMethodTitle(int protocolType, VlDrawContext* dc, int x, int y);
void BuiltinDrawMethod(int protocolType, VlDrawContext* dc, int x, int y, const SCAN_METHOD_STRUCT* method);
