#pragma once
// DPM2 (protocol type 3): binary frames STX, length, ..., ETX and an 8-bit byte sum to card racks
// of analog inputs, digital inputs and counters; writes set outputs, send a command byte or put a
// number on a display.
#include <cstdint>

#include "drivers/framework/abi/draw_context.h"
#include "drivers/framework/abi/port_records.h"

void Dpm2DrawMethodTitle(VlDrawContext* dc, int x, int y);
void Dpm2DrawMethod(VlDrawContext* dc, int x, int y, const SCAN_METHOD_STRUCT* method);
int Dpm2Read(LOCAL_PORT_STRUCT* port, int methodIndex);
int Dpm2WriteWord(LOCAL_PORT_STRUCT* port, int station, uint16_t card, float value, const char* typeText,
                  uint16_t subValue);
int Dpm2WriteBit(LOCAL_PORT_STRUCT* port, int station, uint16_t bitAddress, uint16_t value);
int Dpm2SendOutput(LOCAL_PORT_STRUCT* port, int station, int card, const char* typeText, int channel, uint16_t value);
int Dpm2SendCommand(LOCAL_PORT_STRUCT* port, int station, int card, uint16_t subValue, uint8_t value);
int Dpm2SendDisplay(LOCAL_PORT_STRUCT* port, int station, int card, uint16_t subValue, float value);

// The three packed-decimal display bytes of a value: Fh for a dark digit, the last digits up to
// subValue + 1 places lit as 0 where the number has none.
void Dpm2DisplayBytes(float value, uint16_t subValue, uint8_t out[3]);
