#include "drivers/framework/support/frame_writer.h"

#include <cstring>

#include "common/checksum.h"
#include "drivers/framework/support/check_codes.h"

namespace drv {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

uint64_t Magnitude(int64_t v) { return v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

}  // namespace

bool PutDecimalField(char* out, int width, int64_t value) {
    if (width <= 0) return false;
    const bool negative = value < 0;
    uint64_t m = Magnitude(value);
    int digits = width - (negative ? 1 : 0);
    if (digits <= 0) return false;
    char tmp[24];
    for (int i = digits - 1; i >= 0; --i) {
        tmp[i] = static_cast<char>('0' + m % 10);
        m /= 10;
    }
    if (m != 0) return false;  // more digits than the field has
    if (negative) out[0] = '-';
    std::memcpy(out + (negative ? 1 : 0), tmp, static_cast<size_t>(digits));
    return true;
}

bool PutHexField(char* out, int width, uint64_t value) {
    if (width <= 0 || width > 16) return false;
    if (width < 16 && (value >> (4 * width)) != 0) return false;
    for (int i = width - 1; i >= 0; --i) {
        out[i] = kHexDigits[value & 0xF];
        value >>= 4;
    }
    return true;
}

bool PutBcdField(uint8_t* out, int bytes, uint64_t value) {
    if (bytes <= 0 || bytes > 10) return false;
    uint8_t tmp[10];
    for (int i = bytes - 1; i >= 0; --i) {
        uint8_t low = static_cast<uint8_t>(value % 10);
        value /= 10;
        uint8_t high = static_cast<uint8_t>(value % 10);
        value /= 10;
        tmp[i] = static_cast<uint8_t>(high << 4 | low);
    }
    if (value != 0) return false;
    std::memcpy(out, tmp, static_cast<size_t>(bytes));
    return true;
}

int32_t AppendCheck16(uint8_t* frame, int32_t length, uint16_t check, WordOrder order) {
    const uint8_t low = static_cast<uint8_t>(check), high = static_cast<uint8_t>(check >> 8);
    frame[length] = order == WordOrder::LowFirst ? low : high;
    frame[length + 1] = order == WordOrder::LowFirst ? high : low;
    return length + 2;
}

int32_t AppendCheckHex8(uint8_t* frame, int32_t length, uint8_t check) {
    frame[length] = static_cast<uint8_t>(kHexDigits[check >> 4]);
    frame[length + 1] = static_cast<uint8_t>(kHexDigits[check & 0xF]);
    return length + 2;
}

int32_t AppendCheckHex16(uint8_t* frame, int32_t length, uint16_t check) {
    length = AppendCheckHex8(frame, length, static_cast<uint8_t>(check >> 8));
    return AppendCheckHex8(frame, length, static_cast<uint8_t>(check));
}

bool FrameWriter::Room(int32_t n) {
    if (!ok_ || n < 0 || n > room_ - n_) {
        ok_ = false;
        return false;
    }
    return true;
}

FrameWriter& FrameWriter::Byte(uint32_t value) {
    if (value > 0xFF) return Fail();
    return RawByte(static_cast<uint8_t>(value));
}

FrameWriter& FrameWriter::RawByte(uint8_t value) {
    if (Room(1)) p_[n_++] = value;
    return *this;
}

FrameWriter& FrameWriter::Bytes(const void* data, int32_t n) {
    if (Room(n) && n > 0) {
        std::memcpy(p_ + n_, data, static_cast<size_t>(n));
        n_ += n;
    }
    return *this;
}

FrameWriter& FrameWriter::Text(const char* text) {
    if (!text) return *this;
    return Bytes(text, static_cast<int32_t>(std::strlen(text)));
}

FrameWriter& FrameWriter::Word(uint32_t value, WordOrder order) {
    if (value > 0xFFFF) return Fail();
    if (Room(2)) n_ = AppendCheck16(p_, n_, static_cast<uint16_t>(value), order);
    return *this;
}

FrameWriter& FrameWriter::Dword(uint32_t value, ByteOrder order) {
    if (Room(4)) {
        PutDword(p_ + n_, value, order);
        n_ += 4;
    }
    return *this;
}

FrameWriter& FrameWriter::Float(float value, ByteOrder order) {
    if (Room(4)) {
        PutFloat(p_ + n_, value, order);
        n_ += 4;
    }
    return *this;
}

FrameWriter& FrameWriter::Decimal(int64_t value, int width) {
    if (!Room(width)) return *this;
    if (!PutDecimalField(reinterpret_cast<char*>(p_ + n_), width, value)) return Fail();
    n_ += width;
    return *this;
}

FrameWriter& FrameWriter::Hex(uint64_t value, int width) {
    if (!Room(width)) return *this;
    if (!PutHexField(reinterpret_cast<char*>(p_ + n_), width, value)) return Fail();
    n_ += width;
    return *this;
}

FrameWriter& FrameWriter::Bcd(uint64_t value, int bytes) {
    if (!Room(bytes)) return *this;
    if (!PutBcdField(p_ + n_, bytes, value)) return Fail();
    n_ += bytes;
    return *this;
}

FrameWriter& FrameWriter::Sum8(int32_t from) {
    if (from < 0 || from > n_) return Fail();
    return RawByte(Checksum8Range(p_, from, n_));
}

FrameWriter& FrameWriter::Xor8(int32_t from) {
    if (from < 0 || from > n_) return Fail();
    return RawByte(XorRange(p_, from, n_));
}

FrameWriter& FrameWriter::Sum8Hex(int32_t from) {
    if (from < 0 || from > n_) return Fail();
    return Hex(Checksum8Range(p_, from, n_), 2);
}

FrameWriter& FrameWriter::Xor8Hex(int32_t from) {
    if (from < 0 || from > n_) return Fail();
    return Hex(XorRange(p_, from, n_), 2);
}

FrameWriter& FrameWriter::Check16(uint16_t check, WordOrder order) {
    if (Room(2)) n_ = AppendCheck16(p_, n_, check, order);
    return *this;
}

FrameWriter& FrameWriter::CrcModbus(int32_t from, WordOrder order) {
    if (from < 0 || from > n_) return Fail();
    return Check16(Crc16Modbus(p_ + from, n_ - from), order);
}

}  // namespace drv
