// HanYoung GR100 recorders over Modbus. The recorder's RTU read replies count registers in their
// byte-count field, so a frame is twice that field plus five bytes long; a stray first byte is
// dropped; five options; single writes and the "TRANS" status record.
//
// Over TCP the reply length comes from the MBAP length field as for any Modbus TCP device: a
// doubled length field could never match the reply check.
#include "drivers/modbus/common/engine_plugin.h"

namespace {

const mb::EngineConfig kConfig = [] {
    mb::EngineConfig c;
    c.options = mb::OptionSet::Five;
    c.letters.doubles = false;
    c.transIntegers = mb::RecordIntegers::Unsigned;
    c.eventRecord = false;
    c.queuedLists = false;
    c.registerCountByte = true;
    c.resync = true;
    c.coilOnStart = 1;
    return c;
}();

}  // namespace

const mb::EnginePlugin mb::kEnginePlugin{"HanYoung GR100 Modbus", kConfig};
