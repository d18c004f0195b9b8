#include "scanner/builtin/pm170e.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/checksum.h"
#include "scanner/builtin/exchange.h"
#include "scanner/builtin/method_list.h"
#include "scanner/devices/device_layer.h"
#include "scanner/host/last_message.h"
#include "scanner/host/scan_memory.h"

using namespace builtin;

namespace {

// The register's high byte: the type text read as a decimal number, low 8 bits.
uint8_t RegisterHigh(const char* typeText) {
    return static_cast<uint8_t>(std::strtol(TextOrEmpty(typeText), nullptr, 10) & 0xFF);
}

void BuildFrame(uint8_t* f, int adr, uint8_t function, uint8_t high, uint8_t low, uint16_t field) {
    f[0] = static_cast<uint8_t>(adr);
    f[1] = function;
    f[2] = high;
    f[3] = low;
    f[4] = static_cast<uint8_t>(field >> 8);
    f[5] = static_cast<uint8_t>(field);
    const uint16_t crc = Crc16ModbusSwapped(f, 6);  // high byte of the swapped form goes first
    f[6] = static_cast<uint8_t>(crc >> 8);
    f[7] = static_cast<uint8_t>(crc);
}

// An exception reply is recognised by its length and the function's bit 7; its CRC is not
// checked, as the meter's manual has it.
drv::ByteVerdict ExceptionCheck(const uint8_t* reply, int32_t count, void*) {
    if (count != 5 || !(reply[1] & 0x80)) return drv::ByteVerdict::Next();
    Pm170eReportException(reply[2]);
    return drv::ByteVerdict::Result(PROTOCOL_OK);
}

}  // namespace

void Pm170eReportException(int code) {
    const char* meaning;
    switch (code) {
    case 0x01: meaning = "Illegal function"; break;
    case 0x02: meaning = "Illegal data address"; break;
    case 0x03: meaning = "Illegal data value"; break;
    case 0x06: meaning = "Busy, KeyPad is Programm mode"; break;
    default: meaning = "새로운 오류번호 PM-170E 책자 참고"; break;
    }
    char text[160];
    std::snprintf(text, sizeof text, "PM-170E return Error Code(%02Xh) - %s", code, meaning);
    MessageDisplay(text);
}

void Pm170eDrawMethodTitle(VlDrawContext* dc, int x, int y) {
    TextOutString(dc, x, y, "ADR, type, register address, buf address, word number");
}

void Pm170eDrawMethod(VlDrawContext* dc, int x, int y, const SCAN_METHOD_STRUCT* method) {
    DrawMethodRow(dc, x, y, method, RowColumns::kFive);
}

int Pm170eRead(LOCAL_PORT_STRUCT* port, int methodIndex) {
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!method) return PROTOCOL_MEMORY_MISSING;
    const int count = method->readSize;

    if (!port->readPending) {
        const std::string type(MethodTypeText(method));
        PlcDeviceClear(&port->device);
        BuildFrame(port->requestFrame, method->station, 0x03, RegisterHigh(type.c_str()),
                   static_cast<uint8_t>(method->startAddress), method->readSize);
        SendRequest(port, 8);
        ExpectReply(port, 2 * count + 5);
        RestartResponseTimer(port);
        MarkReadPending(port);
        return PROTOCOL_PENDING;
    }

    const int result = CollectReply(port, OnByte(ExceptionCheck));
    if (result != kReplyComplete) return result;
    const int length = port->replyLength;
    const uint16_t crc = Crc16Modbus(port->replyBuffer, length - 2);
    if (crc != ReplyByte(port, length - 2) + 256 * ReplyByte(port, length - 1)) return PROTOCOL_CODE_BAD;
    if (ReplyByte(port, 0) != port->requestFrame[0]) return PROTOCOL_CODE_BAD;
    for (int i = 0; i < count; ++i) {
        const int value = 256 * ReplyByte(port, 3 + 2 * i) + ReplyByte(port, 4 + 2 * i);
        PokeByMethodType(port, method, static_cast<uint16_t>(method->bufferAddress + i), value);
    }
    return PROTOCOL_OK;
}

int Pm170eWriteRegister(LOCAL_PORT_STRUCT* port, int adr, uint16_t registerLow, uint16_t value, const char* typeText) {
    SecondTimer timer;
    PlcDeviceClear(&port->device);
    BuildFrame(port->requestFrame, adr, 0x06, RegisterHigh(typeText), static_cast<uint8_t>(registerLow), value);
    SendRequest(port, 8);
    ExpectReply(port, 8);
    timer.Reset();
    // Any 8 bytes answer a write; they are not examined.
    const int result = AwaitReply(port, timer, port->writeTimeoutSec, OnByte(ExceptionCheck));
    return result == kReplyComplete ? PROTOCOL_OK : result;
}

int Pm170eWriteWord(LOCAL_PORT_STRUCT* port, int adr, uint16_t registerLow, float value, const char* typeText) {
    // Fraction dropped, low 16 bits of the unsigned number.
    return Pm170eWriteRegister(port, adr, registerLow, static_cast<uint16_t>(SaturateToU32(value) & 0xFFFF), typeText);
}

int Pm170eWriteBit(LOCAL_PORT_STRUCT* port, int adr, uint16_t bitAddress, uint16_t value, const char* typeText) {
    return Pm170eWriteRegister(port, adr, static_cast<uint16_t>(bitAddress / 16), value, typeText);
}
