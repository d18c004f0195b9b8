// Second process for the platform tests. Commands (one per run):
//   shm-create NAME SIZE BYTE   create-or-open, fill with BYTE when new, print "created=C size=N",
//                               hold until stdin closes
//   shm-read NAME               open, print "size=N first=B" or "missing"
//   reg-set KEY NAME VALUE      set a DWORD and exit (the exit persists it)
//   reg-get KEY NAME            print the DWORD or "missing"
//   reg-watch KEY NAME          print the DWORD each time it changes ("missing" first if absent),
//                               until stdin closes
//   mutex-hold NAME             own the named mutex, print "held", hold until stdin closes
//   shm-write NAME BYTE         open for writing, store BYTE at offset 0, print "wrote"
//   event-create NAME           create a manual-reset event, print "created=C", hold until stdin closes
//   event-set NAME              open the event, set it, print "set"
//   event-wait NAME MS          open the event, print "signalled" or "timeout"
//   guard-hold                  take the prefix's named-object guard, print "held", hold until stdin closes
//   flock-hold PATH             open the existing file (no link followed), hold an exclusive flock on
//                               it, print "held", hold until stdin closes
//   lease-hold PATH             open the existing file, take a write lease on it, print "leased", hold
//                               until stdin closes (the lease's break is not answered)
//   raw-open NAME               shm_open the block as any program would, print "opened" or the error
//   churn COUNT                 COUNT times: make and close the block "WindowBlock", the ring
//                               "SHARE_MAIN_TARVISK", the event "WindowEvent" and the named mutex
//                               "WindowMutex" (its lock file); print "done"
//   spin PATH...                open each path for reading and for writing, over and over, until
//                               stdin closes; print "opened=N", the opens that succeeded
//   instance-hold NAME          take the instance lock NAME (noting "<runtime folder>/NAME.sock"),
//                               print "taken" and hold it until stdin closes, or print "held
//                               <note>", "other <who>" or "failed <reason>"
//   race-make PATH              make PATH (O_EXCL, 0644) over and over until it is made or stdin
//                               closes: print "won", and hold it until stdin closes, or "lost"
// A failure prints "error <reason>"; an open of something that does not exist prints "missing".
//   as UID GID G1,G2,.. CMD ... run CMD as that user, group and supplementary groups (from root)
#include "platform/env.h"
#include "platform/holder_lock.h"
#include "platform/instance_lock.h"
#include "platform/named_sync.h"
#include "platform/registry.h"
#include "platform/shared_memory.h"
#include "platform/testsupport/as_user.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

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

// Becomes uid with gid and the supplementary groups of the comma list; false when it cannot.
bool BecomeUser(const char* uid, const char* gid, const char* groups) {
    std::vector<gid_t> list;
    for (const char* p = groups; *p;) {
        char* end = nullptr;
        list.push_back(static_cast<gid_t>(std::strtoul(p, &end, 10)));
        p = (*end == ',') ? end + 1 : end;
    }
    const auto g = static_cast<gid_t>(std::strtoul(gid, nullptr, 10));
    const auto u = static_cast<uid_t>(std::strtoul(uid, nullptr, 10));
    return vltest::BecomeUser(u, g, list.data(), list.size());
}

const char* ProblemWord(plat::NamedObjectProblem problem) {
    return problem == plat::NamedObjectProblem::Absent ? "missing" : "error";
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc >= 6 && std::strcmp(argv[1], "as") == 0) {
        if (!BecomeUser(argv[2], argv[3], argv[4])) {
            std::printf("error cannot become %s: %s\n", argv[2], std::strerror(errno));
            return 1;
        }
        argv += 4;
        argc -= 4;
    }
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
            if (shm.status().problem == plat::NamedObjectProblem::Absent) {
                std::printf("missing\n");
            } else {
                std::printf("error %s\n", shm.error().c_str());
            }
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
    if (cmd == "shm-write" && argc == 4) {
        plat::SharedMemory shm;
        if (!shm.Open(argv[2], true)) {
            std::printf("%s %s\n", ProblemWord(shm.status().problem), shm.error().c_str());
            return 0;
        }
        static_cast<unsigned char*>(shm.data())[0] = static_cast<unsigned char>(std::atoi(argv[3]));
        std::printf("wrote\n");
        return 0;
    }
    if (cmd == "event-create" && argc == 3) {
        plat::NamedEvent event;
        bool created = false;
        if (!event.Create(argv[2], true, false, &created)) {
            std::printf("error %s\n", event.error().c_str());
            return 1;
        }
        std::printf("created=%d\n", created ? 1 : 0);
        WaitForStdinClose();
        return 0;
    }
    if ((cmd == "event-set" && argc == 3) || (cmd == "event-wait" && argc == 4)) {
        plat::NamedEvent event;
        if (!event.Open(argv[2], true)) {
            std::printf("%s %s\n", ProblemWord(event.status().problem), event.error().c_str());
            return 0;
        }
        if (cmd == "event-set") {
            event.Set();
            std::printf("set\n");
        } else {
            std::printf("%s\n", event.Wait(static_cast<uint32_t>(std::atoi(argv[3]))) ? "signalled" : "timeout");
        }
        return 0;
    }
    if (cmd == "guard-hold" && argc == 2) {
        plat::detail::NameGuard guard;
        if (!guard.ok()) {
            std::printf("error %s\n", guard.error().c_str());
            return 1;
        }
        std::printf("held\n");
        WaitForStdinClose();
        return 0;
    }
    if ((cmd == "flock-hold" || cmd == "lease-hold") && argc == 3) {
        const int fd = open(argv[2], O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        const bool lease = cmd == "lease-hold";
        // The break of a lease is told with SIGIO, which would end this process.
        if (lease) signal(SIGIO, SIG_IGN);
        if (fd < 0 || (lease ? fcntl(fd, F_SETLEASE, F_WRLCK) : flock(fd, LOCK_EX | LOCK_NB)) != 0) {
            std::printf("error %s\n", std::strerror(errno));
            return 1;
        }
        std::printf(lease ? "leased\n" : "held\n");
        WaitForStdinClose();
        return 0;
    }
    if (cmd == "churn" && argc == 3) {
        const int count = std::atoi(argv[2]);
        for (int i = 0; i < count; ++i) {
            plat::SharedMemory block, ring;
            plat::NamedEvent event;
            plat::NamedMutex mutex;
            if (!block.Create("WindowBlock", 4096) || !ring.Create("SHARE_MAIN_TARVISK", 632008) ||
                !event.Create("WindowEvent", true, false) || !mutex.TryAcquire("WindowMutex")) {
                std::printf("error %s%s%s\n", block.error().c_str(), ring.error().c_str(), event.error().c_str());
                return 1;
            }
        }
        std::printf("done\n");
        return 0;
    }
    if (cmd == "spin" && argc >= 3) {
        long opened = 0;
        for (unsigned round = 0;; ++round) {
            for (int i = 2; i < argc; ++i) {
                for (const int access : {O_RDWR, O_RDONLY}) {
                    const int fd = open(argv[i], access | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
                    if (fd >= 0) {
                        ++opened;
                        close(fd);
                    }
                }
            }
            if (round % 64 == 0 && StdinClosed(0)) break;
        }
        std::printf("opened=%ld\n", opened);
        return 0;
    }
    if (cmd == "instance-hold" && argc == 3) {
        plat::InstanceLock lock;
        switch (lock.Acquire(argv[2], plat::RuntimeDir() + "/" + argv[2] + ".sock")) {
        case plat::InstanceLock::Outcome::Taken: break;
        case plat::InstanceLock::Outcome::Held: std::printf("held %s\n", lock.runningNote().c_str()); return 0;
        case plat::InstanceLock::Outcome::OtherUser: std::printf("other %s\n", lock.runner().c_str()); return 0;
        case plat::InstanceLock::Outcome::Failed: std::printf("failed %s\n", lock.error().c_str()); return 0;
        }
        std::printf("taken\n");
        WaitForStdinClose();
        return 0;
    }
    if (cmd == "race-make" && argc == 3) {
        for (unsigned round = 0;; ++round) {
            const int fd = open(argv[2], O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd >= 0) {
                std::printf("won\n");
                WaitForStdinClose();
                return 0;
            }
            if (round % 256 == 0 && StdinClosed(0)) break;
        }
        std::printf("lost\n");
        return 0;
    }
    if (cmd == "raw-open" && argc == 3) {
        const std::string name = "/" + plat::PrefixedName(argv[2]);
        const int fd = shm_open(name.c_str(), O_RDWR, 0);
        if (fd < 0) {
            std::printf("error %s\n", std::strerror(errno));
            return 0;
        }
        close(fd);
        std::printf("opened\n");
        return 0;
    }
    return 2;
}
