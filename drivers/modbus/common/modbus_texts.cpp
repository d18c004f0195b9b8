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

}  // namespace mb
