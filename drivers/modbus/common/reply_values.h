#pragma once
// Value types of the Modbus master family: the letters of a read method's command text and of a
// write's Extra1 text, how many registers a value takes, and how values are laid into registers
// and taken out of a reply.
#include <cstdint>

#include "drivers/framework/abi/port_records.h"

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
    kDoubleHighFirst = 20, // u
};

// Which of the optional letters a driver knows.
struct Letters {
    bool doubles = true;    // U, u
    bool localTime = true;  // H_TIME
};

// The value type of a read command text: the first type letter from the left; none gives 2.
uint32_t ParseReadValueType(const char* text, const Letters& letters);
// The write type of an Extra1 text (the write-type letter table).
uint32_t ParseWriteType(const char* text, const Letters& letters);
// The leading decimal number of a text (atoi), low 8 bits.
uint8_t LeadingFunction(const char* text);

// Registers (or coils) a read asks for and the data bytes its reply carries. The quantity is
// computed in full; the caller refuses one that its 16-bit field cannot carry.
struct ReadShape {
    uint32_t quantity;
    int32_t dataBytes;
};
ReadShape ReadShapeFor(uint32_t code, uint32_t size, bool oneRegisterPerValue);
// Bytes one value takes in a reply.
int ReplyBytesPerValue(uint32_t code);

// Stores `size` values of a read reply (the data bytes from data) at first + i through the read
// method's data type; code 17 stores by its count rule. The caller has checked that the reply
// holds the data bytes of ReadShapeFor.
void StoreReadValues(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* method, uint32_t code,
                     const uint8_t* data, int size, int32_t first);
// One value of a reply: integers are exact, floats widened.
struct Decoded {
    bool isFloat;
    int64_t integer;
    double real;
};
Decoded DecodeValue(uint32_t code, const uint8_t* p);

// Registers and bytes one written value takes (functions 0Fh and 10h).
struct WriteShape {
    int quantity;
    int byteCount;
};
WriteShape WriteShapeFor(uint32_t code);
// Lays one value into out by its write type; answers the byte count, or -1 when the value cannot
// be carried (a text of more than 16 characters for type 15).
int EncodeWriteValue(uint32_t code, double value, uint8_t* out);

// The fixed 222-byte status record ("TRANS"): 65 values from first on, each into the WORD, DWORD
// and FLOAT cells of one address. Integers go in signed (FromInt) or unsigned (FromDword).
enum class RecordIntegers { Signed, Unsigned };
void StoreTransRecord(LOCAL_PORT_STRUCT* port, const uint8_t* record, int32_t first, RecordIntegers integers);
constexpr int kTransRecordBytes = 222;

// High nibble x 10 + low nibble, a nibble above 9 counting 0.
uint8_t BcdToDecimal(uint8_t byte);
// The double of four registers w0..w3 (w0 at p, each high byte first): bits w3 w2 w1 w0 when
// lowestFirst, else w0 w1 w2 w3.
double RegistersToDouble(const uint8_t* p, bool lowestFirst);

}  // namespace mb
