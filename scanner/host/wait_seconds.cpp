#include "scanner/host/protocol_helpers.h"

#include "platform/clock.h"

void WaitSeconds(int n) {
    int last = plat::GetLocalTime().second;
    for (int changes = 0; changes < n;) {
        // A short sleep per poll: the wait is for whole seconds and need not spin a core.
        plat::SleepMs(1);
        const int now = plat::GetLocalTime().second;
        if (now != last) {
            last = now;
            ++changes;
        }
    }
}
