#include "drivers/energy/common/option_flag.h"

#include "common/comma_block_string.h"
#include "drivers/framework/support/port_texts.h"

namespace energy {

int16_t FirstOptionField(const LOCAL_PORT_STRUCT* port, int16_t whenEmpty) {
    const auto option = drv::OptionText(port);
    if (option.empty()) return whenEmpty;
    CommaBlockString fields(option.c_str());
    int16_t first = 0;
    fields.GetShort(first);
    return first;
}

bool FirstOptionFieldSet(const LOCAL_PORT_STRUCT* port, bool whenEmpty) {
    return FirstOptionField(port, whenEmpty ? 1 : 0) != 0;
}

}  // namespace energy
