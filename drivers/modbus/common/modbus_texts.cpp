#include "drivers/modbus/common/modbus_texts.h"

#include <cstdio>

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

}  // namespace mb
