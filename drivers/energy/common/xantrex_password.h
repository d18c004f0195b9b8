#pragma once
// The CCU2 login password of an installation. The inverters leave the factory with "BELMURO";
// a site that changed it sets value "Password" of application "Xantrex CCU2" in the settings,
// which every Xantrex driver reads when a port starts. A port's option text may still name its
// own password. The password is sent only as its sign and never shown in the code view.
#include "drivers/energy/common/xantrex_ccu2.h"

namespace energy::ccu2 {

// The setting's password (at most 80 characters), or "BELMURO" when it is not set or empty.
void ReadPasswordSetting(char (&out)[kPasswordSize]);

}  // namespace energy::ccu2
