#include "drivers/modbus/common/modbus_texts.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "drivers/framework/core/error_text.h"
#include "drivers/framework/support/text_table.h"

namespace mb {

void SetExceptionText(LOCAL_PORT_STRUCT* port, const char* prefix, uint8_t code) {
    static const char* const kTexts[] = {
        "Illegal function",   "Illegal data address", "Illegal data value",    "Slave Device Failure",
        "Acknowledge",        "Slave device busy",    "Negative acknowledge",  "memory parity error",
    };
    const char* tail;
    if (code >= 1 && code <= 8) {
        tail = kTexts[code - 1];
    } else {
        tail = drv::PickText("New Error : See Exception codes of modbus manual.",
                             "새로운 오류번호 modbus 책자 Exception codes 참고");
    }
    char text[256];
    std::snprintf(text, sizeof text, "%s return Error Code(%02Xh) - %s", prefix, code, tail);
    SetProtocolErrorMessage(port, text);
}

int32_t RefuseReadAddress(LOCAL_PORT_STRUCT* port, int64_t address) {
    SetProtocolErrorText(port, "Read Address Error. Address = %lld, Need 0 ~ 65535", static_cast<long long>(address));
    return PROTOCOL_BAD_ADDRESS;
}

int32_t RefuseWriteAddress(LOCAL_PORT_STRUCT* port, int64_t address) {
    SetProtocolErrorText(port, "Write Address Error. Address = %lld, Need 0 ~ 65535", static_cast<long long>(address));
    return PROTOCOL_BAD_ADDRESS;
}

int32_t RefuseWriteRegister(LOCAL_PORT_STRUCT* port, int64_t reg) {
    SetProtocolErrorText(port, "Write Address Error. Register = %lld, Need 0 ~ 65535", static_cast<long long>(reg));
    return PROTOCOL_BAD_ADDRESS;
}

int32_t RefuseUnfitSingleWrite(LOCAL_PORT_STRUCT* port, uint8_t function, int registers, const char* text,
                               int prefix) {
    if ((function != 0x05 && function != 0x06) || registers <= 1) return 0;
    const std::string typed = text ? text : "";
    const size_t head = std::min(static_cast<size_t>(prefix > 0 ? prefix : 0), typed.size());
    // The digits the function code is read from (as atoi reads them), replaced by 16.
    size_t rest = head;
    while (rest < typed.size() && (typed[rest] == ' ' || typed[rest] == '\t')) ++rest;
    if (rest < typed.size() && (typed[rest] == '+' || typed[rest] == '-')) ++rest;
    while (rest < typed.size() && typed[rest] >= '0' && typed[rest] <= '9') ++rest;
    const std::string carried = typed.substr(0, head) + "16" + typed.substr(rest);
    SetProtocolErrorText(port,
                         "Write Function Error. Function %02Xh carries one %s; Extra1 \"%s\" needs %d registers. "
                         "Use the function digits 16 (\"%s\").",
                         function, function == 0x05 ? "coil value" : "register", typed.c_str(), registers,
                         carried.c_str());
    return PROTOCOL_SIZE_TOO_BIG;
}

}  // namespace mb
