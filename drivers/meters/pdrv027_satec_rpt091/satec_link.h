#pragma once
// The two framings of the SATEC RPT091 meter, shared by its reads and writes:
//
//   ASCII    "!" LLL SS T data C CR LF   LLL: bytes from offset 1 to the end of the data, three
//                                        decimal digits; SS: station mod 100; T: request type;
//                                        C: (sum of (byte - 34) over offsets 1 .. C-1) mod 92 + 34
//   Modbus   RTU function 03 reads and 06 writes of the same data map, CRC-16/MODBUS
#include <cstdint>

#include "drivers/framework/driver.h"

namespace satec {

struct PortState {
    bool modbus = false;  // the option's framing, fixed for the port's life
};

constexpr int32_t kReceiveLimit = LOCAL_PORT_REPLY_BUFFER;

// The check character over frame[from, to).
uint8_t Checksum(const uint8_t* frame, int32_t from, int32_t to);

// Builds "!" LLL SS T data C CR LF in the port's transmit area and sends it with the input
// cleared; answers the length, or the refusal (nothing sent) as a negative result.
int32_t BuildAscii(LOCAL_PORT_STRUCT* port, int32_t station, char type, const char* data);

// A station its framing can carry: 0..99 (ASCII) or 0..255 (Modbus); else the refusal (2001).
int32_t CheckStation(LOCAL_PORT_STRUCT* port, const PortState& st, int32_t station);

// Collect rules: the ASCII reply ends at its length field + 4 bytes; a Modbus reply at the
// expected length, or at its fifth byte when it is an exception.
extern const drv::FrameRule kAsciiRule;
extern const drv::FrameRule kModbusRule;
constexpr int32_t kAsciiHeader = 5;

// The ASCII reply checks in order: start code, address, CR LF (1000), check character, the
// meter's error form. Answers 1 or the failure with its text.
int32_t CheckAsciiReply(LOCAL_PORT_STRUCT* port, const uint8_t* f, int32_t n, int32_t station);
// A Modbus exception (function code with bit 7), reported with its text: 2006. 0 when the
// reply is none.
int32_t ModbusException(LOCAL_PORT_STRUCT* port, const uint8_t* f, int32_t n);
// Station and CRC of a Modbus reply of n bytes.
int32_t CheckModbusReply(LOCAL_PORT_STRUCT* port, const uint8_t* f, int32_t n, int32_t station);

// The setup-parameter code of an index 0..10.
const char* SetupCode(int32_t index);

// The decimal reading of a write address's hexadecimal digits; false (2002 refusal set) when a
// digit A-F cannot be carried.
bool DecimalAddress(LOCAL_PORT_STRUCT* port, uint32_t addressHex, int32_t& out);

}  // namespace satec
