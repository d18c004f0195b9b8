#pragma once
// The option text's first comma-separated field as a 16-bit number, the way several devices of
// the family take their one setting: read only when the option text is not empty (an empty first
// field then gives 0). Header only.
#include <cstdint>

#include "drivers/framework/driver.h"

namespace other {

// True when the port has an option text and its first field was read into out.
inline bool FirstOptionShort(const LOCAL_PORT_STRUCT* port, int16_t& out) {
    const auto option = drv::OptionText(port);
    if (option.c_str()[0] == '\0') return false;
    CommaBlockString fields(option.c_str());
    fields.GetShort(out);
    return true;
}

}  // namespace other
