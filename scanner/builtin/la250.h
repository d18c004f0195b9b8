#pragma once
// LA250 (protocol type 4): LF-ended text lines to a controller of numbered slots (01 to 99). Reads
// fetch a slot's present value with its status flags, its 17 set values or its two switch states;
// writes set one set value or switch a slot. Every answer begins with "A", repeats the request's
// command and slot, and carries a one-character error code ("0" for none).
#include <cstdint>

#include "drivers/framework/abi/draw_context.h"
#include "drivers/framework/abi/port_records.h"

void La250DrawMethodTitle(VlDrawContext* dc, int x, int y);
void La250DrawMethod(VlDrawContext* dc, int x, int y, const SCAN_METHOD_STRUCT* method);
int La250Read(LOCAL_PORT_STRUCT* port, int methodIndex);
int La250Exchange(LOCAL_PORT_STRUCT* port, const char* typeText, int slot, int bufferAddress);
int La250WriteBit(LOCAL_PORT_STRUCT* port, int station, uint16_t bitAddress, uint16_t value);
int La250WriteWord(LOCAL_PORT_STRUCT* port, int station, uint16_t address, float value);
