// Cost of the scan cycle: the engine's CPU per scan step against a protocol that answers at once,
// and 256 ports on their own threads at the minimum thread cycle: the process's CPU as a share of
// one core and the reads per second achieved against the rate the thread cycle allows.
//
// Run it from an optimised build without sanitizers: the figures are what a panel would see.
#include <benchmark/benchmark.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/testsupport/lock_folder_cleanup.h"
#include "platform/testsupport/scoped_env.h"
#include "scanner/engine/port_threads.h"
#include "scanner/engine/protocol_dispatch.h"
#include "scanner/engine/scan_cycle.h"
#include "scanner/host/port_table.h"
#include "scanner/host/scan_options.h"
#include "scanner/host/scan_port.h"

namespace {

std::atomic<uint64_t> g_reads{0};

int32_t ReadAtOnce(LOCAL_PORT_STRUCT*, int32_t) {
    g_reads.fetch_add(1, std::memory_order_relaxed);
    return PROTOCOL_OK;
}
int32_t WriteAtOnce(LOCAL_PORT_STRUCT*, int32_t, int32_t, double, const char*, uint16_t, const char*) { return 1; }
int32_t WriteBitAtOnce(LOCAL_PORT_STRUCT*, int32_t, int32_t, uint16_t, const char*, uint16_t, const char*) { return 1; }
int32_t UnInit(LOCAL_PORT_STRUCT*) { return 1; }

void BindAtOnceProtocol(void*, ScanPort& port, int) {
    DriverFunctionTable t{};
    t.read = ReadAtOnce;
    t.writeWord = WriteAtOnce;
    t.writeBit = WriteBitAtOnce;
    t.unInit = UnInit;
    port.driver = t;
    port.protocolType = PROTOCOL_TYPE_DRIVER;
}

// A project of `ports` ports under a temporary base folder, each with four read methods.
class BenchProject {
public:
    BenchProject(int ports, bool ownThreads) : base_("VANTORELISK_BASE", dir_.path().c_str()) {
        const std::string scan = dir_.path() + "/NandFlash/Drovanique/Project/SCAN";
        std::filesystem::create_directories(scan);
        for (int n = 0; n < ports; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "/SCAN.%03d", n);
            std::ofstream(scan + name) << "DEVICE, NONE\nPROTOCOL, DLL-AtOnce\nActiveThread, " << (ownThreads ? 1 : 0)
                                       << "\nBUF_LENGTH, 400\nREAD, 1, D, 0, 0, 100\nREAD, 1, D, 100, 100, 100\n"
                                          "READ, 2, D, 0, 200, 100\nREAD, 2, D, 100, 300, 100\n";
        }
        SetProtocolBinderForTest(BindAtOnceProtocol);
        InitAllPorts(nullptr);
    }
    ~BenchProject() {
        CloseAllPorts();
        SetProtocolBinderForTest(nullptr);
    }

private:
    vltest::TempDir dir_;
    vltest::ScopedEnv base_;
};

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One scan step of a port whose protocol answers at once: the engine's own cost per step.
void BM_ScanStep(benchmark::State& state) {
    BenchProject project(1, false);
    ScanPort* port = GetScanPort(0);
    RunScanCycle(port);  // opens the device and binds
    for (auto _ : state) benchmark::DoNotOptimize(RunScanCycle(port));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScanStep);

struct Measure {
    double cpu = 0;
    double wall = 0;
    uint64_t loops = 0;
};

// CPU and loops of the whole process over `seconds`, after a second of settling.
template <typename Loops>
Measure MeasureFor(double seconds, Loops loops) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Measure m;
    const uint64_t loops0 = loops();
    const double cpu0 = ProcessCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    m.loops = loops() - loops0;
    m.cpu = ProcessCpuSeconds() - cpu0;
    m.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return m;
}

void Report(benchmark::State& state, int ports, const Measure& m) {
    state.SetIterationTime(m.wall);
    const double limit = ports * 1000.0 / kMinThreadCycleMs;
    state.counters["cpu_share_of_core_pct"] = 100.0 * m.cpu / m.wall;
    state.counters["loops_per_s"] = m.loops / m.wall;
    state.counters["cycle_bound_per_s"] = limit;
    state.counters["achieved_pct"] = 100.0 * (m.loops / m.wall) / limit;
    state.counters["cpu_us_per_loop"] = m.loops ? 1e6 * m.cpu / m.loops : 0;
}

constexpr double kSeconds = 4.0;

// 256 ports, each on its own thread at the minimum thread cycle (20 ms); a loop is one read.
void BM_ThreadedPorts(benchmark::State& state) {
    const int ports = static_cast<int>(state.range(0));
    Measure m;
    for (auto _ : state) {
        BenchProject project(ports, true);
        m = MeasureFor(kSeconds, [] { return g_reads.load(); });
    }
    Report(state, ports, m);
}
BENCHMARK(BM_ThreadedPorts)->Arg(256)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kSecond);

// The floor under it: the same number of threads sleeping the same way with no scan step, i.e. what
// the host charges for the wake-ups alone.
void BM_IdleThreads(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    Measure m;
    for (auto _ : state) {
        std::atomic<bool> run{true};
        std::atomic<uint64_t> loops{0};
        std::vector<std::thread> pool;
        for (int i = 0; i < threads; ++i) {
            pool.emplace_back([&] {
                prctl(PR_SET_TIMERSLACK, 1000000UL, 0, 0, 0);
                while (run.load()) {
                    plat::SleepMs(kMinThreadCycleMs - plat::TickCount() % kMinThreadCycleMs);
                    loops.fetch_add(1, std::memory_order_relaxed);
                }
            });
        }
        m = MeasureFor(kSeconds, [&] { return loops.load(); });
        run = false;
        for (std::thread& t : pool) t.join();
    }
    Report(state, threads, m);
}
BENCHMARK(BM_IdleThreads)->Arg(256)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

// After every static object's destructor: the ports' blocks closed there need the folder.
static __attribute__((destructor)) void RemoveLockFolderAtExit() { vltest::RemovePrefixLockFolder(); }

int main(int argc, char** argv) {
    // Named objects, lock files and settings of this run stay apart from any other instance.
    vltest::TempDir state, runtime;
    const std::string prefix = "bench" + std::to_string(getpid()) + "_";
    // Kept to the end of the process: the lock folder of the prefix goes after the statics.
    setenv("VANTORELISK_PREFIX", prefix.c_str(), 1);
    vltest::ScopedEnv s("VANTORELISK_STATE", state.path().c_str());
    vltest::ScopedEnv r("VANTORELISK_RUNTIME", runtime.path().c_str());
    ResetScanOptions();
    // As the shell does at start: the port table starts and stops the ports' scan threads.
    ConnectScanEngineToPortTable();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
