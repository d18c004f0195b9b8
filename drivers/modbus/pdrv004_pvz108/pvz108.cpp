// PVZ108-MODBUS: the Modbus master engine for PVZ108 devices. Seven options, no double types,
// and the device's user function 44h: a read method with function number 68 asks for a count of
// data bytes in one byte instead of a register quantity.
#include "drivers/modbus/common/engine_plugin.h"

namespace {

const mb::EngineConfig kConfig = [] {
    mb::EngineConfig c;
    c.options = mb::OptionSet::Master7;
    c.letters.doubles = false;
    c.userFunction44 = true;
    c.tcpEcho = mb::TcpEcho::LengthField;
    return c;
}();

}  // namespace

const mb::EnginePlugin mb::kEnginePlugin{"PVZ108-MODBUS", kConfig};
