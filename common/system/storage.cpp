/*
 * Locates the product's folders and creates missing ones. GetStorageRoot picks the root on which
 * the other folder getters build, except GetProgramFolder, which starts from the path of a loaded
 * module. Paths are UTF-16 here and become UTF-8 only when the file system is asked, with names
 * resolved without regard to case.
 */
#include "common/system/storage.h"

#include "common/system/registry_settings.h"
#include "common/system/wide_text.h"
#include "platform/dynlib.h"
#include "platform/paths.h"
#include "platform/utf.h"

#include <cerrno>
#include <sys/stat.h>

namespace {

std::string HostText(const char16_t* path) {
    return plat::Utf16ToUtf8(std::u16string_view(path, plat::U16Length(path)));
}

bool MakeFolder(const char16_t* path) {
    // Resolve the existing part without regard to case so "\NANDFLASH\new" lands in NandFlash.
    const std::string host = plat::ResolvePathNoCase(HostText(path));
    // EEXIST counts as success, so another program making the same folder first does no harm.
    return !host.empty() && (mkdir(host.c_str(), 0777) == 0 || errno == EEXIST);
}

}  // namespace

// The first root in kStorageRoots that holds the product folder wins. When none does, the first
// root is used, so out is always filled.
void GetStorageRoot(std::u16string& out) {
    for (const char16_t* root : kStorageRoots) {
        const std::u16string probe = std::u16string(root) + kProductFolder;
        if (DirectoryExists(probe.c_str())) {
            out = root;
            return;
        }
    }
    out = kStorageRoots[0];
}

void GetProjectFolder(std::u16string& out) {
    GetStorageRoot(out);
    out += kProductFolder;
}

void GetProjectFolder(char16_t* out, int size) {
    std::u16string folder;
    GetProjectFolder(folder);
    CopyWideText(out, size, folder);
}

// The DirData setting of the project overrides the default, CATDATA under the storage root.
void GetCatDataFolder(const char16_t* project, char16_t* out, int size) {
    std::u16string def;
    GetStorageRoot(def);
    def += u"\\CATDATA";
    RegGetString(u"Project", project, u"DirData", def.c_str(), out, size);
}

// Cuts in place and returns the length kept: "\a\b.dll" becomes "\a" (2), "\b.dll" becomes "\"
// (1), and "b.dll" stays whole (5).
int CutPathToFolder(char16_t* path) {
    if (!path) return 0;
    int n = static_cast<int>(plat::U16Length(path));
    for (int i = n - 1; i >= 1; --i) {
        if (path[i] == u'\\' || path[i] == u'/') {
            path[i] = 0;
            return i;
        }
    }
    // The only separator is the first character: the module lies in the root folder.
    if (n > 1 && (path[0] == u'\\' || path[0] == u'/')) {
        path[1] = 0;
        return 1;
    }
    return n;
}

int GetProgramFolder(void* module, char16_t* out, int size) {
    if (!out || size <= 0) return 0;
    const std::u16string full = plat::Utf8ToUtf16(plat::ModulePath(module));
    // n is taken before the cut, so the return value does not describe the shortened folder text.
    const int n = CopyWideText(out, size, full);
    CutPathToFolder(out);
    return n;
}

int DirectoryExists(const char16_t* path) {
    if (!path || !*path) return 0;
    return plat::PathExistsNoCase(HostText(path)) ? 1 : 0;
}

int CreateFolderPath(const char16_t* path) {
    if (DirectoryExists(path)) return 1;
    if (!path) return 0;
    std::u16string copy(path, plat::U16Length(path));
    // Skip a drive prefix "x:\"; otherwise the first character (a leading separator).
    size_t i = (copy.size() >= 2 && copy[1] == u':') ? 3 : 1;
    size_t componentLength = 0;
    for (; i < copy.size(); ++i) {
        const char16_t c = copy[i];
        if (c == u'\\' || c == u'/') {
            // A zero length means a doubled separator, which names no new folder. For "\a\b" the
            // loop makes "\a" at the second separator.
            if (componentLength > 0) {
                const std::u16string prefix = copy.substr(0, i);
                if (!DirectoryExists(prefix.c_str()) && !MakeFolder(prefix.c_str())) return 0;
            }
            componentLength = 0;
        } else {
            ++componentLength;
        }
    }
    // The last component has no separator after it, so the loop has not made it yet.
    if (componentLength > 0 && !DirectoryExists(copy.c_str()) && !MakeFolder(copy.c_str())) return 0;
    return 1;
}
