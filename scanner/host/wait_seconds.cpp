// Defaults of the host services in seams.h, so the built-in protocols link on their own. They are
// weak: the scan step's own definitions replace them wherever they are linked in.
#include "scanner/builtin/seams.h"

#include "platform/clock.h"

__attribute__((weak)) void TraceText(const char*, ...) {}

__attribute__((weak)) void WaitSeconds(int n) {
    int last = plat::GetLocalTime().second;
    for (int changes = 0; changes < n;) {
        plat::SleepMs(1);
        const int now = plat::GetLocalTime().second;
        if (now != last) {
            last = now;
            ++changes;
        }
    }
}

