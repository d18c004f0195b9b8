#pragma once
// TMTC (protocol type 7): a byte-oriented DLE STX ... DLE ETX protocol (no DLE doubling) for TMTC
// units. Reads digital and analog inputs and outputs; writes single digital points and single
// analog values.
#include <cstdint>

#include "drivers/framework/abi/draw_context.h"
#include "drivers/framework/abi/port_records.h"

void TmtcDrawMethodTitle(VlDrawContext* dc, int x, int y);
void TmtcDrawMethod(VlDrawContext* dc, int x, int y, const SCAN_METHOD_STRUCT* method);
int TmtcRead(LOCAL_PORT_STRUCT* port, int methodIndex);
int TmtcWriteBit(LOCAL_PORT_STRUCT* port, int id, uint16_t bitAddress, uint16_t value, const char* typeText);
int TmtcWriteWord(LOCAL_PORT_STRUCT* port, int id, uint16_t point, uint16_t value, const char* typeText);
bool TmtcCheckType(const char* typeText);
