#pragma once
// Stores that put one value at one cell address into several memories at once, so the same
// address reads as WORD, DWORD or FLOAT (and DOUBLE, INT64) whatever the read method's type.
// The stores run in the order WORD, DWORD, FLOAT, DOUBLE, INT64 through PokeWord, PokeDword,
// PokeFloat, PokeDouble and PokeInt64 (so a base-generation driver cuts the address to 16 bits).
//
// From a double or float: WORD = the value truncated toward zero, low 16 bits; DWORD = the value
// truncated toward zero, low 32 bits; FLOAT = rounded to single precision; DOUBLE = the value;
// INT64 = truncated toward zero to 64 bits (drv::WrapToU32 / TruncToInt64 for the edges).
// From an integer: WORD = low 16 bits; DWORD = low 32 bits; FLOAT and DOUBLE = the value
// converted (unsigned sources as unsigned); INT64 = the value (unsigned sources zero-extended).
#include <cstdint>

#include "drivers/framework/abi/port_records.h"

namespace drv {

enum StoreSet : unsigned {
    kStoreWord = 1u << 0,
    kStoreDword = 1u << 1,
    kStoreFloat = 1u << 2,
    kStoreDouble = 1u << 3,
    kStoreInt64 = 1u << 4,
    kStoreWordDwordFloat = kStoreWord | kStoreDword | kStoreFloat,
    kStoreWordDwordFloatDouble = kStoreWordDwordFloat | kStoreDouble,
    kStoreAllNumbers = kStoreWordDwordFloatDouble | kStoreInt64,
};

void StoreDoubleTo(LOCAL_PORT_STRUCT* port, int32_t address, double value, unsigned sets);
void StoreUnsignedTo(LOCAL_PORT_STRUCT* port, int32_t address, uint32_t value, unsigned sets);
void StoreSignedTo(LOCAL_PORT_STRUCT* port, int32_t address, int64_t value, unsigned sets);

}  // namespace drv

inline void PokeWordDwordFloatFromDouble(LOCAL_PORT_STRUCT* p, int32_t a, double v) {
    drv::StoreDoubleTo(p, a, v, drv::kStoreWordDwordFloat);
}
inline void PokeWordDwordFloatFromFloat(LOCAL_PORT_STRUCT* p, int32_t a, float v) {
    drv::StoreDoubleTo(p, a, v, drv::kStoreWordDwordFloat);
}
inline void PokeWordDwordFloatFromDword(LOCAL_PORT_STRUCT* p, int32_t a, uint32_t v) {
    drv::StoreUnsignedTo(p, a, v, drv::kStoreWordDwordFloat);
}
inline void PokeWordDwordFloatFromWord(LOCAL_PORT_STRUCT* p, int32_t a, uint16_t v) {
    drv::StoreUnsignedTo(p, a, v, drv::kStoreWordDwordFloat);
}
inline void PokeWordDwordFloatFromInt(LOCAL_PORT_STRUCT* p, int32_t a, int32_t v) {
    drv::StoreSignedTo(p, a, v, drv::kStoreWordDwordFloat);
}
inline void PokeWordDwordFloatDoubleFromDouble(LOCAL_PORT_STRUCT* p, int32_t a, double v) {
    drv::StoreDoubleTo(p, a, v, drv::kStoreWordDwordFloatDouble);
}
inline void PokeWordDwordFloatDoubleFromDword(LOCAL_PORT_STRUCT* p, int32_t a, uint32_t v) {
    drv::StoreUnsignedTo(p, a, v, drv::kStoreWordDwordFloatDouble);
}
inline void PokeWordDwordFloatDoubleFromWord(LOCAL_PORT_STRUCT* p, int32_t a, uint16_t v) {
    drv::StoreUnsignedTo(p, a, v, drv::kStoreWordDwordFloatDouble);
}
inline void PokeWordDwordFloatDoubleInt64FromDouble(LOCAL_PORT_STRUCT* p, int32_t a, double v) {
    drv::StoreDoubleTo(p, a, v, drv::kStoreAllNumbers);
}
inline void PokeWordDwordFloatDoubleInt64FromDword(LOCAL_PORT_STRUCT* p, int32_t a, uint32_t v) {
    drv::StoreUnsignedTo(p, a, v, drv::kStoreAllNumbers);
}
inline void PokeWordDwordFloatDoubleInt64FromWord(LOCAL_PORT_STRUCT* p, int32_t a, uint16_t v) {
    drv::StoreUnsignedTo(p, a, v, drv::kStoreAllNumbers);
}
inline void PokeWordDwordFloatDoubleInt64FromInt64(LOCAL_PORT_STRUCT* p, int32_t a, int64_t v) {
    drv::StoreSignedTo(p, a, v, drv::kStoreAllNumbers);
}
