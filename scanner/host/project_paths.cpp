#include "scanner/host/project_paths.h"

#include "common/system/storage.h"
#include "platform/paths.h"
#include "platform/utf.h"

std::string EngineProjectFolder() {
    std::u16string folder;
    GetProjectFolder(folder);
    return plat::Utf16ToUtf8(folder);
}

std::string EngineCatDataFolder(const std::string& project) {
    char16_t folder[260] = {};
    GetCatDataFolder(plat::Utf8ToUtf16(project).c_str(), folder, 260);
    return plat::Utf16ToUtf8(folder);
}

std::string ProjectFileHostPath(const std::string& panelPath) {
    return plat::ResolvePathNoCase(plat::HostPath(panelPath));
}
