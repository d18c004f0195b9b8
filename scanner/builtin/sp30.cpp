#include "scanner/builtin/sp30.h"

#include <cstdio>
#include <string>

#include "common/text_number.h"
#include "scanner/builtin/exchange.h"
#include "scanner/builtin/method_list.h"
#include "scanner/devices/device_layer.h"
#include "scanner/host/protocol_helpers.h"
#include "scanner/host/scan_memory.h"

using namespace builtin;

void Sp30DrawMethodTitle(VlDrawContext* dc, int x, int y) {
    TextOutString(dc, x, y, "station, type, address, buf address (SP30)");
}

void Sp30DrawMethod(VlDrawContext* dc, int x, int y, const SCAN_METHOD_STRUCT* method) {
    DrawMethodRow(dc, x, y, method, RowColumns::kFourNoReadSize);
}

int Sp30Read(LOCAL_PORT_STRUCT* port, int methodIndex) {
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!method) return PROTOCOL_MEMORY_MISSING;
    const std::string type(MethodTypeText(method));
    if (type != "R" && type != "T" && type != "B" && type != "C") {
        char text[160];
        std::snprintf(text, sizeof text, "SP30 콘트롤러에는 없는 type [%s]", type.c_str());
        TraceText("%s", text);
        return PROTOCOL_DRIVER_ERROR;
    }

    if (!port->readPending) {
        PlcDeviceClear(&port->device);
        const char request[3] = {'A', type[0], '\n'};
        PlcDeviceWriteContinue(&port->device, request, 3);
        port->receivedCount = 0;
        RestartResponseTimer(port);
        MarkReadPending(port);
        return PROTOCOL_PENDING;
    }

    // The answer has no fixed length: its LF ends it. A full buffer is reported as soon as the
    // byte that filled it is taken, before the time limit is looked at.
    if (int result = CollectLine(port, '\n', drv::LimitOrder::LimitFirst); result != kReplyComplete) return result;
    const int at = --port->receivedCount;
    port->replyBuffer[at] = '\0';
    // A number beyond 32 bits is held at the nearest end of the signed 32-bit range.
    const int64_t v = textnum::ReadDecimal(port->replyBuffer);
    const int32_t value = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
    PokeByMethodType(port, method, method->bufferAddress, value);
    return PROTOCOL_OK;
}

int Sp30WriteBit(LOCAL_PORT_STRUCT*, int, uint16_t, uint16_t, const char*) {
    TraceText("%s", "SP30 콘트롤러는 Bit Write 명령어가 없습니다.");
    return PROTOCOL_DRIVER_ERROR;
}

// The controller takes no writes: a queued word write is consumed as done.
int Sp30WriteWord(LOCAL_PORT_STRUCT*, int, uint16_t, uint16_t, const char*) { return PROTOCOL_OK; }
