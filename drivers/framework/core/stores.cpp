// Built once per framework generation (VL_DRIVER_GENERATION 7, 8 or 9).
#include "drivers/framework/core/stores.h"

#include <cstdio>
#include <cstring>

#include "drivers/framework/core/host_table.h"
#include "drivers/framework/support/convert.h"

#ifndef VL_DRIVER_GENERATION
#error "VL_DRIVER_GENERATION must be 7, 8 or 9"
#endif

namespace {

constexpr bool kByPortStores = VL_DRIVER_GENERATION >= 8;

// A base-generation driver cuts every address to 16 bits before it chooses the store.
inline int32_t GenerationAddress(int32_t address) {
    return kByPortStores ? address : static_cast<int32_t>(static_cast<uint16_t>(address));
}

// Scan memory is also read and written by other threads and programs: scalars are loaded
// atomically so a reader never sees a torn value.
template <typename T>
T LoadCell(const T* field) {
    return __atomic_load_n(field, __ATOMIC_RELAXED);
}

}  // namespace

int32_t PokeWord(LOCAL_PORT_STRUCT* port, int32_t address, uint16_t value) {
    if (!port) return 0;
    if (kByPortStores) {
        if (auto fn = VL_HOST_FN(PokeValuePortWORD)) return fn(port->portNumber, address, value);
    }
    if (auto fn = VL_HOST_FN(PokeWORD)) {
        fn(port, static_cast<uint16_t>(address), value);
        return 1;
    }
    return 0;
}

int32_t PokeFloat(LOCAL_PORT_STRUCT* port, int32_t address, float value) {
    if (!port) return 0;
    if (kByPortStores) {
        if (auto fn = VL_HOST_FN(PokeValuePortFLOAT)) {
            return fn(port->portNumber, address, static_cast<double>(value));
        }
    }
    if (auto fn = VL_HOST_FN(PokeFLOAT)) {
        fn(port, static_cast<uint16_t>(address), value);
        return 1;
    }
    return 0;
}

int32_t PokeDword(LOCAL_PORT_STRUCT* port, int32_t address, uint32_t value) {
    if (!port) return 0;
    if (kByPortStores) {
        if (auto fn = VL_HOST_FN(PokeValuePortDWORD)) return fn(port->portNumber, address, value);
    }
    if (auto fn = VL_HOST_FN(PokeDWORD)) {
        fn(port, static_cast<uint16_t>(address), value);
        return 1;
    }
    return 0;
}

int32_t PokeString(LOCAL_PORT_STRUCT* port, int32_t address, const char* text) {
    if (!port) return 0;
    if (!text) text = "";
    if (kByPortStores) {
        if (auto fn = VL_HOST_FN(PokeValuePortSTRING)) return fn(port->portNumber, address, text);
    }
    if (auto fn = VL_HOST_FN(PokeSTRING)) {
        fn(port, static_cast<uint16_t>(address), text);
        return 1;
    }
    return 0;
}

int32_t PokeDouble(LOCAL_PORT_STRUCT* port, int32_t address, double value) {
    if (!port) return 0;
    return CallPokeValuePortDOUBLE(port->portNumber, GenerationAddress(address), value);
}

int32_t PokeInt64(LOCAL_PORT_STRUCT* port, int32_t address, int64_t value) {
    if (!port) return 0;
    return CallPokeValuePortINT64(port->portNumber, GenerationAddress(address), value);
}

int32_t PokeValueFromDouble(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* method,
                            int32_t address, double value) {
    if (!port || !method) return 0;
    address = GenerationAddress(address);
    switch (method->dataType) {
        case DATA_TYPE_FLOAT: return PokeFloat(port, address, static_cast<float>(value));
        case DATA_TYPE_DWORD: return PokeDword(port, address, drv::WrapToU32(value));
        case DATA_TYPE_STRING: {
            // "%f" of a huge double is long; the cell keeps 255 characters anyway.
            char text[400];
            std::snprintf(text, sizeof text, "%f", value);
            return PokeString(port, address, text);
        }
        case DATA_TYPE_DOUBLE: return PokeDouble(port, address, value);
        case DATA_TYPE_INT64: return PokeInt64(port, address, drv::TruncToInt64(value));
        case DATA_TYPE_WORD:
        default: return PokeWord(port, address, drv::WrapToU16(value));
    }
}

int32_t PokeValueFromInt64(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* method,
                           int32_t address, int64_t value) {
    if (!port || !method) return 0;
    address = GenerationAddress(address);
    switch (method->dataType) {
        case DATA_TYPE_FLOAT: return PokeFloat(port, address, static_cast<float>(value));
        case DATA_TYPE_DWORD: return PokeDword(port, address, static_cast<uint32_t>(value));
        case DATA_TYPE_STRING: {
            char text[400];
            std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
            return PokeString(port, address, text);
        }
        case DATA_TYPE_DOUBLE: return PokeDouble(port, address, static_cast<double>(value));
        case DATA_TYPE_INT64: return PokeInt64(port, address, value);
        case DATA_TYPE_WORD:
        default: return PokeWord(port, address, static_cast<uint16_t>(value));
    }
}

int32_t PokeValueIfString(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* method,
                          int32_t address, const char* text) {
    if (!port || !method || method->dataType != DATA_TYPE_STRING) return 0;
    return PokeString(port, GenerationAddress(address), text);
}

bool CellInMemory(const LOCAL_PORT_STRUCT* port, int dataType, int32_t i) {
    if (!port || i < 0) return false;
    switch (dataType) {
        case DATA_TYPE_FLOAT: return port->floatMemory && i < port->floatCount;
        case DATA_TYPE_DWORD: return port->dwordMemory && i < port->dwordCount;
        case DATA_TYPE_STRING: return port->stringMemory && i < port->stringCount;
        case DATA_TYPE_DOUBLE: return port->doubleMemory && i < port->doubleCount;
        case DATA_TYPE_INT64: return port->int64Memory && i < port->int64Count;
        default: return port->wordMemory && i < port->wordCount;
    }
}

uint16_t PeekWORD(const LOCAL_PORT_STRUCT* port, int32_t i) {
    if (!port || !port->wordMemory || i < 0 || i >= port->wordCount) return 0;
    return LoadCell(&port->wordMemory[i].value);
}

// The bounded readers are the same in every generation: an index outside the memory answers 0
// and is never cut onto another cell.
float PeekFLOAT(const LOCAL_PORT_STRUCT* port, int32_t i) {
    if (!port || !port->floatMemory || i < 0 || i >= port->floatCount) return 0.0f;
    float v;
    __atomic_load(&port->floatMemory[i].value, &v, __ATOMIC_RELAXED);
    return v;
}

uint32_t PeekDWORD(const LOCAL_PORT_STRUCT* port, int32_t i) {
    if (!port || !port->dwordMemory || i < 0 || i >= port->dwordCount) return 0;
    return LoadCell(&port->dwordMemory[i].value);
}

int32_t PeekSTRING(const LOCAL_PORT_STRUCT* port, int32_t i, char* out, int32_t outSize) {
    if (!out || outSize <= 0) return 0;
    out[0] = '\0';
    if (!port || !port->stringMemory || i < 0 || i >= port->stringCount) return 0;
    // Another thread may be rewriting the cell: copy at most what the cell can hold and what the
    // caller has room for, and terminate it ourselves.
    const char* text = port->stringMemory[i].text;
    int32_t limit = outSize - 1;
    if (limit > SCAN_STRING_MAX_CHARS) limit = SCAN_STRING_MAX_CHARS;
    int32_t n = 0;
    while (n < limit) {
        char c = __atomic_load_n(&text[n], __ATOMIC_RELAXED);
        if (c == '\0') break;
        out[n++] = c;
    }
    out[n] = '\0';
    return 1;
}

double PeekDOUBLEByPort(const LOCAL_PORT_STRUCT* port, int32_t i) {
    if (!port) return 0.0;
    return CallPeekValuePortDOUBLE(port->portNumber, GenerationAddress(i));
}

int64_t PeekINT64ByPort(const LOCAL_PORT_STRUCT* port, int32_t i) {
    if (!port) return 0;
    return CallPeekValuePortINT64(port->portNumber, GenerationAddress(i));
}
