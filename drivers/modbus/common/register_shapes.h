#pragma once
// The one table of register shapes of the Modbus family: for each value code, how many coils or
// registers a read asks per value, how many registers a 0Fh/10h write announces per value, how
// many bytes one value carries, and how those bytes lie. Reads, single writes, queued lists and
// block writes of every driver of the family (the master engine, Vision, the ASCII drivers, the
// small RTU master, the block-addressed meters) take their shapes and layouts from here, so a
// frame always announces what it carries.
//
// Which letters of a command text name which code is a driver's dialect: value_letters.h.
#include <cmath>
#include <cstdint>

#include "drivers/framework/support/codec.h"
#include "drivers/framework/support/convert.h"

namespace mb {

enum ValueCode : uint32_t {
    kCoils16 = 0,          // X: 16 coils per value, first byte low
    kOneByte = 1,          // B
    kRegister = 2,         // no letter: one register, high byte first
    kLongLowFirst = 3,     // D: signed 32-bit, low word first
    kLongHighFirst = 4,    // d
    kMod10000Low = 5,      // M: two registers of four decimal digits, low part first
    kMod10000High = 6,     // m
    kFloatCdab = 7,        // F
    kFloatAbcd = 8,        // f
    kFloatDcba = 9,        // F2
    kFloatBadc = 10,       // f2
    kInt64LowFirst = 11,   // lD (writes)
    kInt64HighFirst = 12,  // ld (writes)
    kMod10000x4Low = 13,   // lM (writes)
    kMod10000x4High = 14,  // lm (writes)
    kText16 = 15,          // s: 16 ASCII digits
    kSwappedRegister = 16, // W: register, low byte first
    kCoilsPacked = 17,     // Xb: coils, 16 per value, a last part byte alone
    kLocalTime = 18,       // H_TIME (writes)
    kDoubleLowFirst = 19,  // U: double, lowest word first
    kDoubleHighFirst = 20, // u (FD in the ASCII drivers): double, most significant byte first
};

// How the bytes of a value lie.
enum class Lay : uint8_t {
    BitsLowFirst,     // 16 coils in two bytes, the first bits 0-7; written as a register
    OneByte,          // one byte
    Register,         // a 16-bit register, high byte first
    SwappedRegister,  // a 16-bit register, low byte first
    Int32,            // a signed 32-bit integer in two registers (order: which word first)
    DigitGroups,      // two registers of four decimal digits each
    Float32,          // an IEEE single (order: its four bytes)
    Int64,            // a 64-bit integer in four registers
    DigitGroups4,     // four registers of four decimal digits each
    Text16,           // sixteen ASCII digits
    LocalTime,        // the panel's local time: six registers
    Double64,         // an IEEE double (order: its eight bytes)
};

struct RegisterShape {
    const char* letters;   // the engine's letters for the code, for reading the table
    Lay lay;
    drv::ByteOrder order;  // for the multi-register lays: BigEndian = high word (group) first,
                           // WordSwapped = low word first; the float orders as named
    uint8_t coils;         // coils a read asks per value (bit codes); 0 for register codes
    uint8_t registers;     // registers a read asks and a 0Fh/10h write announces per value
    uint8_t bytes;         // bytes one value carries
    bool wide;             // a 32- or 64-bit number: "one register per value" devices count it once
};

// The row of a code; an unknown code has the plain register's row.
const RegisterShape& ShapeOf(uint32_t code);

// How a read asks for byte values: one register per byte (the engine, the small RTU master: n
// registers, n data bytes) or two bytes per register (Vision, the ASCII drivers, the meters:
// (n + 1) / 2 registers, and the data bytes of that many).
enum class ByteReads : uint8_t { OneRegisterEach, TwoPerRegister };

// Registers (or coils) a read of n values asks for, computed in full (the caller refuses a
// quantity its 16-bit field cannot carry), and the data bytes its reply carries.
struct ReadShape {
    uint32_t quantity;
    int32_t dataBytes;
};
ReadShape ReadShapeOf(uint32_t code, uint32_t n, bool oneRegisterPerValue = false,
                      ByteReads bytes = ByteReads::OneRegisterEach);

// Registers a 0Fh/10h write announces and bytes it carries for one value.
struct WriteShape {
    int quantity;
    int byteCount;
};
WriteShape WriteShapeOf(uint32_t code);

// The code a value of a queued list or a block is laid by: the local-time letter generates no
// time there and carries each value as one register, announced as one register.
uint32_t ElementCode(uint32_t code);

// A written number in the two forms the layouts take it from: the integer with its fraction
// dropped, and the number itself.
struct WriteNumber {
    int64_t integer;
    double real;
};
inline WriteNumber NumberOf(double value) { return WriteNumber{drv::TruncToInt64(value), value}; }

// Whether a code's field carries the value as an integer or as decimal digits. A NaN or an
// infinity has neither: laid as TruncToInt64 lays it, it would reach the register as 0 or as the
// low bits of the 64-bit ends, a value nobody wrote. The float and double layouts carry the
// value's own bits, and the local time ignores the value.
bool HoldsInteger(uint32_t code);

// A value that the code's field cannot carry at all, to be refused before anything is sent.
inline bool NoNumberFor(uint32_t code, double value) { return !std::isfinite(value) && HoldsInteger(code); }

// How the two four-digit registers of M and m are computed: the drivers of the family differ.
enum class DigitGroups : uint8_t {
    Int32,         // of the integer wrapped to 32 bits: v mod 10000 and (v / 10000) mod 10000 (engine)
    Int64,         // the same divisions on the 64-bit integer (Vision)
    RealQuotient,  // v mod 10000 of the 32-bit integer, and the number / 10000 in floating point,
                   // truncated and not cut to four digits (the ASCII drivers, the small RTU master)
};

// Lays one value into out by its code and answers the byte count, the code's `bytes`. Every
// integer is kept to its field's low bits; the 64-bit forms take the integer's two's complement.
// A text of more than 16 characters cannot be carried: the answer is minus its length, and
// nothing is written.
int EncodeValue(uint32_t code, const WriteNumber& number, DigitGroups groups, uint8_t* out);

// One value from its bytes (the code's `bytes` of them): integers exact, floats widened.
struct Decoded {
    bool isFloat;
    int64_t integer;
    double real;
};
Decoded DecodeValue(uint32_t code, const uint8_t* p);

}  // namespace mb
