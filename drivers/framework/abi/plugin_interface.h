/*
 * The binary contract between the scanner and a protocol-driver plug-in.
 *
 * A plug-in is a shared library pdrvNNN.so exporting plain-C functions named Protocol...: the
 * host loads it, hands it its own functions through the ProtocolSetProc<Name> exports (one per
 * host function; the plug-in keeps them in its HostCallbackTable), checks the record sizes and
 * then calls ProtocolInit, ProtocolRead, ProtocolWrite... per port.
 *
 * Three generations are in use and the host accepts all three, by the exports a plug-in has:
 *   minor 7: 47 exports; minor 8: 48 (adds ProtocolWriteBlock);
 *   minor 9: 50 (adds ProtocolSetProcPlcDeviceGetInfo and ProtocolSetProcPlcDeviceSetInfo).
 * All report major version 8.
 *
 * The host functions are listed once, in VL_HOST_CALLBACKS, in the order the host hands them
 * over; both sides expand that list, so the table, the setters and the loader never drift apart.
 */
#ifndef VL_DRIVERS_FRAMEWORK_ABI_PLUGIN_INTERFACE_H
#define VL_DRIVERS_FRAMEWORK_ABI_PLUGIN_INTERFACE_H

#include <stdint.h>

#include "drivers/framework/abi/draw_context.h"
#include "drivers/framework/abi/port_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Versions -------------------------------------------------------------------------------- */
#define VL_DRIVER_VERSION_MAJOR 8
#define VL_DRIVER_MINOR_BASE 7          /* 47 exports */
#define VL_DRIVER_MINOR_BLOCK_WRITE 8   /* 48 exports */
#define VL_DRIVER_MINOR_DEVICE_INFO 9   /* 50 exports */

/* Buffers the host passes: the title (at most 79 characters kept) and the failure text. */
#define VL_DRIVER_TITLE_SIZE 80
#define VL_DRIVER_ERROR_TEXT_SIZE 1000

/* Element type of a block write (last argument of ProtocolWriteBlock). */
enum BlockWriteType {
    BLOCK_WRITE_BYTE = 1,
    BLOCK_WRITE_USHORT = 4,
    BLOCK_WRITE_UINT = 6,
    BLOCK_WRITE_ULONG = 8,
    BLOCK_WRITE_FLOAT = 9,
    BLOCK_WRITE_DOUBLE = 10,
    BLOCK_WRITE_STRING = 11
};

/* Bytes of one element of a block write as a driver may read it: the host refuses a count whose
 * elements would not fit its 512-byte block. "ulong" is taken at 8 bytes, the most a driver built
 * here can read for it; a type not listed at one byte. */
static inline int BlockWriteElementBytes(int type) {
    switch (type) {
        case BLOCK_WRITE_USHORT:
        case BLOCK_WRITE_STRING: return 2;
        case BLOCK_WRITE_UINT:
        case BLOCK_WRITE_FLOAT: return 4;
        case BLOCK_WRITE_ULONG:
        case BLOCK_WRITE_DOUBLE: return 8;
        default: return 1;
    }
}

/* ---- Host functions ---------------------------------------------------------------------------- */
/* X(number, Name, result type, parameter list, REQUIRED|OPTIONAL, generation that first has it)
 * Rows 1 to 18 are required: binding fails when the plug-in lacks their setter. Rows 19 to 34 are
 * optional. Texts are zero-terminated 8-bit texts. */
/* CodeMode(port, VL_CODE_MODE_HIDE | offset << 12 | length): in the next frame the port sends,
 * the bytes [offset, offset + length) are shown as '*' in the code view instead of their values
 * (card and RF keys, passwords). Offset and length are below 4096; the request ends with the
 * frame's send-line end. Every other mode value does nothing, as CodeMode always did. */
#define VL_CODE_MODE_HIDE 0x5A000000u
#define VL_CODE_MODE_TAG_MASK 0xFF000000u
/* CodeStartEnd(VL_CODE_POST_COMMAND, command, value) posts a command to the host's main window,
 * as the panel's window command message did: only the port restart is taken (command
 * VL_COMMAND_PORT_RESET, value 5000 + port number, 5000 to 5255). Every other call does nothing,
 * as CodeStartEnd always did. */
#define VL_CODE_POST_COMMAND 0x5A504354
#define VL_COMMAND_PORT_RESET 849
#define VL_COMMAND_RESET_VALUE_BASE 5000
/* PlcDeviceSetCommState: a baud rate, byte size or stop-bit count given as VL_COMM_KEEP keeps the
 * value the port's line was configured with, so a driver can switch the parity alone. */
#define VL_COMM_KEEP (-1)

#define VL_HOST_CALLBACKS(X)                                                                         \
    X(1, DisplaySendCode, void, (int32_t port, uint8_t byte), REQUIRED, 7)                           \
    X(2, DisplaySendCodeNextLine, void, (int32_t port), REQUIRED, 7)                                 \
    X(3, DisplayRecvCodeNextLine, void, (int32_t port), REQUIRED, 7)                                 \
    X(4, DisplayRecvCode, void, (int32_t port, uint8_t byte), REQUIRED, 7)                           \
    X(5, PlcDeviceReadContinue, int32_t, (DEVICE_STRUCT* device, char* buffer, int32_t maxBytes),    \
      REQUIRED, 7)                                                                                   \
    X(6, PlcDeviceWriteContinue, int32_t,                                                            \
      (DEVICE_STRUCT* device, const char* data, int32_t length), REQUIRED, 7)                        \
    X(7, PlcDeviceClear, int32_t, (DEVICE_STRUCT* device), REQUIRED, 7)                              \
    X(8, PlcDeviceEnable, int32_t, (DEVICE_STRUCT* device, int8_t enable), REQUIRED, 7)              \
    X(9, PokeWORD, void, (LOCAL_PORT_STRUCT* port, uint16_t address, uint16_t value), REQUIRED, 7)   \
    X(10, PokeDWORD, void, (LOCAL_PORT_STRUCT* port, uint16_t address, uint32_t value), REQUIRED, 7) \
    X(11, PokeFLOAT, void, (LOCAL_PORT_STRUCT* port, uint16_t address, float value), REQUIRED, 7)    \
    X(12, AddWaitWriteDigitalOut, int32_t,                                                           \
      (int32_t port, int32_t station, int32_t address, const char* extra1, uint16_t extra2,          \
       uint16_t value),                                                                              \
      REQUIRED, 7)                                                                                   \
    X(13, AddWaitWriteAnalogOut, int32_t,                                                            \
      (int32_t port, int32_t station, int32_t address, const char* extra1, uint16_t extra2,          \
       double value),                                                                                \
      REQUIRED, 7)                                                                                   \
    X(14, MessageDisplay, void, (const char* text), REQUIRED, 7)                                     \
    X(15, CodeStartEnd, void, (int32_t a, int32_t b, int32_t c), REQUIRED, 7)                        \
    X(16, CodeMode, void, (int32_t a, int32_t b), REQUIRED, 7)                                       \
    X(17, PlcDeviceSetCommState, int32_t,                                                            \
      (DEVICE_STRUCT* device, int32_t baud, int8_t parity, int8_t byteSize, int8_t stopBits),        \
      REQUIRED, 7)                                                                                   \
    X(18, PokeSTRING, void, (LOCAL_PORT_STRUCT* port, uint16_t address, const char* text),           \
      REQUIRED, 7)                                                                                   \
    X(19, PlcDeviceSetCommBreak, int32_t, (DEVICE_STRUCT* device), OPTIONAL, 7)                      \
    X(20, PlcDeviceClearCommBreak, int32_t, (DEVICE_STRUCT* device), OPTIONAL, 7)                    \
    X(21, PokeValuePortWORD, int32_t, (int32_t port, int32_t address, uint16_t value), OPTIONAL, 7)  \
    X(22, PokeValuePortDWORD, int32_t, (int32_t port, int32_t address, uint32_t value), OPTIONAL, 7) \
    X(23, PokeValuePortFLOAT, int32_t, (int32_t port, int32_t address, double value), OPTIONAL, 7)   \
    X(24, PokeValuePortSTRING, int32_t, (int32_t port, int32_t address, const char* text),           \
      OPTIONAL, 7)                                                                                   \
    X(25, PeekValuePortWORD, uint16_t, (int32_t port, int32_t address), OPTIONAL, 7)                 \
    X(26, PeekValuePortDWORD, uint32_t, (int32_t port, int32_t address), OPTIONAL, 7)                \
    X(27, PeekValuePortFLOAT, double, (int32_t port, int32_t address), OPTIONAL, 7)                  \
    /* out holds SCAN_STRING_CELL_TEXT bytes; the host writes at most that many */                   \
    X(28, PeekValuePortSTRING, int32_t, (int32_t port, int32_t address, char* out), OPTIONAL, 7)     \
    X(29, PokeValuePortDOUBLE, int32_t, (int32_t port, int32_t address, double value), OPTIONAL, 7)  \
    X(30, PokeValuePortINT64, int32_t, (int32_t port, int32_t address, int64_t value), OPTIONAL, 7)  \
    X(31, PeekValuePortDOUBLE, double, (int32_t port, int32_t address), OPTIONAL, 7)                 \
    X(32, PeekValuePortINT64, int64_t, (int32_t port, int32_t address), OPTIONAL, 7)                 \
    /* out holds at least 16 bytes; reserved is passed through */                                    \
    X(33, PlcDeviceGetInfo, int32_t,                                                                 \
      (DEVICE_STRUCT* device, int32_t infoType, char* out, int32_t reserved), OPTIONAL, 9)           \
    X(34, PlcDeviceSetInfo, int32_t, (DEVICE_STRUCT* device, int32_t a, int32_t b, int32_t c),       \
      OPTIONAL, 9)

#define VL_HOST_CALLBACK_COUNT 34
#define VL_HOST_CALLBACK_REQUIRED_COUNT 18

/* PFN_<Name>: the type of host function <Name>. */
#define VL_DECLARE_PFN(num, name, ret, params, kind, gen) typedef ret(*PFN_##name) params;
VL_HOST_CALLBACKS(VL_DECLARE_PFN)
#undef VL_DECLARE_PFN

/* The host functions a plug-in holds: one table per loaded library (not per port); every slot is
 * null until its setter is called. The host fills one of these for the loader too. */
typedef struct HostCallbackTable {
#define VL_DECLARE_SLOT(num, name, ret, params, kind, gen) PFN_##name name;
    VL_HOST_CALLBACKS(VL_DECLARE_SLOT)
#undef VL_DECLARE_SLOT
} HostCallbackTable;

/* ---- Exports ------------------------------------------------------------------------------------ */
#if defined(__GNUC__)
#define VL_PLUGIN_EXPORT __attribute__((visibility("default")))
#else
#define VL_PLUGIN_EXPORT
#endif

/* Function types of the exports, as the host binds them by name. */
typedef int32_t (*PFN_ProtocolGetDriverTitle)(char* out);
typedef int32_t (*PFN_ProtocolGetDriverVersionMajor)(void);
typedef int32_t (*PFN_ProtocolGetDriverVersionMinor)(void);
typedef int32_t (*PFN_ProtocolCheckStruct)(int32_t localPortSize, int32_t scanMethodSize,
                                           int32_t deviceSize);
typedef int32_t (*PFN_ProtocolInit)(VlHostWindow* mainWindow, LOCAL_PORT_STRUCT* port);
typedef int32_t (*PFN_ProtocolUnInit)(LOCAL_PORT_STRUCT* port);
typedef int32_t (*PFN_ProtocolDrawMethodTitle)(VlDrawContext* dc, int32_t x, int32_t y);
typedef int32_t (*PFN_ProtocolDrawMethod)(LOCAL_PORT_STRUCT* port, VlDrawContext* dc, int32_t x,
                                          int32_t y, const SCAN_METHOD_STRUCT* method);
typedef int32_t (*PFN_ProtocolRead)(LOCAL_PORT_STRUCT* port, int32_t methodIndex);
typedef int32_t (*PFN_ProtocolWriteBit)(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address,
                                        uint16_t value, const char* extra1, uint16_t extra2,
                                        const char* addressHex);
typedef int32_t (*PFN_ProtocolWriteWord)(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address,
                                         double value, const char* extra1, uint16_t extra2,
                                         const char* addressHex);
typedef int32_t (*PFN_ProtocolWriteBlock)(LOCAL_PORT_STRUCT* port, int32_t station,
                                          int32_t address, const void* block, const char* extra1,
                                          uint16_t extra2, const char* addressHex, int16_t count,
                                          uint8_t blockType);
typedef int32_t (*PFN_ProtocolGetErrMsg)(char* out);
typedef int32_t (*PFN_ProtocolGetErrMsg2)(LOCAL_PORT_STRUCT* port, char* out);
typedef int32_t (*PFN_ProtocolConfigOption)(VlHostWindow* parent, intptr_t a, intptr_t b,
                                            intptr_t c);
typedef int32_t (*PFN_ProtocolConfigOption_8_2)(VlHostWindow* parent, intptr_t a, intptr_t b,
                                                intptr_t c);

/* Setter of host function <Name>: stores it and answers the same pointer. */
#define VL_DECLARE_SETTER_PFN(num, name, ret, params, kind, gen) \
    typedef PFN_##name (*PFN_ProtocolSetProc##name)(PFN_##name fn);
VL_HOST_CALLBACKS(VL_DECLARE_SETTER_PFN)
#undef VL_DECLARE_SETTER_PFN

/* The exports every plug-in defines (the framework defines them; a driver defines the hooks). */
VL_PLUGIN_EXPORT int32_t ProtocolGetDriverTitle(char* out);
VL_PLUGIN_EXPORT int32_t ProtocolGetDriverVersionMajor(void);
VL_PLUGIN_EXPORT int32_t ProtocolGetDriverVersionMinor(void);
VL_PLUGIN_EXPORT int32_t ProtocolCheckStruct(int32_t localPortSize, int32_t scanMethodSize,
                                             int32_t deviceSize);
VL_PLUGIN_EXPORT int32_t ProtocolInit(VlHostWindow* mainWindow, LOCAL_PORT_STRUCT* port);
VL_PLUGIN_EXPORT int32_t ProtocolUnInit(LOCAL_PORT_STRUCT* port);
VL_PLUGIN_EXPORT int32_t ProtocolDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y);
VL_PLUGIN_EXPORT int32_t ProtocolDrawMethod(LOCAL_PORT_STRUCT* port, VlDrawContext* dc, int32_t x,
                                            int32_t y, const SCAN_METHOD_STRUCT* method);
VL_PLUGIN_EXPORT int32_t ProtocolRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex);
VL_PLUGIN_EXPORT int32_t ProtocolWriteBit(LOCAL_PORT_STRUCT* port, int32_t station,
                                          int32_t address, uint16_t value, const char* extra1,
                                          uint16_t extra2, const char* addressHex);
VL_PLUGIN_EXPORT int32_t ProtocolWriteWord(LOCAL_PORT_STRUCT* port, int32_t station,
                                           int32_t address, double value, const char* extra1,
                                           uint16_t extra2, const char* addressHex);
/* minor 8 and 9 only */
VL_PLUGIN_EXPORT int32_t ProtocolWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station,
                                            int32_t address, const void* block,
                                            const char* extra1, uint16_t extra2,
                                            const char* addressHex, int16_t count,
                                            uint8_t blockType);
VL_PLUGIN_EXPORT int32_t ProtocolGetErrMsg(char* out);
VL_PLUGIN_EXPORT int32_t ProtocolGetErrMsg2(LOCAL_PORT_STRUCT* port, char* out);
VL_PLUGIN_EXPORT int32_t ProtocolConfigOption(VlHostWindow* parent, intptr_t a, intptr_t b,
                                              intptr_t c);
VL_PLUGIN_EXPORT int32_t ProtocolConfigOption_8_2(VlHostWindow* parent, intptr_t a, intptr_t b,
                                                  intptr_t c);

#define VL_DECLARE_SETTER(num, name, ret, params, kind, gen) \
    VL_PLUGIN_EXPORT PFN_##name ProtocolSetProc##name(PFN_##name fn);
VL_HOST_CALLBACKS(VL_DECLARE_SETTER)
#undef VL_DECLARE_SETTER

/* The fixed text of ProtocolGetErrMsg. */
#define VL_DRIVER_OLD_ERROR_TEXT \
    "Protocol error message. Message can display in HALVOREN Version 8.4.3 or later."

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* VL_DRIVERS_FRAMEWORK_ABI_PLUGIN_INTERFACE_H */
