#include "scanner/builtin/gantner.h"

#include "common/checksum.h"
#include "scanner/builtin/exchange.h"
#include "scanner/builtin/method_list.h"
#include "scanner/devices/device_layer.h"
#include "scanner/host/scan_memory.h"

using namespace builtin;

namespace {

// station, function, two 16-bit fields high byte first, CRC low byte first.
void BuildModbusFrame(uint8_t* f, int station, uint8_t function, uint16_t a, uint16_t b) {
    f[0] = static_cast<uint8_t>(station);
    f[1] = function;
    f[2] = static_cast<uint8_t>(a >> 8);
    f[3] = static_cast<uint8_t>(a);
    f[4] = static_cast<uint8_t>(b >> 8);
    f[5] = static_cast<uint8_t>(b);
    const uint16_t crc = Crc16Modbus(f, 6);
    f[6] = static_cast<uint8_t>(crc);
    f[7] = static_cast<uint8_t>(crc >> 8);
}

}  // namespace

void GantnerDrawMethodTitle(VlDrawContext* dc, int x, int y) {
    TextOutString(dc, x, y, "ADR, type, register address, buf address, word number");
}

void GantnerDrawMethod(VlDrawContext* dc, int x, int y, const SCAN_METHOD_STRUCT* method) {
    DrawMethodRow(dc, x, y, method, RowColumns::kFive);
}

int GantnerRead(LOCAL_PORT_STRUCT* port, int methodIndex) {
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!method) return PROTOCOL_MEMORY_MISSING;
    const int count = method->readSize;

    if (!port->readPending) {
        PlcDeviceClear(&port->device);
        BuildModbusFrame(port->requestFrame, method->station, 0x03,
                         static_cast<uint16_t>(method->startAddress), method->readSize);
        SendRequest(port, 8);
        ExpectReply(port, 2 * count + 5);
        RestartResponseTimer(port);
        MarkReadPending(port);
        return PROTOCOL_PENDING;
    }

    // Station, function and byte count are not tested; an exception reply (5 bytes) ends in a
    // time-out. A read above 509 registers cannot fit the buffer and ends in 2003.
    if (int result = CollectReply(port); result != kReplyComplete) return result;
    const int length = port->replyLength;
    const uint16_t crc = Crc16Modbus(port->replyBuffer, length - 2);
    if (crc != ReplyByte(port, length - 2) + 256 * ReplyByte(port, length - 1)) return PROTOCOL_CODE_BAD;
    for (int i = 0; i < count; ++i) {
        const int value = 256 * ReplyByte(port, 3 + 2 * i) + ReplyByte(port, 4 + 2 * i);
        PokeByMethodType(port, method, static_cast<uint16_t>(method->bufferAddress + i), value);
    }
    return PROTOCOL_OK;
}

int GantnerWriteRegister(LOCAL_PORT_STRUCT* port, int station, uint16_t registerAddress, uint16_t value) {
    SecondTimer timer;
    PlcDeviceClear(&port->device);
    BuildModbusFrame(port->requestFrame, station, 0x06, registerAddress, value);
    SendRequest(port, 8);
    ExpectReply(port, 8);
    timer.Reset();
    // Any 8 bytes answer the write; their content is not examined.
    const int result = AwaitReply(port, timer, port->writeTimeoutSec);
    return result == kReplyComplete ? PROTOCOL_OK : result;
}

int GantnerWriteWord(LOCAL_PORT_STRUCT* port, int station, uint16_t registerAddress, uint16_t value) {
    return GantnerWriteRegister(port, station, registerAddress, value);
}

int GantnerWriteBit(LOCAL_PORT_STRUCT* port, int station, uint16_t bitAddress, uint16_t value) {
    // The device has no bit write: the whole register is set or cleared.
    return GantnerWriteRegister(port, station, static_cast<uint16_t>(bitAddress / 16), value ? 0xFFFF : 0x0000);
}
