#pragma once
// HOST-LINK (protocol type 8): the master of the C-mode Host Link ASCII protocol of OMRON PLCs.
// Reads word areas into scan memory; writes single words, single bits (read, change, write back)
// and the operating mode. Frames are "@", unit, command, fields, FCS, "*", CR.
#include <cstdint>

#include "drivers/framework/abi/draw_context.h"
#include "drivers/framework/abi/port_records.h"

void HostLinkDrawMethodTitle(VlDrawContext* dc, int x, int y);
void HostLinkDrawMethod(VlDrawContext* dc, int x, int y, const SCAN_METHOD_STRUCT* method);
int HostLinkRead(LOCAL_PORT_STRUCT* port, int methodIndex);
int HostLinkWriteWord(LOCAL_PORT_STRUCT* port, int unit, uint16_t wordAddress, uint16_t value, const char* typeText);
int HostLinkWriteBit(LOCAL_PORT_STRUCT* port, int unit, uint16_t bitAddress, uint16_t value, const char* typeText);
int HostLinkReadWord(LOCAL_PORT_STRUCT* port, int unit, int word, uint16_t* value, const char* typeText);

// The area check (trace text and false for a name the PLC does not have) and the two-letter
// read and write commands of an area (trace text and null for an area without one).
bool HostLinkCheckType(const char* typeText);
const char* HostLinkReadHeader(const char* typeText);
const char* HostLinkWriteHeader(const char* typeText);
void HostLinkTraceEndCode(int endCode);
