#include "scanner/builtin/pcd.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/hex_text.h"
#include "drivers/framework/support/method_fields.h"
#include "scanner/builtin/exchange.h"
#include "scanner/builtin/method_list.h"
#include "scanner/builtin/xor_checks.h"
#include "scanner/devices/device_layer.h"
#include "scanner/host/code_capture.h"
#include "scanner/host/protocol_helpers.h"
#include "scanner/host/scan_memory.h"

using namespace builtin;

namespace {

constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kEnq = 0x05;
constexpr int kMaxRegisters = 16;  // the count travels as one hexadecimal digit, count - 1

// The processor digit of an "S" type: its second character "0" to "7", else "7".
char ProcessorDigit(const char* type) {
    const char c = type[0] ? type[1] : '\0';
    return c >= '0' && c <= '7' ? c : '7';
}

// STX, body, ETX, then the XOR of body and ETX.
void SendBlock(LOCAL_PORT_STRUCT* port, const char* body) {
    char frame[64];
    const int n = std::snprintf(frame, sizeof frame, "%c%s%c", kStx, body, kEtx);
    frame[n] = static_cast<char>(BccXor(frame + 1, n - 1));
    SendFrame(port, frame, n + 1);
}

void TraceRefusal(const char* text) { TraceText("%s", text); }

int AwaitWriteAnswer(LOCAL_PORT_STRUCT* port, SecondTimer& timer) {
    ExpectReply(port, 1);
    timer.Reset();
    const int result = AwaitReply(port, timer, port->writeTimeoutSec);
    if (result != kReplyComplete) return result;
    return ReplyByte(port, 0) == kAck ? PROTOCOL_OK : PROTOCOL_CODE_BAD;
}

}  // namespace

int PcdTypeKind(const char* typeText) {
    switch (TextOrEmpty(typeText)[0]) {
    case 'I':
    case 'O':
    case 'F': return 1;
    case 'R':
    case 'T':
    case 'C': return 2;
    case 'S': return 3;
    default: return 0;
    }
}

void PcdDrawMethodTitle(VlDrawContext* dc, int x, int y) {
    TextOutString(dc, x, y, "station, type, address, buf address, read size (PCD)");
}

void PcdDrawMethod(VlDrawContext* dc, int x, int y, const SCAN_METHOD_STRUCT* method) {
    DrawMethodRow(dc, x, y, method, RowColumns::kFive);
}

int PcdRead(LOCAL_PORT_STRUCT* port, int methodIndex) {
    SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!method) return PROTOCOL_MEMORY_MISSING;
    const std::string type(MethodTypeText(method));
    const int kind = PcdTypeKind(type.c_str());

    if (!port->readPending) {
        char body[32];
        char refusal[160] = "";
        switch (kind) {
        case 1: {
            const long element = static_cast<long>(method->startAddress) * 16;
            if (element < 0 || element > 0xFFFF) {
                std::snprintf(refusal, sizeof refusal, "PCD element address %ld does not fit its frame field", element);
                break;
            }
            std::snprintf(body, sizeof body, "R%cF%04lX", type[0], element);
            break;
        }
        case 2:
            if (method->readSize > kMaxRegisters) drv::StoreMethodField(method->readSize, kMaxRegisters);
            if (method->readSize == 0) {
                std::snprintf(refusal, sizeof refusal, "PCD read size 0: nothing to read");
            } else if (method->startAddress < 0 || method->startAddress > 0xFFF) {
                std::snprintf(refusal, sizeof refusal, "PCD register %d does not fit its frame field", method->startAddress);
            } else {
                std::snprintf(body, sizeof body, "R%c%01X%03X", type[0], method->readSize - 1,
                              static_cast<unsigned>(method->startAddress));
            }
            break;
        case 3: std::snprintf(body, sizeof body, "RS%c", ProcessorDigit(type.c_str())); break;
        default: std::snprintf(refusal, sizeof refusal, "PCD에는 없는 영역 [%s]", type.c_str()); break;
        }
        if (refusal[0]) {
            TraceRefusal(refusal);
            return PROTOCOL_DRIVER_ERROR;
        }
        PlcDeviceClear(&port->device);
        SendBlock(port, body);
        ExpectReply(port, 1);
        RestartResponseTimer(port);
        MarkReadPending(port);
        return PROTOCOL_PENDING;
    }

    // Stage 1: the controller's acceptance.
    if (int result = CollectReply(port); result != kReplyComplete) return result;
    if (ReplyByte(port, 0) != kAck) return PROTOCOL_CODE_BAD;

    // Stage 2: ask for the data and wait for it within this call, on the response timer.
    PlcDeviceWriteByte(&port->device, kEnq);
    ExpectReply(port, kind == 1 ? 19 : kind == 2 ? 8 * method->readSize + 3 : 4);
    DisplaySendCodeNextLine(port->portNumber);
    RestartResponseTimer(port);
    if (!port->responseTimer) return PROTOCOL_TIMEOUT;
    if (int result = AwaitReply(port, *port->responseTimer, port->readTimeoutSec); result != kReplyComplete) {
        return result;
    }
    const int length = port->replyLength;
    if (port->replyBuffer[0] != kStx) return PROTOCOL_CODE_BAD;
    if (ReplyByte(port, length - 1) != BccXor(port->replyBuffer + 1, length - 2)) return PROTOCOL_CODE_BAD;

    const uint16_t b = method->bufferAddress;
    if (kind == 1) {
        uint16_t bits = 0;
        for (int i = 0; i < 16; ++i) {
            if (port->replyBuffer[1 + i] == '1') bits = static_cast<uint16_t>(bits | (1u << i));
        }
        PokeByMethodType(port, method, b, bits);
    } else if (kind == 2) {
        for (int i = 0; i < method->readSize; ++i) {
            const uint32_t high = HexToWord(port->replyBuffer + 1 + 8 * i);
            const uint32_t low = HexToWord(port->replyBuffer + 5 + 8 * i);
            PokeByMethodType(port, method, static_cast<uint16_t>(b + i), static_cast<double>((high << 16) | low));
        }
    } else {
        const char status = port->replyBuffer[1];
        const int value = status == 'R' ? 1 : status == 'H' ? 2 : status == 'C' ? 4 : status == 'D' ? 8 : 0;
        PokeByMethodType(port, method, b, value);
    }
    PlcDeviceWriteByte(&port->device, kAck);
    return PROTOCOL_OK;
}

int PcdWriteBit(LOCAL_PORT_STRUCT* port, int, uint16_t bitAddress, uint16_t value, const char* typeText) {
    const char* type = TextOrEmpty(typeText);
    SecondTimer timer;
    char body[32];
    if (type[0] == 'S') {
        std::snprintf(body, sizeof body, "%cP%c", value ? 'G' : 'S', ProcessorDigit(type));
    } else if (PcdTypeKind(type) == 1) {
        std::snprintf(body, sizeof body, "W%c%04X%c", type[0], bitAddress, value ? '1' : '0');
    } else {
        TraceRefusal("PCD Bit 종류 (O,F,S) 에만 출력할 수 있습니다.");
        return PROTOCOL_DRIVER_ERROR;
    }
    PlcDeviceClear(&port->device);
    SendBlock(port, body);
    return AwaitWriteAnswer(port, timer);
}

int PcdWriteWord(LOCAL_PORT_STRUCT* port, int, uint16_t registerAddress, double value, const char* typeText) {
    const char* type = TextOrEmpty(typeText);
    if (PcdTypeKind(type) != 2) {
        TraceRefusal("PCD DWORD 종류 (R,T,C) 에만 출력할 수 있습니다.");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (registerAddress > 0xFFF) {
        TraceText("PCD register %u does not fit its frame field", static_cast<unsigned>(registerAddress));
        return PROTOCOL_DRIVER_ERROR;
    }
    SecondTimer timer;
    PlcDeviceClear(&port->device);
    char body[32];
    // A negative or too large value has no unsigned 32-bit form: it is held at 0 or FFFFFFFFh.
    std::snprintf(body, sizeof body, "W%c%03X%08X", type[0], static_cast<unsigned>(registerAddress),
                  static_cast<unsigned>(SaturateToU32(value)));
    SendBlock(port, body);
    return AwaitWriteAnswer(port, timer);
}
