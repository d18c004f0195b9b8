// vl-modbus-poller: polls N Modbus TCP devices the way a user's simplest program would, with
// libmodbus, one thread and one connection per device, one read of holding registers on a fixed
// time grid. scripts/bench-modbus-ports runs it beside the scanner against the same simulator, so
// the two CPU figures per read are taken on the same machine at the same moment.
//
// Counters are written on request: each SIGUSR1 writes "<sequence> <good> <failed>" to the
// status file (whole, through a file beside it), so the benchmark reads them from outside without
// the poller waking for anything but its reads. SIGTERM or SIGINT ends the run.
#include <modbus.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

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
        } else if (a == "--status") {
            o.statusFile = v;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr,
                         "usage: vl-modbus-poller [--host A] [--port N] [--devices N] [--period MS]\n"
                         "                        [--slave N] [--address N] [--registers N] --status FILE\n");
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
    for (int i = 0; i < o.devices; ++i) threads.emplace_back(PollDevice, std::cref(o), i, start);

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
