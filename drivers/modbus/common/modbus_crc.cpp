#include "drivers/modbus/common/modbus_crc.h"

#include "common/checksum.h"

namespace mb {

uint16_t Crc16ModbusBitwise(const void* data, int length) { return Crc16Modbus(data, length); }
uint16_t Crc16ZeroBitwise(const void* data, int length) { return Crc16Arc(data, length); }
uint16_t Crc16ModbusTable(const void* data, int length) { return Crc16ModbusSwapped(data, length); }
uint16_t Crc16ZeroTable(const void* data, int length) { return Crc16ArcSwapped(data, length); }

int AppendCrc(uint8_t* frame, int length) {
    uint16_t crc = Crc16ModbusTable(frame, length);
    frame[length] = static_cast<uint8_t>(crc >> 8);
    frame[length + 1] = static_cast<uint8_t>(crc);
    return length + 2;
}

uint16_t ReceivedCrc(const uint8_t* frame, int length) {
    if (length < 2) return 0;
    return static_cast<uint16_t>(frame[length - 1] << 8 | frame[length - 2]);
}

bool CrcMatches(const uint8_t* frame, int length) {
    return length >= 2 && ReceivedCrc(frame, length) == Crc16ModbusBitwise(frame, length - 2);
}

}  // namespace mb
