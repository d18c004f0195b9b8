#pragma once
// Loading plug-ins: dlopen(RTLD_NOW | RTLD_LOCAL), dlsym, dlclose. The error texts are the
// loader's own (dlerror), which name the missing file or symbol.
#include <string>

namespace plat {

// A module handle, or nullptr with *error set (error may be null).
void* LoadModule(const std::string& path, std::string* error = nullptr);
// An exported symbol, or nullptr with *error set.
void* ModuleSymbol(void* module, const char* name, std::string* error = nullptr);
// Unloads; harmless for nullptr. false (with *error set) when the loader refused.
bool FreeModule(void* module, std::string* error = nullptr);
// Full path of a loaded module; nullptr means the program itself.
std::string ModulePath(void* module);
// Full path of the module (program or plug-in) that holds the given code or data address.
std::string ModulePathOfAddress(const void* address);

}  // namespace plat
