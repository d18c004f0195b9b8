#pragma once
// Building request frames: fixed-width fields that refuse a value they cannot carry, and check
// codes appended in the byte order the device wants.
//
// FrameWriter writes into a buffer of known room. A field that does not fit the room, or a value
// that does not fit its field (a station of 120 in two decimal digits, a count of 300 in one
// byte), marks the writer failed instead of being cut; the driver asks Ok() once at the end and
// refuses the request (nothing sent) rather than sending a frame that names something else.
#include <cstdint>

#include "drivers/framework/support/codec.h"

namespace drv {

// Two bytes of a check code or a 16-bit field: low byte first (Modbus CRC) or high byte first.
enum class WordOrder : uint8_t { LowFirst, HighFirst };

// ---- Fixed-width fields on their own -------------------------------------------------------------
// Each writes exactly width characters (no terminator) and answers true; when the value needs
// more room (or is negative where no sign fits) it writes nothing and answers false.
bool PutDecimalField(char* out, int width, int64_t value);        // zero-padded, '-' counts as a character
bool PutHexField(char* out, int width, uint64_t value);           // upper-case, zero-padded
bool PutBcdField(uint8_t* out, int bytes, uint64_t value);        // most significant byte first
// Appends a 16-bit check code in the given order; answers the new length.
int32_t AppendCheck16(uint8_t* frame, int32_t length, uint16_t check, WordOrder order);
// Appends an 8-bit check code as two upper-case hexadecimal characters; answers the new length.
int32_t AppendCheckHex8(uint8_t* frame, int32_t length, uint8_t check);
// Appends a 16-bit check code as four upper-case hexadecimal characters, high digit first.
int32_t AppendCheckHex16(uint8_t* frame, int32_t length, uint16_t check);

class FrameWriter {
public:
    FrameWriter(uint8_t* buffer, int32_t room) : p_(buffer), room_(room < 0 ? 0 : room) {}
    FrameWriter(char* buffer, int32_t room) : FrameWriter(reinterpret_cast<uint8_t*>(buffer), room) {}

    // Raw bytes and text.
    FrameWriter& Byte(uint32_t value);                     // refuses a value above 255
    FrameWriter& RawByte(uint8_t value);                   // the low 8 bits, never refused
    FrameWriter& Bytes(const void* data, int32_t n);
    FrameWriter& Text(const char* text);                   // without its terminator
    // Numbers in binary.
    FrameWriter& Word(uint32_t value, WordOrder order = WordOrder::HighFirst);  // refuses above FFFFh
    FrameWriter& Dword(uint32_t value, ByteOrder order = ByteOrder::BigEndian);
    FrameWriter& Float(float value, ByteOrder order = ByteOrder::BigEndian);
    // Numbers as text and BCD, exactly `width` characters or `bytes` bytes.
    FrameWriter& Decimal(int64_t value, int width);
    FrameWriter& Hex(uint64_t value, int width);
    FrameWriter& Bcd(uint64_t value, int bytes);
    // Check codes over bytes [from, Length()).
    FrameWriter& Sum8(int32_t from = 0);                   // 8-bit byte sum
    FrameWriter& Xor8(int32_t from = 0);
    FrameWriter& Sum8Hex(int32_t from = 0);                // the sum as two hexadecimal characters
    FrameWriter& Xor8Hex(int32_t from = 0);
    FrameWriter& Check16(uint16_t check, WordOrder order); // a check the driver computed
    FrameWriter& CrcModbus(int32_t from = 0, WordOrder order = WordOrder::LowFirst);

    // Marks the frame failed (a driver's own field check).
    FrameWriter& Fail() {
        ok_ = false;
        return *this;
    }
    bool Ok() const { return ok_; }
    int32_t Length() const { return n_; }
    uint8_t* Data() { return p_; }
    // The length when every field fitted, else -result: the form ReadStep builders answer.
    int32_t LengthOr(int32_t refusal) const { return ok_ ? n_ : -refusal; }

private:
    bool Room(int32_t n);
    uint8_t* p_;
    int32_t room_;
    int32_t n_ = 0;
    bool ok_ = true;
};

}  // namespace drv
