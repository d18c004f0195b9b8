// Fuzz target of the scan file and port configuration file reader: the input up to its first zero
// byte is port 0's "SCAN\SCAN.000", the rest (if any) its "SCAN\Config_000.cfg" (plain text or the
// encrypted container). The port is loaded as a start or restart loads it (settings, read methods,
// scan memory, write queue, the secure channel's options, the station table) and released again.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "scanner/host/port_table.h"
#include "scanner/host/scan_file.h"
#include "scanner/host/scan_port.h"
#include "scanner/host/statistics.h"
#include "scanner/host/system_status_memory.h"
#include "tools/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        vlfuzz::PrivateBase();
        OpenSystemStatusMemory();
        InitAllPorts(nullptr);  // no scan files yet: every port inactive
        ClosePort(0);           // each input loads port 0 afresh, as a restart does
        std::atexit(CloseAllPorts);
        return true;
    }();
    (void)ready;
    const std::string scan = vlfuzz::ProjectFolder() + "/SCAN/SCAN.000";
    const std::string config = vlfuzz::ProjectFolder() + "/SCAN/Config_000.cfg";
    const auto* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t scanBytes = zero ? static_cast<size_t>(zero - data) : size;
    vlfuzz::WriteInputFile(scan, data, scanBytes);
    if (zero) {
        vlfuzz::WriteInputFile(config, zero + 1, size - scanBytes - 1);
    } else {
        vlfuzz::RemoveInputFile(config);
    }

    ScanPort* port = GetScanPort(0);
    if (port == nullptr) return 0;
    // As InitPort starts a port, without the duplex link's socket and thread.
    std::destroy_at(port);
    std::construct_at(port);
    LoadScanFile(nullptr, 0);
    BuildStationTable(port);
    ClosePort(0);
    return 0;
}
