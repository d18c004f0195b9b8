#pragma once
// Failure texts the Modbus drivers share: the exception table, the reply-check texts and the
// refusals of an address a field cannot carry.
#include <cstdint>

#include "drivers/framework/abi/port_records.h"

namespace mb {

// Formats the text of a Modbus exception code, "<prefix> return Error Code(%02Xh) - ...", with
// prefix "Modbus" or "Delta PLC"; codes 01h to 08h have their own text, any other the "New
// Error" text (its Korean twin when the user interface is Korean). Stores it as the port's
// failure text.
void SetExceptionText(LOCAL_PORT_STRUCT* port, const char* prefix, uint8_t code);

// The check texts of the engine family.
constexpr const char* kTnsError = "Received Tns Error. Recv Tns = %04X, Need Tns = %04X";
constexpr const char* kProtocolIdError =
    "Received IP Protocol Type Error. Recv Protocol = %04X, Need Protocol = 0000";
constexpr const char* kStationError = "Received Station (ID) Error. Recv Station = %02X, Need Station = %02X";
constexpr const char* kSizeError = "Received Read Size Mismatched. Recv Packet Size = %02X, Need Packet Size = %02X";
constexpr const char* kCrcError = "Received CRC Error. Recv CRC = %04X, Need CRC = %04X";
constexpr const char* kFunctionError = "Received Function Code Error. Recv Function = %02X, Need Function = %02X";
// A write address whose hexadecimal digits do not read as a decimal register number (2002).
constexpr const char* kAddressError = "Write Address Error. Address = %04X is not a decimal register number.";

// Refusals of an address its 16-bit field cannot carry: the text, and 2002 (nothing is sent).
// "Read Address Error. Address = %lld, Need 0 ~ 65535"
int32_t RefuseReadAddress(LOCAL_PORT_STRUCT* port, int64_t address);
// "Write Address Error. Address = %lld, Need 0 ~ 65535"
int32_t RefuseWriteAddress(LOCAL_PORT_STRUCT* port, int64_t address);
// "Write Address Error. Register = %lld, Need 0 ~ 65535": an address plus a command's or an
// operand's register base.
int32_t RefuseWriteRegister(LOCAL_PORT_STRUCT* port, int64_t reg);

}  // namespace mb
