#include "drivers/framework/core/error_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drivers/framework/abi/plugin_interface.h"

namespace {

void StoreText(LOCAL_PORT_STRUCT* port, const char* text, size_t length) {
    if (length > VL_ERROR_TEXT_MAX) length = VL_ERROR_TEXT_MAX;
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy) return;  // the port then keeps no text
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    port->errorText = copy;
}

}  // namespace

void ClearProtocolErrorText(LOCAL_PORT_STRUCT* port) {
    if (!port) return;
    std::free(port->errorText);
    port->errorText = nullptr;
}

void SetProtocolErrorTextV(LOCAL_PORT_STRUCT* port, const char* format, va_list args) {
    if (!port) return;
    ClearProtocolErrorText(port);
    if (!format) return;
    char work[VL_ERROR_TEXT_MAX + 1];
    int n = std::vsnprintf(work, sizeof work, format, args);
    if (n < 0) return;
    StoreText(port, work, std::strlen(work));
}

void SetProtocolErrorText(LOCAL_PORT_STRUCT* port, const char* format, ...) {
    va_list args;
    va_start(args, format);
    SetProtocolErrorTextV(port, format, args);
    va_end(args);
}

void SetProtocolErrorMessage(LOCAL_PORT_STRUCT* port, const char* text) {
    if (!port) return;
    ClearProtocolErrorText(port);
    if (!text) return;
    StoreText(port, text, std::strlen(text));
}

const char* BlockWriteTypeName(uint8_t blockType) {
    switch (blockType) {
        case BLOCK_WRITE_BYTE: return "byte";
        case BLOCK_WRITE_USHORT: return "ushort";
        case BLOCK_WRITE_UINT: return "uint";
        case BLOCK_WRITE_ULONG: return "ulong";
        case BLOCK_WRITE_FLOAT: return "float";
        case BLOCK_WRITE_DOUBLE: return "double";
        case BLOCK_WRITE_STRING: return "string";
        default: return "unknown type";
    }
}

int32_t WriteBlockNotSupported(LOCAL_PORT_STRUCT* port, int32_t, int32_t, const void*,
                               int16_t count, uint8_t blockType, const char*, uint16_t,
                               const char*) {
    SetProtocolErrorText(port,
                         "This protocol is not supported BLOCK Write. (block_size=%d, block_type=%d(%s))",
                         count, blockType, BlockWriteTypeName(blockType));
    return PROTOCOL_DRIVER_ERROR;
}

int32_t WriteBlockArrayTypeError(LOCAL_PORT_STRUCT* port, int32_t, int32_t, const void*, int16_t,
                                 uint8_t blockType, const char*, uint16_t, const char*) {
    SetProtocolErrorText(port,
                         "Block Write Array Type Input Error. Use Byte or String Array. \n(Input Array type = %s)",
                         BlockWriteTypeName(blockType));
    return PROTOCOL_DRIVER_ERROR;
}

int32_t WriteBlockProperTypeError(LOCAL_PORT_STRUCT* port, int32_t, int32_t, const void*,
                                  int16_t count, uint8_t blockType, const char*, uint16_t,
                                  const char*) {
    SetProtocolErrorText(port,
                         "Please input proper array type of array size for BLOCK Write. (block_size=%d, block_type=%d(%s))",
                         count, blockType, BlockWriteTypeName(blockType));
    return PROTOCOL_DRIVER_ERROR;
}
