// Second process for the platform tests. Commands (one per run):
//   shm-create NAME SIZE BYTE   create-or-open, fill with BYTE when new, print "created=C size=N",
//                               hold until stdin closes
//   shm-read NAME               open, print "size=N first=B" or "missing"
//   reg-set KEY NAME VALUE      set a DWORD and exit (the exit persists it)
//   reg-get KEY NAME            print the DWORD or "missing"
//   reg-watch KEY NAME          print the DWORD each time it changes ("missing" first if absent),
//                               until stdin closes
//   mutex-hold NAME             own the named mutex, print "held", hold until stdin closes
#include "platform/named_sync.h"
#include "platform/registry.h"
#include "platform/shared_memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

void WaitForStdinClose() {
    char buf[64];
    while (read(0, buf, sizeof buf) > 0) {
    }
}

bool StdinClosed(int timeoutMs) {
    pollfd p{0, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[64];
    return read(0, buf, sizeof buf) <= 0;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 2) return 2;
    const std::string cmd = argv[1];
    if (cmd == "shm-create" && argc == 5) {
        plat::SharedMemory shm;
        bool created = false;
        if (!shm.Create(argv[2], std::strtoul(argv[3], nullptr, 10), &created)) {
            std::printf("error %s\n", shm.error().c_str());
            return 1;
        }
        if (created) std::memset(shm.data(), std::atoi(argv[4]), shm.size());
        std::printf("created=%d size=%zu\n", created ? 1 : 0, shm.size());
        WaitForStdinClose();
        return 0;
    }
    if (cmd == "shm-read" && argc == 3) {
        plat::SharedMemory shm;
        if (!shm.Open(argv[2], false)) {
            std::printf("missing\n");
            return 0;
        }
        std::printf("size=%zu first=%d\n", shm.size(), static_cast<const unsigned char*>(shm.data())[0]);
        return 0;
    }
    if (cmd == "reg-set" && argc == 5) {
        plat::Registry().SetDword(argv[2], argv[3], static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)));
        return 0;
    }
    if (cmd == "reg-get" && argc == 4) {
        uint32_t v = 0;
        if (plat::Registry().GetDword(argv[2], argv[3], v)) {
            std::printf("%u\n", v);
        } else {
            std::printf("missing\n");
        }
        return 0;
    }
    if (cmd == "reg-watch" && argc == 4) {
        std::string last = "-";
        do {
            uint32_t v = 0;
            const std::string now =
                plat::Registry().GetDword(argv[2], argv[3], v) ? std::to_string(v) : std::string("missing");
            if (now != last) {
                std::printf("%s\n", now.c_str());
                last = now;
            }
        } while (!StdinClosed(20));
        return 0;
    }
    if (cmd == "mutex-hold" && argc == 3) {
        plat::NamedMutex m;
        if (!m.TryAcquire(argv[2])) {
            std::printf("busy\n");
            return 1;
        }
        std::printf("held\n");
        WaitForStdinClose();
        return 0;
    }
    return 2;
}
