#include "scanner/builtin/la250.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/comma_block_string.h"
#include "scanner/builtin/exchange.h"
#include "scanner/builtin/method_list.h"
#include "scanner/devices/device_layer.h"
#include "scanner/host/protocol_helpers.h"
#include "scanner/host/scan_memory.h"

using namespace builtin;

namespace {

constexpr char kLf = '\n';

// The answer's error code, told to the trace hook only (the operator sees the result code).
void TraceErrorCode(int slot, char code) {
    char text[160];
    switch (code) {
    case '1': std::snprintf(text, sizeof text, "Slot%d번[ErrCode-1 : Local을 위해 SET되지 않음(RS)]", slot); break;
    case '2': std::snprintf(text, sizeof text, "Slot%d번[ErrCode-2 : Slot 이 없음]", slot); break;
    case '3': std::snprintf(text, sizeof text, "Slot%d번[ErrCode-3 : 통신 이상(RS, RM)]", slot); break;
    case '4': std::snprintf(text, sizeof text, "Slot%d번[ErrCode-4 : 수치오류(RS, RM)]", slot); break;
    case '5': std::snprintf(text, sizeof text, "Slot%d번[ErrCode-5 : 통신 이상(RS, RM)]", slot); break;
    case '6':
    case '7': std::snprintf(text, sizeof text, "Slot%d번[ErrCode-%c]", slot, code); break;
    case '8': std::snprintf(text, sizeof text, "Slot%d번[ErrCode-8 : buffer over (255 over)]", slot); break;
    default: std::snprintf(text, sizeof text, "Slot%d번[ErrCode-%c : 미확인 오류 code]", slot, code); break;
    }
    TraceText("%s", text);
}

// Answer line checks shared by reads and writes; the line is zero-ended where its LF was. Returns
// 0 when the line may be used, else the result: 1000 for a line that does not echo the request or
// is too short to carry its error code, 2006 for an error code other than "0".
int CheckAnswer(LOCAL_PORT_STRUCT* port, int slot, int lineLength) {
    const char* line = port->replyBuffer;
    if (lineLength < 1 || line[0] != 'A') return PROTOCOL_CODE_BAD;
    if (lineLength < 10 || std::memcmp(line + 1, port->requestFrame + 1, 8) != 0) return PROTOCOL_CODE_BAD;
    if (line[9] != ' ') return PROTOCOL_CODE_BAD;
    // A line that ends before its error code is a broken frame, not a device refusal.
    if (lineLength < 11) return PROTOCOL_CODE_BAD;
    if (line[10] != '0') {
        TraceErrorCode(slot, line[10]);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (lineLength < 12 || line[11] != ' ') return PROTOCOL_CODE_BAD;
    return 0;
}

void SetBit(LOCAL_PORT_STRUCT* port, int cell, int bit, bool on) {
    uint16_t word = PeekWORD(port, cell);
    word = on ? static_cast<uint16_t>(word | (1u << bit)) : static_cast<uint16_t>(word & ~(1u << bit));
    PokeWORD(port, static_cast<uint16_t>(cell), word);
}

void StoreData(LOCAL_PORT_STRUCT* port, std::string_view type, int b) {
    CommaBlockString fields(port->replyBuffer + 12);
    if (type == "PV") {
        float value = 0;
        fields.GetFloat(value);
        PokeFLOAT(port, static_cast<uint16_t>(b), value);
        for (int bit = 2; bit <= 5; ++bit) {
            int32_t flag = 0;
            fields.GetInt(flag);
            SetBit(port, b + 5, bit, flag == 1);
        }
    } else if (type == "SV") {
        for (int k = 0; k < 17; ++k) {
            float value = 0;
            fields.GetFloat(value);
            PokeFLOAT(port, static_cast<uint16_t>(b + 2 * k), value);
        }
    } else if (b < port->wordCount) {
        int32_t flag1 = 0, flag2 = 0;
        fields.GetInt(flag1);
        fields.GetInt(flag2);
        SetBit(port, b, 1, flag1 == 1);
        SetBit(port, b, 0, flag2 == 1);
    }
}

// The answer line in, its LF replaced by the end of the text: its length without the LF.
int EndLine(LOCAL_PORT_STRUCT* port) {
    const int lineLength = port->receivedCount - 1;
    port->replyBuffer[lineLength] = '\0';
    return lineLength;
}

// Blocking wait for the answer line of a write.
int AwaitWriteAnswer(LOCAL_PORT_STRUCT* port, SecondTimer& timer, int slot) {
    const int result = AwaitLine(port, DeviceBytes(&port->device), timer, port->writeTimeoutSec, kLf);
    if (result != kReplyComplete) return result;
    const int check = CheckAnswer(port, slot, EndLine(port));
    return check ? check : PROTOCOL_OK;
}

}  // namespace

void La250DrawMethodTitle(VlDrawContext* dc, int x, int y) {
    TextOutString(dc, x, y, "station, type, slot address, buf address, (LA250)");
}

void La250DrawMethod(VlDrawContext* dc, int x, int y, const SCAN_METHOD_STRUCT* method) {
    DrawMethodRow(dc, x, y, method, RowColumns::kFourNoReadSize);
}

int La250Read(LOCAL_PORT_STRUCT* port, int methodIndex) {
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!method) return PROTOCOL_MEMORY_MISSING;
    const std::string type(MethodTypeText(method));
    return La250Exchange(port, type.c_str(), method->startAddress, method->bufferAddress);
}

int La250Exchange(LOCAL_PORT_STRUCT* port, const char* typeText, int slot, int bufferAddress) {
    const std::string_view type = TextOrEmpty(typeText);
    if (!port->readPending) {
        PlcDeviceClear(&port->device);
        const char command = type == "PV" ? 'P' : type == "SV" ? 'Q' : 'M';
        SendRequest(port, FormatFrame(port, "R%c00 %02d%02d\n", command, slot, slot));
        ExpectReply(port, kReplyBufferBytes);
        RestartResponseTimer(port);
        // This protocol marks no line end in the code view.
        port->readPending = 1;
        return PROTOCOL_PENDING;
    }

    if (int result = CollectLine(port, kLf, drv::LimitOrder::TimeoutFirst); result != kReplyComplete) return result;
    if (int check = CheckAnswer(port, slot, EndLine(port))) return check;
    StoreData(port, type, bufferAddress);
    return PROTOCOL_OK;
}

int La250WriteBit(LOCAL_PORT_STRUCT* port, int station, uint16_t bitAddress, uint16_t value) {
    SecondTimer timer;
    PlcDeviceClear(&port->device);
    const int slot = bitAddress / 16;
    if (slot < 1 || slot > 99) {
        TraceText("%s", "01 <= slot <= 99 를 만족안함");
        return PROTOCOL_DRIVER_ERROR;
    }
    SendRequest(port, FormatFrame(port, "RM00 %02d%02d 1,%c\n", slot, slot, value == 1 ? '1' : '0'));
    ExpectReply(port, 16);
    timer.Reset();
    return AwaitWriteAnswer(port, timer, slot);
}

int La250WriteWord(LOCAL_PORT_STRUCT* port, int station, uint16_t address, float value) {
    SecondTimer timer;
    PlcDeviceClear(&port->device);
    const int slot = address / 100;
    const int setValue = address % 100;
    if (setValue < 3 || setValue > 19) {
        TraceText("%s", "??03 <= address <= ??19 를 만족안함");
        return PROTOCOL_DRIVER_ERROR;
    }
    // Seventeen comma-separated positions for set values 3 to 19; only the one written is filled.
    std::string positions;
    char number[64];
    std::snprintf(number, sizeof number, "%.2f", static_cast<double>(value));
    for (int i = 3; i <= 19; ++i) {
        if (i > 3) positions += ',';
        if (i == setValue) positions += number;
    }
    SendRequest(port, FormatFrame(port, "RS00 %02d%02d %s\n", slot, slot, positions.c_str()));
    ExpectReply(port, kReplyBufferBytes);
    timer.Reset();
    return AwaitWriteAnswer(port, timer, slot);
}
