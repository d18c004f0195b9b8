#pragma once
// The usual checks of a reply, each refusing with the values read and expected in a clear
// failure text. Every refusal stores its text and answers 2007 (reply rejected, counted as code
// bad) unless the driver names another result.
//
//   if (rx[0] != station) return drv::RefuseStation(port, rx[0], station);
//
// Drivers whose device texts are fixed by their protocol keep those texts and call
// SetProtocolErrorText themselves.
#include <cstdint>

#include "drivers/framework/abi/port_records.h"

namespace drv {

// "Received Station Error. Recv Station = %d, Need Station = %d"
int32_t RefuseStation(LOCAL_PORT_STRUCT* port, int32_t received, int32_t needed,
                      int32_t result = PROTOCOL_REPLY_REJECTED);
// "Received Function Code Error. Recv Function = %02Xh, Need Function = %02Xh"
int32_t RefuseFunction(LOCAL_PORT_STRUCT* port, int32_t received, int32_t needed,
                       int32_t result = PROTOCOL_REPLY_REJECTED);
// "Received Data Size Error. Recv Size = %d, Need Size = %d"
int32_t RefuseSize(LOCAL_PORT_STRUCT* port, int32_t received, int32_t needed,
                   int32_t result = PROTOCOL_REPLY_REJECTED);
// "Received Check Code Error. Recv Check = %0*Xh, Need Check = %0*Xh" (digits: 2 or 4)
int32_t RefuseCheckCode(LOCAL_PORT_STRUCT* port, uint32_t received, uint32_t needed, int digits = 2,
                        int32_t result = PROTOCOL_REPLY_REJECTED);
// "Received Reply Code Error. Recv Code = %02Xh, Need Code = %02Xh": a start, end or command
// byte that is not the one the frame must have.
int32_t RefuseCode(LOCAL_PORT_STRUCT* port, uint32_t received, uint32_t needed,
                   int32_t result = PROTOCOL_REPLY_REJECTED);

// A write address whose hexadecimal digits, read as the decimal device number the operator typed,
// hold a digit A-F (see support/write_address.h): "Write Address Error. Address = %04X is not a
// decimal device number." and 2002; nothing is sent.
int32_t RefuseNotDecimalAddress(LOCAL_PORT_STRUCT* port, uint32_t address,
                                int32_t result = PROTOCOL_BAD_ADDRESS);
// The same refusal in the words of the forwarding write forms (core/forwarding.h): "Write address
// %04Xh is not a decimal address" and 2002.
int32_t RefuseTypedWriteAddress(LOCAL_PORT_STRUCT* port, uint32_t address, int32_t result = PROTOCOL_BAD_ADDRESS);

// A request refused before anything is sent: "Request Too Long. %s = %d, Limit = %d" and 2003
// (a count or address that the frame's field cannot carry).
int32_t RefuseTooLong(LOCAL_PORT_STRUCT* port, const char* field, int64_t value, int64_t limit,
                      int32_t result = PROTOCOL_SIZE_TOO_BIG);

// A write value that no integer or decimal text can carry (NaN or an infinity, which a network
// client's "Value=" text or a ring entry's eight bytes can hold), refused before anything is sent:
// "Write Value Error. Value = %g is not a finite number." and 2003. Converting such a value to
// an integer would be undefined, and any number sent for it would be another value than asked.
//
//   if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
int32_t RefuseNonFiniteValue(LOCAL_PORT_STRUCT* port, double value, int32_t result = PROTOCOL_SIZE_TOO_BIG);

// A request refused before anything is sent because its station field cannot carry the station
// (a one-byte station of 300 would reach station 44): "Station Number Range Error. Station = %d,
// Need 0 ~ %d" and 2001.
int32_t RefuseStationNumber(LOCAL_PORT_STRUCT* port, int32_t station, int32_t limit,
                            int32_t result = PROTOCOL_BAD_STATION);

}  // namespace drv
