#include "common/system/registry_settings.h"
#include "scanner/app/command_ids.h"

namespace app {

uint32_t CommandGuardValue() {
    uint32_t value = kDefaultCommandGuard;
    RegGetDword(u"Tarvisk", u"Tarvisk", u"nExternalCommandGuard", kDefaultCommandGuard, value);
    return value;
}

}  // namespace app
