// Fuzz target of the server file reader: any bytes as "SCAN\SERVER\serv0000.ini", loaded into
// instance 0 (connect method, modem settings, port, bind address, allowed clients).
#include "scanner/netserver/server_instance.h"
#include "tools/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = vlfuzz::ProjectFolder() + "/SCAN/SERVER/serv0000.ini";
    vlfuzz::WriteInputFile(path, data, size);
    LoadServerConfig(0);
    (void)ReadServerInstanceStatus(0);
    return 0;
}
