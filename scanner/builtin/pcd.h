#pragma once
// PCD (protocol type 12): a character protocol for PCD controllers. Each exchange is a handshake:
// request frame, the controller's ACK, for reads the master's ENQ, the data frame and the
// master's closing ACK. Reads groups of 16 inputs, outputs or flags, 32-bit registers, timers and
// counters, and the processor status; writes bits, registers and a processor's run/stop state.
#include <cstdint>

#include "drivers/framework/abi/draw_context.h"
#include "drivers/framework/abi/port_records.h"

void PcdDrawMethodTitle(VlDrawContext* dc, int x, int y);
void PcdDrawMethod(VlDrawContext* dc, int x, int y, const SCAN_METHOD_STRUCT* method);
int PcdRead(LOCAL_PORT_STRUCT* port, int methodIndex);
int PcdWriteBit(LOCAL_PORT_STRUCT* port, int station, uint16_t bitAddress, uint16_t value, const char* typeText);
int PcdWriteWord(LOCAL_PORT_STRUCT* port, int station, uint16_t registerAddress, double value, const char* typeText);

// 1 bits (I, O, F), 2 32-bit values (R, T, C), 3 processor status (S), 0 anything else.
int PcdTypeKind(const char* typeText);
