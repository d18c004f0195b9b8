#include "scanner/engine/project_paths.h"

#include "platform/paths.h"
#include "platform/registry.h"

namespace {
const char* const kStorageRoots[] = {"", "\\NandFlash", "\\Nand", "\\Flash Disk", "\\Storage_Card"};
const char kProductFolder[] = "\\Drovanique\\Project";
}  // namespace

std::string EngineStorageRoot() {
    for (const char* root : kStorageRoots) {
        if (plat::PathExistsNoCase(plat::HostPath(std::string(root) + kProductFolder))) return root;
    }
    return "";
}

std::string EngineProjectFolder() { return EngineStorageRoot() + kProductFolder; }

std::string EngineCatDataFolder(const std::string& project) {
    std::string folder = EngineStorageRoot() + "\\CATDATA";
    std::string stored;
    if (plat::Registry().GetString("Software\\Halvoren\\Project\\" + project, "DirData", stored)) {
        folder = stored;
    }
    return folder;
}

std::string ProjectFileHostPath(const std::string& panelPath) {
    return plat::ResolvePathNoCase(plat::HostPath(panelPath));
}
