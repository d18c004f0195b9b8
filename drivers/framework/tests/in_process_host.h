#pragma once
// Framework code linked straight into a test executable: the kit's host functions are put into
// the framework's table the way the setter exports would.
#include "drivers/framework/core/host_table.h"
#include "drivers/framework/testkit/kit.h"

inline void InstallHost(const HostCallbackTable& t) {
#define VL_INSTALL(num, name, ret, params, kind, gen) drv::HostTable().name.store(t.name);
    VL_HOST_CALLBACKS(VL_INSTALL)
#undef VL_INSTALL
}

struct ScopedHost {
    explicit ScopedHost(const HostCallbackTable& t) { InstallHost(t); }
    ScopedHost() : ScopedHost(vl::testkit::KitHostCallbacks()) {}
    ~ScopedHost() { InstallHost(HostCallbackTable{}); }
};
