#pragma once
// Stores into scan memory and bounded readers of it.
//
// The typed stores pick the host function by the framework generation the plug-in is built with:
//   minor 8 and 9: the by-port-number function (32-bit address) when the host handed it, else the
//                  by-record function with the address cut to 16 bits;
//   minor 7:       the by-record function with a 16-bit address only, so such a driver reaches
//                  cells 0 to 65535 of its own port, also on a newer host.
// The host ignores a store beyond the count of that memory; every store sets the cell's written
// mark. PokeDouble and PokeInt64 exist only by port number and store nothing (answer 0) without.
#include <cstdint>

#include "drivers/framework/abi/port_records.h"

int32_t PokeWord(LOCAL_PORT_STRUCT* port, int32_t address, uint16_t value);
int32_t PokeFloat(LOCAL_PORT_STRUCT* port, int32_t address, float value);
int32_t PokeDword(LOCAL_PORT_STRUCT* port, int32_t address, uint32_t value);
int32_t PokeString(LOCAL_PORT_STRUCT* port, int32_t address, const char* text);
int32_t PokeDouble(LOCAL_PORT_STRUCT* port, int32_t address, double value);
int32_t PokeInt64(LOCAL_PORT_STRUCT* port, int32_t address, int64_t value);

// One value into the memory of the read method's data type:
//   WORD: the value truncated toward zero, low 16 bits; FLOAT: rounded to single precision;
//   DWORD: truncated toward zero, low 32 bits; STRING: "%f"; DOUBLE: the value;
//   INT64: truncated toward zero to 64 bits; any other type: as WORD.
int32_t PokeValueFromDouble(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* method,
                            int32_t address, double value);
//   WORD: low 16 bits; FLOAT: converted; DWORD: low 32 bits; STRING: the value as a double, "%f";
//   DOUBLE: converted; INT64: the value; any other type: as WORD.
int32_t PokeValueFromInt64(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* method,
                           int32_t address, int64_t value);
// PokeString only when the read method's data type is STRING.
int32_t PokeValueIfString(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* method,
                          int32_t address, const char* text);

// True when cell i lies inside the port's memory of that data type (any other type: WORD), the
// cells a store can reach; the host ignores a store past them.
bool CellInMemory(const LOCAL_PORT_STRUCT* port, int dataType, int32_t i);

// Readers of the port's own memory: the cell's value when 0 <= i < count, else 0.
uint16_t PeekWORD(const LOCAL_PORT_STRUCT* port, int32_t i);
float PeekFLOAT(const LOCAL_PORT_STRUCT* port, int32_t i);
uint32_t PeekDWORD(const LOCAL_PORT_STRUCT* port, int32_t i);
// Copies the cell's text (at most outSize - 1 characters) and answers 1; else an empty text and 0.
int32_t PeekSTRING(const LOCAL_PORT_STRUCT* port, int32_t i, char* out,
                   int32_t outSize = SCAN_STRING_CELL_TEXT);
// Through the host's by-port readers (0 when it did not hand them).
double PeekDOUBLEByPort(const LOCAL_PORT_STRUCT* port, int32_t i);
int64_t PeekINT64ByPort(const LOCAL_PORT_STRUCT* port, int32_t i);
