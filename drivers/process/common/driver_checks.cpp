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

int FirstFrameEnd(std::string_view text, std::string_view ends) {
    const size_t at = text.find_first_of(ends);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

bool IsOneLine(const char* text) { return FirstFrameEnd(text ? text : "", kLineEnds) < 0; }

int32_t RefuseSplitLine(LOCAL_PORT_STRUCT* port, int32_t result) {
    SetProtocolErrorText(port, "Command Input Error. A command is one line: CR and LF cannot be sent in it.");
    return result;
}

int32_t RefuseValueField(LOCAL_PORT_STRUCT* port, double value, int width, int32_t result) {
    SetProtocolErrorText(port, "Setting Value Error. Value = %.10g does not fit its field of %d characters.", value,
                         width);
    return result;
}

}  // namespace proc
