#include "platform/dynlib.h"

#include "platform/paths.h"

#include <dlfcn.h>
#include <link.h>
#include <mutex>

namespace plat {
namespace {

// dlerror() is per thread but its text is only good until the next dl call of that thread.
std::string TakeDlError(const char* fallback) {
    const char* e = dlerror();
    return e ? std::string(e) : std::string(fallback);
}

}  // namespace

void* LoadModule(const std::string& path, std::string* error) {
    dlerror();
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h && error) *error = TakeDlError("cannot load module");
    return h;
}

void* ModuleSymbol(void* module, const char* name, std::string* error) {
    if (!module || !name) {
        if (error) *error = "no module or symbol name";
        return nullptr;
    }
    dlerror();
    void* p = dlsym(module, name);
    if (!p) {
        // A symbol may legitimately be null; only dlerror tells a missing one apart.
        const char* e = dlerror();
        if (e && error) *error = e;
    }
    return p;
}

bool FreeModule(void* module, std::string* error) {
    if (!module) return true;
    dlerror();
    if (dlclose(module) != 0) {
        if (error) *error = TakeDlError("cannot unload module");
        return false;
    }
    return true;
}

std::string ModulePath(void* module) {
    if (!module) return ProgramPath();
    struct link_map* map = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || !*map->l_name) {
        return ProgramPath();
    }
    return map->l_name;
}

std::string ModulePathOfAddress(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return ProgramPath();
    // The main program may be reported by its argv[0]; plug-ins by the path they were loaded with.
    if (info.dli_fname[0] != '/') return ProgramPath();
    return info.dli_fname;
}

}  // namespace plat
