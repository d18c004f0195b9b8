#include "drivers/modbus/common/ascii_frame.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "common/hex_text.h"
#include "drivers/framework/driver.h"
#include "drivers/modbus/common/modbus_texts.h"

namespace mb {

uint8_t ModbusAsciiLrc(const char* text, int length) {
    uint8_t sum = 0;
    for (int i = 1; i + 1 < length; i += 2) sum = static_cast<uint8_t>(sum + HexToByte(text + i));
    return static_cast<uint8_t>(-sum);
}

uint8_t PairAt(const char* text) { return HexToByte(text); }

AsciiBuilder::AsciiBuilder(char* buffer, int capacity) : buffer_(buffer), capacity_(capacity) { buffer_[0] = ':'; }

void AsciiBuilder::Put(const char* text, int n) {
    if (length_ + n > capacity_) return;
    std::memcpy(buffer_ + length_, text, static_cast<size_t>(n));
    length_ += n;
}

void AsciiBuilder::Byte(uint32_t value) {
    char t[4];
    std::snprintf(t, sizeof t, "%02X", value & 0xFF);
    Put(t, 2);
}

void AsciiBuilder::Word(uint32_t value) {
    char t[6];
    std::snprintf(t, sizeof t, "%04X", value & 0xFFFF);
    Put(t, 4);
}

void AsciiBuilder::Raw(const uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) Byte(bytes[i]);
}

int AsciiBuilder::Finish() {
    Byte(ModbusAsciiLrc(buffer_, length_));
    Put("\r\n", 2);
    return length_;
}

void PutValueDigits(AsciiBuilder& b, uint32_t code, double value) {
    WriteNumber number = NumberOf(value);
    if (code == kCoils16) number = {(number.integer & 0xFFFF) ? 0xFF00 : 0x0000, 0};
    uint8_t bytes[16];
    int n = EncodeValue(code, number, DigitGroups::RealQuotient, bytes);
    b.Raw(bytes, n > 0 ? n : 0);
}

void PutSingleWrite(AsciiBuilder& b, uint8_t function, uint32_t code, uint32_t address, double value) {
    b.Byte(function);
    b.Word(address);
    if (function == 0x10) {
        WriteShape shape = WriteShapeOf(code);
        b.Word(static_cast<uint32_t>(shape.quantity));
        b.Byte(static_cast<uint32_t>(shape.byteCount));
    }
    PutValueDigits(b, code, value);
}

int32_t BuildAsciiRead(char* frame, int capacity, uint8_t station, uint8_t function, uint32_t address,
                       uint32_t quantity) {
    AsciiBuilder b(frame, capacity);
    b.Byte(station);
    b.Byte(function);
    b.Word(address);
    b.Word(quantity);
    return b.Finish();
}

int32_t CollectAsciiReply(LOCAL_PORT_STRUCT* port, const AsciiReading& how, int32_t lineLength) {
    drv::FrameRule rule = kAsciiLine;
    rule.lineEnd = how.endEveryLine;
    auto take = [&](const uint8_t* frame, int32_t length) -> int32_t {
        const char* rx = reinterpret_cast<const char*>(frame);
        // The function byte and the exception code are characters 3 to 6: a line of seven
        // characters holds them (its code is then the line end, which reads 00h).
        if (length >= 7 && (PairAt(rx + 3) & 0x80)) {
            SetExceptionText(port, how.exceptionPrefix, PairAt(rx + 5));
            return PROTOCOL_DRIVER_ERROR;
        }
        if (length != lineLength) return drv::kDropFrame;  // wait again for a line of the right length
        if (!how.endEveryLine) CallDisplayRecvCodeNextLine(port->portNumber);
        return drv::kFrameComplete;
    };
    // A dropped line starts the wait again with a full time-out; the whole wait still ends within
    // four time-outs.
    return drv::CollectReplyUntil(port, rule, drv::PortReply(port), 2, drv::AfterDroppedFrame::RestartTimer, take);
}

void StoreAsciiValues(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* method, uint32_t code,
                      bool bitsHighByteFirst) {
    const char* digits = port->replyBuffer + 7;
    int32_t length = port->receivedCount;
    int width = ShapeOf(code).bytes;
    int count = code == kCoils16 ? method->readSize : (length - 11) / (2 * width);
    for (int i = 0; i < count; ++i) {
        uint8_t bytes[16];
        for (int k = 0; k < width; ++k) bytes[k] = PairAt(digits + 2 * (i * width + k));
        if (code == kCoils16 && bitsHighByteFirst) std::swap(bytes[0], bytes[1]);
        Decoded v = DecodeValue(code, bytes);
        int32_t address = method->bufferAddress + i;
        if (v.isFloat) {
            PokeValueFromDouble(port, method, address, v.real);
        } else {
            PokeValueFromInt64(port, method, address, v.integer);
        }
    }
}

int32_t AsciiWriteTransaction(LOCAL_PORT_STRUCT* port, const char* frame, int length, uint8_t station,
                              uint8_t function, int32_t failure) {
    int32_t r = drv::Exchange(port, frame, length, kAsciiLine, drv::PortReply(port),
                              {.clearInputFirst = true, .minLength = 2});
    if (r != drv::kFrameComplete) return r;
    int32_t received = port->receivedCount;
    // The checks read the station, the LRC before the line end and the function: a line of five
    // characters holds them all; a shorter one fails only by its length.
    if (received >= 5) {
        r = CheckAsciiReply(port, station, function, failure);
        if (r != PROTOCOL_OK) return r;
    }
    if (received != 17) {
        SetProtocolErrorText(port, "Recv Data Size Error. Recv Data Size = %d, Need Size > %d", received, 14);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

int32_t CheckAsciiReply(LOCAL_PORT_STRUCT* port, uint8_t station, uint8_t function, int32_t failure) {
    const char* rx = port->replyBuffer;
    int32_t length = port->receivedCount;
    uint8_t got = PairAt(rx + 1);
    if (got != station) {
        SetProtocolErrorText(port, "Received Station Error. Recv Station = %02X, Need Station = %02X", got, station);
        return failure;
    }
    uint8_t lrc = PairAt(rx + length - 4), need = ModbusAsciiLrc(rx, length - 4);
    if (lrc != need) {
        SetProtocolErrorText(port, "Received CRC Code Error. Recv CRC = %02X, Need CRC = %02X", lrc, need);
        return failure;
    }
    uint8_t fn = PairAt(rx + 3);
    if (fn != function) {
        SetProtocolErrorText(port, "Received Function Code Error. Recv Function = %02X, Need Function = %02X", fn,
                             function);
        return failure;
    }
    return PROTOCOL_OK;
}

}  // namespace mb
