// MODBUS2: the generic Modbus master. RTU or TCP framing on whatever device the port has; reads
// any coil, input or register range by a value-type letter, the "TRANS" status record, single
// and multi-register writes, queued value lists, the device event record and block writes.
#include "drivers/modbus/common/engine_plugin.h"

namespace {

const mb::EngineConfig kConfig = [] {
    mb::EngineConfig c;
    c.options = mb::OptionSet::Master10;
    return c;
}();

}  // namespace

const mb::EnginePlugin mb::kEnginePlugin{"MODBUS2", kConfig};
