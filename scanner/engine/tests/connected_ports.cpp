// Linked into the test programs that start ports the way the program does: before any test runs,
// the port table is handed the ports' scan threads and duplex links, as the shell hands them over
// at start.
#include "scanner/engine/port_threads.h"
#include "scanner/netserver/server_instance.h"

namespace {

const bool g_connected = [] {
    ConnectScanEngineToPortTable();
    ConnectNetworkServerToPortTable();
    return true;
}();

}  // namespace
