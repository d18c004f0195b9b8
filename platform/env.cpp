#include "platform/env.h"

#include "platform/paths.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {
namespace {

std::string EnvOr(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : std::string();
}

std::string HomeDir() {
    std::string home = EnvOr("HOME");
    return home.empty() ? std::string("/tmp") : home;
}

}  // namespace

std::string BaseDir() {
    std::string base = EnvOr("VANTORELISK_BASE");
    return base.empty() ? std::string(".") : base;
}

std::string StateDir() {
    std::string dir = EnvOr("VANTORELISK_STATE");
    if (!dir.empty()) return dir;
    std::string xdg = EnvOr("XDG_STATE_HOME");
    if (!xdg.empty()) return xdg + "/vantorelisk";
    return HomeDir() + "/.local/state/vantorelisk";
}

std::string RuntimeDir() {
    std::string dir = EnvOr("VANTORELISK_RUNTIME");
    if (!dir.empty()) return dir;
    std::string xdg = EnvOr("XDG_RUNTIME_DIR");
    if (!xdg.empty()) return xdg + "/vantorelisk";
    return "/tmp/vantorelisk-" + std::to_string(static_cast<unsigned long>(getuid()));
}

std::string NamePrefix() { return EnvOr("VANTORELISK_PREFIX"); }

std::string EnsureRuntimeDir() {
    std::string dir = RuntimeDir();
    if (!MakeFolders(dir, 0700)) return std::string();
    // The default lies in /tmp, where anyone could have made it first (or put a link there):
    // lock files and sockets only go into a real folder of our own.
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        return std::string();
    }
    return dir;
}

std::string EnsureStateDir() {
    std::string dir = StateDir();
    return MakeFolders(dir, 0700) ? dir : std::string();
}

std::string PrefixedName(const std::string& name) {
    std::string out = NamePrefix() + name;
    for (char& c : out) {
        if (c == '/' || c == '\\') c = '_';
    }
    return out;
}

}  // namespace plat
