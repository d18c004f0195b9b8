#include "drivers/cards/common/poll_interval.h"

#include "drivers/framework/driver.h"

namespace cards {

uint16_t PollIntervalOption(const LOCAL_PORT_STRUCT* port, uint16_t defaultMs) {
    const auto option = drv::OptionText(port);
    if (option.empty()) return defaultMs;
    CommaBlockString fields(option.c_str());
    int16_t interval = 0;
    fields.GetShort(interval);
    return static_cast<uint16_t>(interval);
}

}  // namespace cards
