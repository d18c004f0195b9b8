#include "drivers/modbus/common/ascii_frame.h"

#include <cstdio>
#include <cstring>

#include "common/hex_text.h"
#include "drivers/framework/driver.h"
#include "platform/clock.h"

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

void PutValueDigits(AsciiBuilder& b, Layout layout, double value) {
    uint32_t integer = static_cast<uint32_t>(static_cast<int64_t>(drv::TruncToInt64(value)));
    switch (layout) {
        case Layout::Bit16: b.Word((integer & 0xFFFF) ? 0xFF00 : 0x0000); return;
        case Layout::Byte: b.Byte(integer); return;
        case Layout::Word: b.Word(integer); return;
        default: {
            uint8_t bytes[8];
            int n = EncodeLayout32(layout, value, bytes);
            b.Raw(bytes, n);
            return;
        }
    }
}

int32_t CollectAsciiLine(LOCAL_PORT_STRUCT* port, SecondTimer* timer, int32_t timeoutSec, bool blocking) {
    char* rx = port->replyBuffer;
    for (;;) {
        if (timer && timer->IsExpired(timeoutSec)) return PROTOCOL_TIMEOUT;
        if (port->receivedCount >= LOCAL_PORT_REPLY_BUFFER) return PROTOCOL_SIZE_TOO_BIG;
        if (CallPlcDeviceReadContinue(&port->device, rx + port->receivedCount, 1) <= 0) {
            if (!blocking) return PROTOCOL_PENDING;
            plat::SleepMs(1);
            continue;
        }
        int32_t count = ++port->receivedCount;
        if (count == 1 && rx[0] != ':') {
            port->receivedCount = 0;
            continue;
        }
        if (count >= 2 && rx[count - 2] == '\r' && rx[count - 1] == '\n') return 0;
    }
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
