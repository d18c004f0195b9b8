#pragma once
// Scan memory: one named shared-memory area per data type of a port plus its SYSTEM words and a
// small Information block, so other programs map the values by name. The stores here are what
// drivers get as callbacks.
//
// Other threads and programs read the cells while a store is under way, so values are stored and
// loaded as atomics (a reader never sees a torn scalar) and texts byte by byte within the cell.
#include <cstdint>

#include "drivers/framework/abi/port_records.h"

struct ScanPort;

// Creates (or opens) the Information block and the areas of the port, clearing every written mark.
void CreateScanMemory(ScanPort& port);
// Tries again, every few seconds, the blocks CreateScanMemory gave up on because another process
// held their guard or lock file. Called by the port's scan step, between two steps of its driver.
void RetryScanMemory(ScanPort& port);
// Unmaps and closes the seven areas (the Information block stays for the life of the program).
void ReleaseScanMemory(ScanPort& port);

// Stores by record with a 16-bit cell index (the driver callbacks). A store does nothing when the
// area does not exist or the index is not below its count; otherwise it writes the value and sets
// the written mark.
void PokeWORD(LOCAL_PORT_STRUCT* port, uint16_t index, uint16_t value);
void PokeFLOAT(LOCAL_PORT_STRUCT* port, uint16_t index, float value);
void PokeDWORD(LOCAL_PORT_STRUCT* port, uint16_t index, uint32_t value);
void PokeSTRING(LOCAL_PORT_STRUCT* port, uint16_t index, const char* text);  // at most 255 chars
void PokeDOUBLE(LOCAL_PORT_STRUCT* port, uint16_t index, double value);
void PokeINT64(LOCAL_PORT_STRUCT* port, uint16_t index, int64_t value);
// By the method's data type: FLOAT, DWORD, DOUBLE, INT64; every other type stores the low 16 bits
// into the WORD cell. Conversions: see DoubleToU32 and DoubleToI64.
void PokeByMethodType(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* method, uint16_t index,
                      double value);

// Stores with a full cell index (VIRTUAL Write dialog, callbacks by port number). A negative index
// or one not below the count stores nothing and answers 0; a store answers 1.
int PokeMemoryWORD(LOCAL_PORT_STRUCT* port, int32_t index, uint16_t value);
int PokeMemoryFLOAT(LOCAL_PORT_STRUCT* port, int32_t index, float value);
int PokeMemoryDWORD(LOCAL_PORT_STRUCT* port, int32_t index, uint32_t value);
int PokeMemorySTRING(LOCAL_PORT_STRUCT* port, int32_t index, const char* text);
int PokeMemoryDOUBLE(LOCAL_PORT_STRUCT* port, int32_t index, double value);
int PokeMemoryINT64(LOCAL_PORT_STRUCT* port, int32_t index, int64_t value);

// Peeks by record; 0 when the area is missing or the index is outside it.
uint16_t PeekWORD(LOCAL_PORT_STRUCT* port, int32_t index);
uint32_t PeekDWORD(LOCAL_PORT_STRUCT* port, int32_t index);
double PeekFLOAT(LOCAL_PORT_STRUCT* port, int32_t index);
double PeekDOUBLE(LOCAL_PORT_STRUCT* port, int32_t index);
int64_t PeekINT64(LOCAL_PORT_STRUCT* port, int32_t index);
// Copies the cell's text into out, which must hold 256 bytes: at most 255 characters and a zero
// byte, whatever another program left in the cell. 1 copied, 0 (out empty) otherwise.
int PeekSTRING(LOCAL_PORT_STRUCT* port, int32_t index, char* out);

// Callbacks by port number (any port below the number in use). Stores answer 1 when the value was
// stored and 0 when the port, its area or the cell does not exist.
int PokeValuePortWORD(int port, int index, uint16_t value);
int PokeValuePortDWORD(int port, int index, uint32_t value);
int PokeValuePortFLOAT(int port, int index, double value);  // rounded to f32
int PokeValuePortSTRING(int port, int index, const char* text);
int PokeValuePortDOUBLE(int port, int index, double value);
int PokeValuePortINT64(int port, int index, int64_t value);
uint16_t PeekValuePortWORD(int port, int index);
uint32_t PeekValuePortDWORD(int port, int index);
double PeekValuePortFLOAT(int port, int index);
int PeekValuePortSTRING(int port, int index, char* out);  // out holds 256 bytes
double PeekValuePortDOUBLE(int port, int index);
int64_t PeekValuePortINT64(int port, int index);

// Conversions of the stores into integer cells. A double outside the target range (or NaN) has no
// defined C++ conversion, so: NaN gives 0, the fraction is dropped, the value is held to the 64-bit
// range, and an unsigned cell takes it modulo 2^32 (so -5 stores as FFFFFFFBh, as a signed reading
// in an unsigned cell is expected to look).
int64_t DoubleToI64(double value);
uint32_t DoubleToU32(double value);
// Into a FLOAT cell: a double beyond the float range has no defined conversion either, so it is
// held at infinity of its sign; NaN stays NaN. Every store into FLOAT cells converts this way.
float DoubleToFloat(double value);
// The value formatted with "%.0f" and read back as a decimal integer ("#MEM#" writes into integer
// cells): the value rounded to the nearest integer, held to the 32-bit range.
int RoundToInt(double value);
