#pragma once
// The port's failure text, which the host fetches with ProtocolGetErrMsg2 after a result of
// 2006, 2007 or 2008. It is a heap copy owned by the plug-in: replaced on every call, freed by
// ProtocolUnInit. At most 999 characters are kept.
#include <cstdarg>
#include <cstdint>

#include "drivers/framework/abi/port_records.h"

#define VL_ERROR_TEXT_MAX 999

// printf-style. The format must be the driver's own text: anything that came from the device
// goes in as an argument ("%s"), or through SetProtocolErrorMessage.
void SetProtocolErrorText(LOCAL_PORT_STRUCT* port, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void SetProtocolErrorTextV(LOCAL_PORT_STRUCT* port, const char* format, va_list args);
// Keeps a text as it stands (a device's own message, a text composed beforehand): a '%' in it is
// just a character.
void SetProtocolErrorMessage(LOCAL_PORT_STRUCT* port, const char* text);
// Frees the port's text and sets it to none.
void ClearProtocolErrorText(LOCAL_PORT_STRUCT* port);

// "byte", "ushort", "uint", "ulong", "float", "double", "string", else "unknown type".
const char* BlockWriteTypeName(uint8_t blockType);

// The refusing DriverWriteBlock in its three wordings; each stores its text and answers 2006.
// "This protocol is not supported BLOCK Write. (block_size=%d, block_type=%d(%s))"
int32_t WriteBlockNotSupported(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address,
                               const void* block, int16_t count, uint8_t blockType,
                               const char* extra1 = nullptr, uint16_t extra2 = 0,
                               const char* addressHex = nullptr);
// "Block Write Array Type Input Error. Use Byte or String Array. \n(Input Array type = %s)"
int32_t WriteBlockArrayTypeError(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address,
                                 const void* block, int16_t count, uint8_t blockType,
                                 const char* extra1 = nullptr, uint16_t extra2 = 0,
                                 const char* addressHex = nullptr);
// "Please input proper array type of array size for BLOCK Write. (block_size=%d, block_type=%d(%s))"
int32_t WriteBlockProperTypeError(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address,
                                  const void* block, int16_t count, uint8_t blockType,
                                  const char* extra1 = nullptr, uint16_t extra2 = 0,
                                  const char* addressHex = nullptr);
