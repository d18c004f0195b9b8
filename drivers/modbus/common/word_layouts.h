#pragma once
// The value layouts of the Modbus ASCII drivers and the small RTU master, named by how a value
// lies in registers: a letter of the type or command text picks one.
#include <cstdint>

namespace mb {

enum class Layout {
    Bit16,               // X, x: 16 coils per value
    Byte,                // B, b
    Word,                // no letter: one register, high byte first
    Dword,               // D: signed 32-bit, low word first
    DwordHighFirst,      // d
    Mod10000,            // M: first register value mod 10000, second value / 10000
    Mod10000HighFirst,   // m
    Float,               // F: IEEE single, bytes b1 b0 b3 b2 (b3 most significant)
    FloatLittleEndian,   // F2: b0 b1 b2 b3
    FloatBigEndian,      // f: b3 b2 b1 b0
    Double,              // FD, fD: IEEE double, most significant byte first
};

// The first layout letter of the text from the left (digits and other letters skipped); Word
// when there is none. withDoubleAndF2: "F2", "FD" and "fD" are known (the ASCII drivers);
// without, F always means Float and f FloatBigEndian.
Layout ParseLayout(const char* text, bool withDoubleAndF2);

// Registers a value takes on the wire (Byte counts half a register), and bytes it carries.
int LayoutBytes(Layout layout);  // 2, 1, 2, 4, 4, 4, 4, 4, 4, 4, 8
bool IsLayout32(Layout layout);  // Dword .. FloatBigEndian

// One value from its bytes on the wire (Bit16: first byte bits 0-7). Integers exact, floats
// widened; isFloat tells which.
struct LayoutValue {
    bool isFloat;
    int64_t integer;
    double real;
};
LayoutValue DecodeLayout(Layout layout, const uint8_t* p);
// Lays a value of a 32- or 64-bit layout into its bytes (Dword to Double); answers the count.
// Integers are truncated; the quotient of the Mod10000 forms is computed in floating point.
int EncodeLayout32(Layout layout, double value, uint8_t* out);

}  // namespace mb
