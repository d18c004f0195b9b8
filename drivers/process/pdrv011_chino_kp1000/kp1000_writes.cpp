// CHINO KP1000 setting and command writes. Until the command tables are carried out here, a write
// is refused with nothing sent, rather than answered as done.
#include "drivers/process/pdrv011_chino_kp1000/kp1000.h"

namespace kp1000 {

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t, uint16_t, double, const char* command, uint16_t) {
    if (!DriverStateOf<PortState>(port)) return PROTOCOL_BAD_COMMAND;
    SetProtocolErrorText(port, "Setting Write Error. KP1000 setting and command writes are not available. Extra2 = %s",
                         command ? command : "");
    return PROTOCOL_DRIVER_ERROR;
}

}  // namespace kp1000
