/*
 * Records shared by the scanner and every protocol-driver plug-in.
 *
 * The host owns one LOCAL_PORT_STRUCT per port and passes it by pointer to every per-port protocol
 * call. The field order is that of the panel's original 32-bit records; pointers are native, so on a
 * 64-bit build the records are larger than the 1540/188/8 bytes of the original, and the structure
 * check compares the sizeof of host and plug-in instead (both include this header).
 *
 * The scan-memory cells below are different: they cross a process boundary (other programs map the
 * per-port shared memory by name), so their byte layout is fixed and asserted.
 *
 * Plain C so that extern "C" plug-ins and the C++ host read the same definitions.
 */
#ifndef VL_DRIVERS_FRAMEWORK_ABI_PORT_RECORDS_H
#define VL_DRIVERS_FRAMEWORK_ABI_PORT_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result codes of protocol calls (ProtocolRead, ProtocolWrite*) ------------------------- */
enum ProtocolResult {
    PROTOCOL_WRITE_CONSUMED = -1,       /* writes: consumed, not counted, next queued write at once */
    PROTOCOL_OK = 1,                    /* values stored / write carried out */
    PROTOCOL_PENDING = 2,               /* call the same read method again at the next step */
    PROTOCOL_NOT_COUNTED = 3,           /* done; the next read call is not counted as a try */
    PROTOCOL_CODE_BAD = 1000,           /* reply rejected */
    PROTOCOL_TIMEOUT = 1001,
    PROTOCOL_BAD_COMMAND = 2000,
    PROTOCOL_BAD_STATION = 2001,
    PROTOCOL_BAD_ADDRESS = 2002,
    PROTOCOL_SIZE_TOO_BIG = 2003,       /* drivers: receive area full without a complete frame */
    PROTOCOL_BAD_CRC = 2004,
    PROTOCOL_RESET_FAILED = 2005,
    PROTOCOL_DRIVER_ERROR = 2006,       /* the driver's own text is fetched with ProtocolGetErrMsg2 */
    PROTOCOL_REPLY_REJECTED = 2007,     /* counted as code bad */
    PROTOCOL_REPLY_TIMEOUT = 2008,      /* counted as time-out */
    PROTOCOL_BAD_CONTROLLER = 2100,
    PROTOCOL_UNDEFINED_DEVICE = 10000,
    PROTOCOL_UNDEFINED_PROTOCOL = 10001,
    PROTOCOL_NOT_IMPLEMENTED = 10002,
    PROTOCOL_MEMORY_MISSING = 10003
};

/* ---- Data types of scan memory (SCAN_METHOD_STRUCT.dataType) -------------------------------- */
enum DataType {
    DATA_TYPE_WORD = 0,
    DATA_TYPE_FLOAT = 1,
    DATA_TYPE_DWORD = 2,
    DATA_TYPE_STRING = 3,
    DATA_TYPE_DOUBLE = 4,
    DATA_TYPE_INT64 = 5
};

/* ---- Device kinds (DEVICE_STRUCT.deviceType) ------------------------------------------------ */
enum DeviceType {
    DEVICE_TYPE_NOT_PREPARED = 0,
    DEVICE_TYPE_NONE = 1,
    DEVICE_TYPE_COM = 2,
    DEVICE_TYPE_MODEM = 3,
    DEVICE_TYPE_TCP_CLIENT = 4,     /* "TCP/IP" */
    DEVICE_TYPE_UDP = 5,            /* "UDP/IP" */
    DEVICE_TYPE_TCP_SERVER = 6,     /* "TCP-Server" */
    DEVICE_TYPE_NET_CLIENT = 7,
    DEVICE_TYPE_TELE_DEVICE = 8,
    DEVICE_TYPE_SHARED_MEMORY = 9
};

/* ---- Protocol kinds bound to a port (ScanPort.protocolType) --------------------------------- */
enum ProtocolType {
    PROTOCOL_TYPE_NONE = 0,
    PROTOCOL_TYPE_GANTNER = 1,
    PROTOCOL_TYPE_MF2 = 2,
    PROTOCOL_TYPE_DPM2 = 3,
    PROTOCOL_TYPE_LA250 = 4,
    PROTOCOL_TYPE_BL2300 = 5,
    PROTOCOL_TYPE_PM170E = 6,
    PROTOCOL_TYPE_TMTC = 7,
    PROTOCOL_TYPE_HOST_LINK = 8,
    PROTOCOL_TYPE_PMB = 9,
    PROTOCOL_TYPE_PTL = 10,
    PROTOCOL_TYPE_SP30 = 11,
    PROTOCOL_TYPE_PCD = 12,
    PROTOCOL_TYPE_MASTER_K10 = 13,      /* MASTER-K10/60/200 */
    PROTOCOL_TYPE_MASTER_K30 = 14,      /* MASTER-K30/50 */
    PROTOCOL_TYPE_DRIVER = 15,          /* "DLL-" + driver title: a plug-in */
    PROTOCOL_TYPE_NET_CLIENT_MULTI = 16,
    PROTOCOL_TYPE_NET_CLIENT_VIRTUAL = 17
};

/* ---- Scan-memory cells (cross-process, fixed layout, little-endian) ------------------------- */
/* Byte 0 of every cell is the written mark: every store sets it to 1; only the creation of the
 * area clears it. Cell i of an area starts at i times the cell size, without gaps. */

#define SCAN_STRING_CELL_TEXT 256   /* text bytes of a STRING cell, zero byte included */
#define SCAN_STRING_MAX_CHARS 255

typedef struct WordCell {
    uint8_t written;
    uint8_t reserved;
    uint16_t value;
} WordCell;

typedef struct FloatCell {
    uint8_t written;
    uint8_t reserved[3];
    float value;
} FloatCell;

typedef struct DwordCell {
    uint8_t written;
    uint8_t reserved[3];
    uint32_t value;
} DwordCell;

typedef struct StringCell {
    uint8_t written;
    char text[SCAN_STRING_CELL_TEXT];
} StringCell;

typedef struct DoubleCell {
    uint8_t written;
    uint8_t reserved[7];
    double value;
} DoubleCell;

typedef struct Int64Cell {
    uint8_t written;
    uint8_t reserved[7];
    int64_t value;
} Int64Cell;

/* ---- DEVICE_STRUCT: the port's device handle ------------------------------------------------ */
/* Drivers never look inside; they pass &LOCAL_PORT_STRUCT.device back to the device callbacks. */
typedef struct DEVICE_STRUCT {
    uint8_t prepared;       /* 1 after a successful open, 0 after a failed one; a close keeps it */
    uint8_t reserved;
    int16_t deviceType;     /* enum DeviceType */
    void* state;            /* the kind's own state record (begins with the port number) */
} DEVICE_STRUCT;

/* ---- SCAN_METHOD_STRUCT: one read method, one line of the port's scan file ------------------ */
/* Holds no pointer, so it keeps the original 188-byte layout on every build. */
typedef struct SCAN_METHOD_STRUCT {
    uint8_t reserved0[2];
    uint8_t dataType;           /* enum DataType */
    uint8_t reserved1;
    uint16_t station;
    char stationText[20];       /* the station field as written */
    char typeText[40];          /* type or command text */
    uint8_t reserved2[2];
    int32_t startAddress;       /* device start address */
    uint16_t bufferAddress;     /* first scan-memory cell of the method's data type */
    uint16_t readSize;          /* number of values */
    uint32_t extraParam[2];     /* sixth and seventh fields of the line, 0 when absent */
    uint8_t enabled;            /* 0 for a line starting with ';' */
    uint8_t reserved3[7];
    int32_t skipSecondCount;    /* skip-on-time-out counter */
    int32_t timeoutCount;       /* consecutive time-outs, capped at 100 */
    uint8_t lastSkipSecond;     /* local-time second of the last skip count */
    uint8_t hexFlags[2];        /* [0] station written in hex, [1] start address written in hex */
    int8_t readDivider;
    int8_t dividerPhase;        /* turns skipped so far under the divider */
    uint8_t reserved4[83];
} SCAN_METHOD_STRUCT;

/* ---- LOCAL_PORT_STRUCT: the port's protocol record ------------------------------------------ */
struct SecondTimer; /* host-owned reply timer of the port (common/) */

#define LOCAL_PORT_OPTION_TEXT 80
#define LOCAL_PORT_WORK_AREA 1292
#define LOCAL_PORT_REPLY_BUFFER 1024
#define LOCAL_PORT_REQUEST_FRAME 256

typedef struct LOCAL_PORT_STRUCT {
    uint8_t reserved0[4];
    SCAN_METHOD_STRUCT* readMethods;    /* host-owned array */
    int32_t readMethodCount;
    WordCell* wordMemory;               /* null when the port has no WORD area */
    int32_t wordCount;
    FloatCell* floatMemory;
    int32_t floatCount;
    DwordCell* dwordMemory;
    int32_t dwordCount;
    int32_t portNumber;                 /* 0 to 255 */
    int32_t currentMethod;              /* read method in turn, kept by the scan step */
    void* driverState;                  /* the protocol's own block; protocol-owned */
    char optionText[LOCAL_PORT_OPTION_TEXT];
    uint8_t readPending;                /* set by the protocol, cleared by the scan step */
    uint8_t reserved1[3];
    /* Free for the protocol; the built-in protocols use the named layout. */
    union {
        uint8_t workArea[LOCAL_PORT_WORK_AREA];
        struct {
            int32_t replyLength;        /* reply bytes the current exchange waits for */
            int32_t receivedCount;      /* reply bytes received so far */
            char replyBuffer[LOCAL_PORT_REPLY_BUFFER];
            uint8_t requestFrame[LOCAL_PORT_REQUEST_FRAME];
            int32_t requestLength;
        };
    };
    struct SecondTimer* responseTimer;  /* host-owned */
    int32_t readTimeoutSec;             /* MAX_TIME_OUT_READ */
    int32_t writeTimeoutSec;            /* MAX_TIME_OUT_WRITE */
    DEVICE_STRUCT device;
    StringCell* stringMemory;
    int32_t stringCount;
    int32_t readPeriodMs;               /* ScanTime / ScanTimeRead, 0 = every step */
    int32_t writePeriodMs;              /* ScanTimeWrite */
    char* errorText;                    /* driver-owned last failure text */
    DoubleCell* doubleMemory;
    int32_t doubleCount;
    Int64Cell* int64Memory;
    int32_t int64Count;
    int32_t readTimeoutMs;              /* TIMEOUT_MILLI_READ */
    int32_t writeTimeoutMs;             /* TIMEOUT_MILLI_WRITE */
    /* Kept by the driver framework inside the plug-in, never by the host: when the read in
     * progress began to wait (32-bit millisecond tick), and whether a frame that was not its
     * reply has restarted that wait, which then ends at the latest after four read time-outs. */
    uint32_t readWaitStartTick;
    uint8_t readWaitRestarted;
    uint8_t reserved2[47];
} LOCAL_PORT_STRUCT;

#ifdef __cplusplus
}  /* extern "C" */
#define VL_ABI_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define VL_ABI_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Cell layouts are read by other programs: pin them. */
VL_ABI_STATIC_ASSERT(sizeof(WordCell) == 4, "WordCell is 4 bytes");
VL_ABI_STATIC_ASSERT(offsetof(WordCell, value) == 2, "WordCell value at 2");
VL_ABI_STATIC_ASSERT(sizeof(FloatCell) == 8, "FloatCell is 8 bytes");
VL_ABI_STATIC_ASSERT(offsetof(FloatCell, value) == 4, "FloatCell value at 4");
VL_ABI_STATIC_ASSERT(sizeof(DwordCell) == 8, "DwordCell is 8 bytes");
VL_ABI_STATIC_ASSERT(offsetof(DwordCell, value) == 4, "DwordCell value at 4");
VL_ABI_STATIC_ASSERT(sizeof(StringCell) == 257, "StringCell is 257 bytes");
VL_ABI_STATIC_ASSERT(offsetof(StringCell, text) == 1, "StringCell text at 1");
VL_ABI_STATIC_ASSERT(sizeof(DoubleCell) == 16, "DoubleCell is 16 bytes");
VL_ABI_STATIC_ASSERT(offsetof(DoubleCell, value) == 8, "DoubleCell value at 8");
VL_ABI_STATIC_ASSERT(sizeof(Int64Cell) == 16, "Int64Cell is 16 bytes");
VL_ABI_STATIC_ASSERT(offsetof(Int64Cell, value) == 8, "Int64Cell value at 8");

/* The read method holds no pointer: its original layout holds on every build. */
VL_ABI_STATIC_ASSERT(sizeof(SCAN_METHOD_STRUCT) == 188, "SCAN_METHOD_STRUCT is 188 bytes");
VL_ABI_STATIC_ASSERT(offsetof(SCAN_METHOD_STRUCT, dataType) == 2, "dataType at 2");
VL_ABI_STATIC_ASSERT(offsetof(SCAN_METHOD_STRUCT, station) == 4, "station at 4");
VL_ABI_STATIC_ASSERT(offsetof(SCAN_METHOD_STRUCT, stationText) == 6, "stationText at 6");
VL_ABI_STATIC_ASSERT(offsetof(SCAN_METHOD_STRUCT, typeText) == 26, "typeText at 26");
VL_ABI_STATIC_ASSERT(offsetof(SCAN_METHOD_STRUCT, startAddress) == 68, "startAddress at 68");
VL_ABI_STATIC_ASSERT(offsetof(SCAN_METHOD_STRUCT, bufferAddress) == 72, "bufferAddress at 72");
VL_ABI_STATIC_ASSERT(offsetof(SCAN_METHOD_STRUCT, readSize) == 74, "readSize at 74");
VL_ABI_STATIC_ASSERT(offsetof(SCAN_METHOD_STRUCT, extraParam) == 76, "extraParam at 76");
VL_ABI_STATIC_ASSERT(offsetof(SCAN_METHOD_STRUCT, enabled) == 84, "enabled at 84");
VL_ABI_STATIC_ASSERT(offsetof(SCAN_METHOD_STRUCT, skipSecondCount) == 92, "skipSecondCount at 92");
VL_ABI_STATIC_ASSERT(offsetof(SCAN_METHOD_STRUCT, timeoutCount) == 96, "timeoutCount at 96");
VL_ABI_STATIC_ASSERT(offsetof(SCAN_METHOD_STRUCT, lastSkipSecond) == 100, "lastSkipSecond at 100");
VL_ABI_STATIC_ASSERT(offsetof(SCAN_METHOD_STRUCT, hexFlags) == 101, "hexFlags at 101");
VL_ABI_STATIC_ASSERT(offsetof(SCAN_METHOD_STRUCT, readDivider) == 103, "readDivider at 103");
VL_ABI_STATIC_ASSERT(offsetof(SCAN_METHOD_STRUCT, dividerPhase) == 104, "dividerPhase at 104");

/* The built-in protocols' view of the work area keeps its original relative layout. */
VL_ABI_STATIC_ASSERT(offsetof(LOCAL_PORT_STRUCT, receivedCount) - offsetof(LOCAL_PORT_STRUCT, workArea) == 4,
                     "receivedCount at work area + 4");
VL_ABI_STATIC_ASSERT(offsetof(LOCAL_PORT_STRUCT, replyBuffer) - offsetof(LOCAL_PORT_STRUCT, workArea) == 8,
                     "replyBuffer at work area + 8");
VL_ABI_STATIC_ASSERT(offsetof(LOCAL_PORT_STRUCT, requestFrame) - offsetof(LOCAL_PORT_STRUCT, workArea) == 1032,
                     "requestFrame at work area + 1032");
VL_ABI_STATIC_ASSERT(offsetof(LOCAL_PORT_STRUCT, requestLength) - offsetof(LOCAL_PORT_STRUCT, workArea) == 1288,
                     "requestLength at work area + 1288");

/* On a 32-bit build the records are byte for byte those of the original. */
#if UINTPTR_MAX == 0xFFFFFFFFu
VL_ABI_STATIC_ASSERT(sizeof(DEVICE_STRUCT) == 8, "DEVICE_STRUCT is 8 bytes");
VL_ABI_STATIC_ASSERT(sizeof(LOCAL_PORT_STRUCT) == 1540, "LOCAL_PORT_STRUCT is 1540 bytes");
VL_ABI_STATIC_ASSERT(offsetof(LOCAL_PORT_STRUCT, optionText) == 48, "optionText at 48");
VL_ABI_STATIC_ASSERT(offsetof(LOCAL_PORT_STRUCT, workArea) == 132, "workArea at 132");
VL_ABI_STATIC_ASSERT(offsetof(LOCAL_PORT_STRUCT, responseTimer) == 1424, "responseTimer at 1424");
VL_ABI_STATIC_ASSERT(offsetof(LOCAL_PORT_STRUCT, device) == 1436, "device at 1436");
VL_ABI_STATIC_ASSERT(offsetof(LOCAL_PORT_STRUCT, stringMemory) == 1444, "stringMemory at 1444");
VL_ABI_STATIC_ASSERT(offsetof(LOCAL_PORT_STRUCT, readTimeoutMs) == 1480, "readTimeoutMs at 1480");
#endif

#undef VL_ABI_STATIC_ASSERT

#endif /* VL_DRIVERS_FRAMEWORK_ABI_PORT_RECORDS_H */
