#include "drivers/modbus/common/rtu_block_reader.h"

#include "common/timers.h"
#include "drivers/framework/driver.h"
#include "drivers/modbus/common/modbus_crc.h"
#include "drivers/modbus/common/modbus_texts.h"
#include "platform/clock.h"

namespace mb {

namespace {

uint8_t* Rx(LOCAL_PORT_STRUCT* port) { return reinterpret_cast<uint8_t*>(port->replyBuffer); }

int32_t Exception(LOCAL_PORT_STRUCT* port, uint8_t code) {
    CallDisplayRecvCodeNextLine(port->portNumber);
    SetExceptionText(port, "Modbus", code);
    return PROTOCOL_DRIVER_ERROR;
}

int32_t CheckStationFunctionCrc(LOCAL_PORT_STRUCT* port, uint8_t station, uint8_t function, int32_t count) {
    const uint8_t* rx = Rx(port);
    if (rx[0] != station) {
        SetProtocolErrorText(port, kStationError, rx[0], station);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (rx[1] != function) {
        SetProtocolErrorText(port, kFunctionError, rx[1], function);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (!CrcMatches(rx, count)) {
        SetProtocolErrorText(port, kCrcError, ReceivedCrc(rx, count), Crc16ModbusBitwise(rx, count - 2));
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

}  // namespace

void SendRtuRead(LOCAL_PORT_STRUCT* port, RtuCycle& cycle, uint8_t station, uint8_t function, uint16_t address,
                 uint16_t quantity, int32_t dataBytes) {
    CallPlcDeviceClear(&port->device);
    uint8_t* f = port->requestFrame;
    f[0] = station;
    f[1] = function;
    f[2] = static_cast<uint8_t>(address >> 8);
    f[3] = static_cast<uint8_t>(address);
    f[4] = static_cast<uint8_t>(quantity >> 8);
    f[5] = static_cast<uint8_t>(quantity);
    int n = AppendCrc(f, 6);
    port->requestLength = n;
    CallPlcDeviceWriteContinue(&port->device, f, n);
    cycle.station = station;
    cycle.function = function;
    cycle.dataBytes = dataBytes;
    cycle.lengthKnown = 0;
    port->replyLength = 5;
    port->receivedCount = 0;
    if (port->responseTimer) port->responseTimer->Reset();
    CallDisplaySendCodeNextLine(port->portNumber);
}

int32_t CollectRtuRead(LOCAL_PORT_STRUCT* port, RtuCycle& cycle) {
    uint8_t* rx = Rx(port);
    for (;;) {
        if (port->responseTimer && port->responseTimer->IsExpired(port->readTimeoutSec)) return PROTOCOL_TIMEOUT;
        if (port->receivedCount >= LOCAL_PORT_REPLY_BUFFER) return PROTOCOL_SIZE_TOO_BIG;
        if (CallPlcDeviceReadContinue(&port->device, rx + port->receivedCount, 1) <= 0) return PROTOCOL_PENDING;
        int32_t count = ++port->receivedCount;
        if (count >= 5 && (rx[1] & 0x80)) return Exception(port, rx[2]);
        if (count < port->replyLength) continue;
        if (cycle.lengthKnown) return 0;
        port->replyLength = rx[2] + 5;
        cycle.lengthKnown = 1;
    }
}

int32_t CheckRtuReadReply(LOCAL_PORT_STRUCT* port, const RtuCycle& cycle) {
    int32_t count = port->receivedCount;
    int32_t r = CheckStationFunctionCrc(port, cycle.station, cycle.function, count);
    if (r != PROTOCOL_OK) return r;
    // The decoding takes every value of the read size from the data: a reply carrying another
    // number of data bytes is refused before anything is stored.
    if (count != cycle.dataBytes + 5) {
        SetProtocolErrorText(port, kSizeError, count, cycle.dataBytes + 5);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

int32_t RtuWriteTransaction(LOCAL_PORT_STRUCT* port, uint8_t* frame, int length) {
    CallPlcDeviceClear(&port->device);
    int n = AppendCrc(frame, length);
    port->requestLength = n;
    CallPlcDeviceWriteContinue(&port->device, frame, n);
    port->replyLength = 8;
    port->receivedCount = 0;
    CallDisplaySendCodeNextLine(port->portNumber);
    SecondTimer timer;
    timer.Reset();
    uint8_t* rx = Rx(port);
    for (;;) {
        if (port->receivedCount >= LOCAL_PORT_REPLY_BUFFER) return PROTOCOL_SIZE_TOO_BIG;
        if (CallPlcDeviceReadContinue(&port->device, rx + port->receivedCount, 1) > 0) {
            int32_t count = ++port->receivedCount;
            if (count >= 5 && (rx[1] & 0x80)) return Exception(port, rx[2]);
            if (count >= 8) {
                CallDisplayRecvCodeNextLine(port->portNumber);
                return CheckStationFunctionCrc(port, frame[0], frame[1], count);
            }
            continue;
        }
        if (timer.IsExpired(port->writeTimeoutSec)) return PROTOCOL_TIMEOUT;
        plat::SleepMs(1);
    }
}

}  // namespace mb
