// A plug-in-like module with its own copy of the platform layer, for the unload test.
#include "platform/registry.h"

#include <cstdint>

extern "C" __attribute__((visibility("default"))) void TestModuleSetDword(const char* key, const char* name,
                                                                           uint32_t value) {
    plat::Registry().SetDword(key, name, value);
}
