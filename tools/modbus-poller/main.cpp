// vl-modbus-poller: polls N Modbus TCP devices the way a user's simplest program would, with
// libmodbus, one thread and one connection per device, one read of holding registers on a fixed
// time grid. scripts/bench-modbus-ports runs it beside the scanner against the same simulator, so
// the two CPU figures per read are taken on the same machine at the same moment.
//
// With --steps CYCLE it measures instead the least the scanner's cycle rules cost, with nothing of
// the scanner around them: every thread wakes on the common grid of CYCLE ms of the tick clock
// (as the port threads do, with the same 1 ms of timer slack), sends the request in one step
// (after the clear: a look at what waits, taken when there is something) and takes the reply with
// one receive in the next. No libmodbus: one plain socket per device.
//
// Counters are written on request: each SIGUSR1 writes "<sequence> <good> <failed>" to the
// status file (whole, through a file beside it), so the benchmark reads them from outside without
// the poller waking for anything but its reads. SIGTERM or SIGINT ends the run.
#include <arpa/inet.h>
#include <modbus.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Options {
    std::string host = "127.0.0.1";
    int port = 1502;
    int devices = 64;
    int periodMs = 40;
    int slave = 1;
    int address = 0;
    int registers = 10;
    int stepsCycleMs = 0;  // 0: libmodbus polling; else the cycle of the step-rule floor
    std::string statusFile;
};

std::atomic<bool> g_stop{false};
std::atomic<uint64_t> g_good{0};
std::atomic<uint64_t> g_failed{0};

bool ParseInt(const char* text, int low, int high, int& out) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    out = static_cast<int>(v);
    return true;
}

bool ParseArguments(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; i += 2) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = v != nullptr;
        if (!ok) {
        } else if (a == "--host") {
            o.host = v;
        } else if (a == "--port") {
            ok = ParseInt(v, 1, 65535, o.port);
        } else if (a == "--devices") {
            ok = ParseInt(v, 1, 4096, o.devices);
        } else if (a == "--period") {
            ok = ParseInt(v, 1, 3600000, o.periodMs);
        } else if (a == "--slave") {
            ok = ParseInt(v, 0, 255, o.slave);
        } else if (a == "--address") {
            ok = ParseInt(v, 0, 65535, o.address);
        } else if (a == "--registers") {
            ok = ParseInt(v, 1, MODBUS_MAX_READ_REGISTERS, o.registers);
        } else if (a == "--steps") {
            ok = ParseInt(v, 1, 3600000, o.stepsCycleMs);
        } else if (a == "--status") {
            o.statusFile = v;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr,
                         "usage: vl-modbus-poller [--host A] [--port N] [--devices N] [--period MS]\n"
                         "                        [--slave N] [--address N] [--registers N] [--steps CYCLE]\n"
                         "                        --status FILE\n");
            return false;
        }
    }
    if (o.statusFile.empty()) {
        std::fprintf(stderr, "vl-modbus-poller: --status FILE is needed\n");
        return false;
    }
    return true;
}

void AddMs(timespec& t, int ms) {
    t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    t.tv_sec += ms / 1000 + t.tv_nsec / 1000000000L;
    t.tv_nsec %= 1000000000L;
}

bool Before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// One device: connect (again after a failure, on the next grid point), read, sleep to the next
// grid point. A read that overruns its slot skips the slots it missed instead of catching up.
void PollDevice(const Options& o, int index, timespec next) {
    std::vector<uint16_t> values(static_cast<size_t>(o.registers));
    modbus_t* ctx = nullptr;
    bool connected = false;
    // Spread the devices over the first period, as port threads started one after another are.
    AddMs(next, (o.periodMs * index) / o.devices);
    while (!g_stop.load(std::memory_order_relaxed)) {
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
        }
        if (g_stop.load(std::memory_order_relaxed)) break;
        if (ctx == nullptr) {
            ctx = modbus_new_tcp(o.host.c_str(), o.port);
            if (ctx != nullptr) {
                modbus_set_slave(ctx, o.slave);
                modbus_set_response_timeout(ctx, 1, 0);
            }
        }
        if (ctx != nullptr && !connected) connected = modbus_connect(ctx) == 0;
        if (connected && modbus_read_registers(ctx, o.address, o.registers, values.data()) == o.registers) {
            g_good.fetch_add(1, std::memory_order_relaxed);
        } else {
            g_failed.fetch_add(1, std::memory_order_relaxed);
            if (connected) {
                modbus_close(ctx);
                connected = false;
            }
        }
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        do {
            AddMs(next, o.periodMs);
        } while (Before(next, now));
    }
    if (ctx != nullptr) {
        if (connected) modbus_close(ctx);
        modbus_free(ctx);
    }
}

int ConnectPlain(const Options& o) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(o.port));
    if (inet_pton(AF_INET, o.host.c_str(), &address.sin_addr) != 1) return -1;
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return -1;
    }
    const int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return s;
}

// One device under the scanner's cycle rules: step one sends, step two takes the reply.
void StepDevice(const Options& o) {
    constexpr unsigned long kTimerSlackNs = 1000000;
    prctl(PR_SET_TIMERSLACK, kTimerSlackNs, 0, 0, 0);
    const uint32_t cycle = static_cast<uint32_t>(o.stepsCycleMs);
    const size_t replyBytes = 9 + 2 * static_cast<size_t>(o.registers);
    int s = -1;
    bool sent = false;
    uint16_t transaction = 0;
    uint8_t reply[1024];
    while (!g_stop.load(std::memory_order_relaxed)) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const uint32_t tick = static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
        const uint32_t ms = cycle - tick % cycle;
        timespec pause{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
        while (nanosleep(&pause, &pause) == -1 && errno == EINTR) {
        }
        if (s < 0) s = ConnectPlain(o);
        if (s < 0) {
            g_failed.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        if (!sent) {
            int waiting = 0;
            if (ioctl(s, FIONREAD, &waiting) == 0 && waiting > 0) recv(s, reply, sizeof reply, MSG_DONTWAIT);
            ++transaction;
            const uint8_t request[12] = {static_cast<uint8_t>(transaction >> 8), static_cast<uint8_t>(transaction), 0, 0, 0, 6,
                                         static_cast<uint8_t>(o.slave), 3, static_cast<uint8_t>(o.address >> 8),
                                         static_cast<uint8_t>(o.address), static_cast<uint8_t>(o.registers >> 8),
                                         static_cast<uint8_t>(o.registers)};
            sent = send(s, request, sizeof request, MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof request);
            if (sent) continue;
        } else {
            sent = false;
            const ssize_t got = recv(s, reply, sizeof reply, MSG_DONTWAIT);
            if (got == static_cast<ssize_t>(replyBytes) && reply[0] == static_cast<uint8_t>(transaction >> 8) &&
                reply[1] == static_cast<uint8_t>(transaction) && reply[7] == 3) {
                g_good.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
        }
        g_failed.fetch_add(1, std::memory_order_relaxed);
        close(s);
        s = -1;
    }
    if (s >= 0) close(s);
}

void WriteStatus(const std::string& path, uint64_t sequence) {
    const std::string temporary = path + ".new";
    FILE* f = std::fopen(temporary.c_str(), "w");
    if (f == nullptr) return;
    std::fprintf(f, "%llu %llu %llu\n", static_cast<unsigned long long>(sequence),
                 static_cast<unsigned long long>(g_good.load()), static_cast<unsigned long long>(g_failed.load()));
    if (std::fclose(f) == 0) std::rename(temporary.c_str(), path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseArguments(argc, argv, o)) return 2;

    // The signals are taken by this thread alone, with sigwait; the pollers never see them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGUSR1);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    AddMs(start, 10);
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(o.devices));
    for (int i = 0; i < o.devices; ++i) {
        if (o.stepsCycleMs > 0) {
            threads.emplace_back(StepDevice, std::cref(o));
        } else {
            threads.emplace_back(PollDevice, std::cref(o), i, start);
        }
    }

    uint64_t sequence = 0;
    WriteStatus(o.statusFile, sequence);
    for (;;) {
        int signal = 0;
        if (sigwait(&signals, &signal) != 0) continue;
        if (signal == SIGUSR1) {
            WriteStatus(o.statusFile, ++sequence);
            continue;
        }
        break;
    }
    g_stop.store(true);
    for (std::thread& t : threads) t.join();
    WriteStatus(o.statusFile, ++sequence);
    return 0;
}
