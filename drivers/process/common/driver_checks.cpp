#include "drivers/process/common/driver_checks.h"

#include "common/comma_block_string.h"
#include "drivers/framework/core/error_text.h"
#include "drivers/framework/support/port_texts.h"

namespace proc {

int16_t FirstOptionField(const LOCAL_PORT_STRUCT* port) {
    const auto option = drv::OptionText(port);
    if (option.empty()) return 0;
    CommaBlockString fields(option.c_str());
    int16_t value = 0;
    fields.GetShort(value);
    return value;
}

bool IsOneCommand(const char* text) {
    for (const char* p = text; p && *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

int32_t RefuseCommandText(LOCAL_PORT_STRUCT* port, int32_t result) {
    SetProtocolErrorText(port, "Command Input Error. A command is one line of printable characters.");
    return result;
}

int32_t RefuseValueField(LOCAL_PORT_STRUCT* port, double value, int width, int32_t result) {
    SetProtocolErrorText(port, "Setting Value Error. Value = %.10g does not fit its field of %d characters.", value,
                         width);
    return result;
}

}  // namespace proc
