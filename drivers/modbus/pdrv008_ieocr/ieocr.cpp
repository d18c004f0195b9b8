// iEOCR M Series relays: the Modbus master engine in its small form. Two options (CRC check,
// TCP framing), register and coil reads, the "TRANS" status record, single writes.
#include "drivers/modbus/common/engine_plugin.h"

namespace {

const mb::EngineConfig kConfig = [] {
    mb::EngineConfig c;
    c.options = mb::OptionSet::CrcAndTcp;
    c.letters.doubles = false;
    c.transIntegers = mb::RecordIntegers::Unsigned;
    c.eventRecord = false;
    c.queuedLists = false;
    c.tcpEcho = mb::TcpEcho::LengthField;
    return c;
}();

}  // namespace

const mb::EnginePlugin mb::kEnginePlugin{"iEOCR M Series", kConfig};
