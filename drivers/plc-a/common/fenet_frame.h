#pragma once
// The LS FEnet dedicated protocol shared by the FEnet drivers: the 20-byte header, the read
// instruction, and the element values of read replies and write requests. Every number of the
// protocol is little-endian.
//
// Header: company identifier (up to 10 characters, zero-padded: "LSIS-XGT" leaves bytes 8-9 as
// the reserved zeros), PLC info 0000h, CPU info, source of frame 33h (client), invoke id, length
// of the instruction that follows, FEnet position 00h, and the 8-bit sum of bytes 0 to 18.
#include <cstdint>

#include "drivers/framework/abi/port_records.h"
#include "drivers/framework/support/draw.h"
#include "drivers/framework/support/frame_writer.h"

namespace fenet {

constexpr int32_t kHeaderSize = 20;
constexpr int32_t kReadDataOffset = 32;  // read replies: the data after block count and data size

// Writes the header into frame[0..20).
void BuildFenetHeader(uint8_t* frame, const char* companyId, uint8_t cpuInfo, uint16_t invokeId,
                      uint16_t instructionLength);
// The 8-bit sum a header carries in byte 19, over its bytes 0 to 18.
uint8_t HeaderCheck(const uint8_t* header);

// The instruction of a continuous-block read, from byte 20: 0054h, 0014h, 0000h, one block, the
// variable name's length and the name, the byte count. A count past 16 bits fails the writer.
void PutReadInstruction(drv::FrameWriter& f, const char* name, int64_t byteCount);

// A write value as its element size carries it: double words truncated toward zero to 32 bits;
// floats in single precision (least or most significant byte first); words and bits the
// truncated value's low 16 bits.
void PutXgtValue(drv::FrameWriter& f, int32_t dataSize, double value);
// Whether an element of this size takes the value's integer (every size but the floats), which a
// NaN or an infinity does not have.
bool XgtTakesInteger(int32_t dataSize);
// Whether the element read back at `element` holds what PutXgtValue sent for value; floats are
// compared as numbers.
bool SameXgtValue(const uint8_t* element, int32_t dataSize, double value);

// A request is written past the header's room (BeginFenetRequest); FinishFenetRequest counts the
// invoke id on, writes the header in front of the instruction and answers the frame's length, or
// -2003 when a field did not fit (nothing is to be sent).
drv::FrameWriter BeginFenetRequest(uint8_t* frame, int32_t room);
int32_t FinishFenetRequest(drv::FrameWriter& f, const char* companyId, uint8_t cpuInfo, uint16_t& invokeId);

// The instruction of a write from byte 20: write request 0058h, the data type (0000h bit, 0014h
// continuous block), reserved, one block, the variable name's length and the name.
void PutWriteInstruction(drv::FrameWriter& f, uint16_t dataType, const char* name);

// A read from an element below 0 names no variable: "Read Address Error. Address = %lld, Need 0
// or more"; answers 2002, nothing is sent.
int32_t RefuseNegativeStart(LOCAL_PORT_STRUCT* port, int64_t start);

// The values of a read reply's data into scan memory, element i into cell bufferAddress + i by
// the method's data type; bit elements are ten consecutive bits of the data taken as one bit
// stream (least significant bit of each byte first) from bit (start * 10) mod 8, into WORD cells.
// No element is read past dataBytes.
void StoreXgtValues(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* method, int32_t dataSize,
                    const uint8_t* data, int32_t dataBytes);
// The same with bit elements stored by the method's data type too, as the loader driver stores
// them.
void StoreXgtValuesByType(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* method, int32_t dataSize,
                          const uint8_t* data, int32_t dataBytes);

// The FEnet drivers' read-method list: five columns of 15, 15, 12, 14 and 50 units, the row's
// cells in the same columns as the captions (the read size from the fifth column's left edge).
drv::ColumnLayout FenetColumns();

}  // namespace fenet
