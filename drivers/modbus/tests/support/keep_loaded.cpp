// Every Modbus driver test executable keeps the plug-in it tests loaded for its whole life.
//
// The plug-ins carry the utility library, whose allocator keeps a thread_local; a plug-in that
// touched it and was then unloaded leaves a stale dynamic-TLS entry behind, and LeakSanitizer
// (gcc 12) crashes scanning that entry at exit. Holding the library from the start (glibc finds
// the same file again through the kit's links) keeps it mapped while the kit binds and unbinds
// it as often as the tests need.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "drivers/framework/testkit/kit.h"

#ifndef VL_MODBUS_PLUGIN
#error "VL_MODBUS_PLUGIN names the plug-in the executable tests"
#endif

namespace {

class KeepPluginLoaded : public ::testing::Environment {
public:
    void SetUp() override {
        std::string path = vl::testkit::BinDir() + "/protocol/" VL_MODBUS_PLUGIN ".so";
        ASSERT_NE(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE), nullptr) << dlerror();
    }
};

const auto* const kKeep = ::testing::AddGlobalTestEnvironment(new KeepPluginLoaded);

}  // namespace
