#include "drivers/framework/support/project_files.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "common/system/registry_settings.h"
#include "common/system/storage.h"
#include "platform/paths.h"
#include "platform/utf.h"

namespace drv {
namespace {

constexpr int kFolderChars = 260;

std::string RegistryFolder(const char16_t* defaultFolder) {
    char16_t out[kFolderChars] = {};
    RegGetString(u"Work Project", nullptr, u"Directory", defaultFolder, out, kFolderChars);
    return plat::Utf16ToUtf8(out);
}

const char16_t* TwoLevelDefault() {
    return DirectoryExists(u"\\NandFlash") ? u"\\NandFlash\\Drovanique\\Project"
                                           : u"\\Flash Disk\\Drovanique\\Project";
}

std::string Compute(ProjectFolderRule rule) {
    switch (rule) {
        case ProjectFolderRule::Registry:
            return RegistryFolder(u"\\Flash Disk\\Drovanique\\Project");
        case ProjectFolderRule::RegistryProbedTwoLevel:
            return RegistryFolder(TwoLevelDefault());
        case ProjectFolderRule::RegistryProbedThreeLevel:
            return RegistryFolder(DirectoryExists(u"\\Drovanique\\Project") ? u"\\Drovanique\\Project"
                                                                          : TwoLevelDefault());
        case ProjectFolderRule::StorageRoots:
        default: {
            std::u16string folder;
            GetProjectFolder(folder);
            return plat::Utf16ToUtf8(folder);
        }
    }
}

std::string Relative(const char* format, va_list args) {
    if (!format) return std::string();
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    return text;
}

std::string Join(const std::string& folder, const std::string& relative) {
    return HostFilePath(folder + "\\" + relative);
}

}  // namespace

const std::string& ProjectFolder(ProjectFolderRule rule) {
    static std::once_flag once[4];
    static std::string folders[4];
    int i = static_cast<int>(rule);
    if (i < 0 || i > 3) i = 0;
    std::call_once(once[i], [i] { folders[i] = Compute(static_cast<ProjectFolderRule>(i)); });
    return folders[i];
}

std::string HostFilePath(const std::string& panelPath) {
    std::string found = plat::FindPathNoCase(panelPath);
    return found.empty() ? plat::ResolvePathNoCase(panelPath) : found;
}

std::string ProjectFilePath(const char* relativeFormat, ...) {
    va_list args;
    va_start(args, relativeFormat);
    std::string relative = Relative(relativeFormat, args);
    va_end(args);
    return Join(ProjectFolder(), relative);
}

std::string ProjectFilePathFor(ProjectFolderRule rule, const char* relativeFormat, ...) {
    va_list args;
    va_start(args, relativeFormat);
    std::string relative = Relative(relativeFormat, args);
    va_end(args);
    return Join(ProjectFolder(rule), relative);
}

std::string ProjectPanelPathFor(ProjectFolderRule rule, const char* relativeFormat, ...) {
    va_list args;
    va_start(args, relativeFormat);
    std::string relative = Relative(relativeFormat, args);
    va_end(args);
    return ProjectFolder(rule) + "\\" + relative;
}

}  // namespace drv
