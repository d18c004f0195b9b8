// Defaults of the host services in seams.h, so the built-in protocols link on their own. They are
// weak: the scan step's own definitions replace them wherever they are linked in.
#include "scanner/builtin/seams.h"

#include "platform/clock.h"
#include "platform/paths.h"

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

__attribute__((weak)) std::string GetProjectFolder() {
    static const char* const kRoots[] = {"", "\\NandFlash", "\\Nand", "\\Flash Disk", "\\Storage_Card"};
    for (const char* root : kRoots) {
        const std::string folder = std::string(root) + "\\Drovanique\\Project";
        if (plat::PathExistsNoCase(plat::HostPath(folder))) return folder;
    }
    return "\\Drovanique\\Project";
}
