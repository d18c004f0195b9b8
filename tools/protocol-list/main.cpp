// vl-protocol-list PROGRAM_FOLDER: asks every library in PROGRAM_FOLDER/protocol for its title and
// versions and writes PROGRAM_FOLDER/protocol/protocol.lst, line for line as the program writes it
// at start. Ends with 1 when the list cannot be written or a library there is no usable driver.
#include <cstdio>
#include <string>

#include "scanner/engine/loader/protocol_loader.h"

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '\0') {
        std::fprintf(stderr, "usage: vl-protocol-list PROGRAM_FOLDER\n");
        return 2;
    }
    ProtocolLoader loader(argv[1]);
    loader.RefreshProtocolList(nullptr, true);
    if (!loader.WriteProtocolList(nullptr)) return 1;
    int unusable = 0;
    const auto list = loader.DriverList();
    for (const DriverListEntry& e : list) {
        if (e.usable) continue;
        std::fprintf(stderr, "vl-protocol-list: %s is no usable driver (%s)\n", e.fileName.c_str(), e.title.c_str());
        ++unusable;
    }
    std::printf("vl-protocol-list: %zu plug-ins listed in %s\n", list.size(), loader.ListPath().c_str());
    return unusable == 0 ? 0 : 1;
}
