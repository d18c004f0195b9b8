#pragma once
// The entries of the Network Client Multi protocol (protocol type 16) that the dispatch calls.
// The protocol belongs to the network server subsystem, which defines them under these names and
// argument lists; the engine's defaults library answers 10001 (undefined protocol) and draws
// nothing where it is not linked in. requestPort is the port field of the write entry.
#include <cstdint>

#include "drivers/framework/abi/draw_context.h"
#include "drivers/framework/abi/port_records.h"

void NetClientMultiInit(LOCAL_PORT_STRUCT* port);
void NetClientMultiUnInit(LOCAL_PORT_STRUCT* port);
void NetClientMultiDrawMethodTitle(VlDrawContext* dc, int x, int y);
void NetClientMultiDrawMethod(VlDrawContext* dc, int x, int y, const SCAN_METHOD_STRUCT* method);
int NetClientMultiRead(LOCAL_PORT_STRUCT* port);
int NetClientMultiWriteBit(LOCAL_PORT_STRUCT* port, int station, int address, uint16_t value,
                           const char* typeText, uint16_t subValue, int requestPort);
int NetClientMultiWriteWord(LOCAL_PORT_STRUCT* port, int station, int address, double value,
                            const char* typeText, uint16_t subValue, int requestPort);
