// vl_driver_fuzz: the reply fuzzer over one plug-in of the build (scripts/fuzz-drivers runs it over
// one or all of them).
//
//   vl_driver_fuzz pdrvNNN [--seed N] [--replies N] [--seconds S] [--round R] [--verbose]
//                          [--seeds FILE] [--source DIR] [--hang-seconds S] [--no-fork]
//
// The run goes on in a child process: a sanitizer's report or a crash ends the child, and the
// parent then names the round it was in and the command that replays it. A child that makes no
// progress for --hang-seconds (default 60) of real time is stopped and reported as hanging.
// Exit status: 0 no finding, 1 a finding, 2 a mistake in the command or the seeds.
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "drivers/framework/testkit/driver_under_test.h"
#include "drivers/framework/testkit/fuzz/reply_fuzzer.h"

namespace fs = std::filesystem;
using namespace vl::testkit::fuzz;

namespace {

struct Command {
    std::string plugin;
    FuzzOptions options;
    std::string seedFile;
    std::string source = VL_SOURCE_DIR;
    int hangSeconds = 60;
    bool fork = true;
    bool repliesGiven = false;
    bool seedFileGiven = false;
};

// What the child tells the parent while it runs.
struct Shared {
    std::atomic<long> round{-1};
    std::atomic<unsigned long> beats{0};
    std::atomic<int> status{-1};  // the status the run ended with by itself (a sanitizer's exit has none)
};

int Usage(const char* why) {
    std::fprintf(stderr,
                 "vl_driver_fuzz: %s\n"
                 "usage: vl_driver_fuzz pdrvNNN [--seed N] [--replies N] [--seconds S] [--round R] [--verbose]\n"
                 "                      [--seeds FILE] [--source DIR] [--hang-seconds S] [--no-fork]\n",
                 why);
    return 2;
}

// The plug-in's tests/fuzz_seeds.txt in the source tree (drivers/<family>/pdrvNNN_name/), if any.
std::string FindSeedFile(const std::string& source, const std::string& plugin) {
    const std::string stem = fs::path(plugin).stem().string() + "_";
    std::error_code ec;
    for (const auto& family : fs::directory_iterator(fs::path(source) / "drivers", ec)) {
        if (!family.is_directory(ec)) continue;
        for (const auto& folder : fs::directory_iterator(family.path(), ec)) {
            if (folder.path().filename().string().rfind(stem, 0) != 0) continue;
            fs::path file = folder.path() / "tests" / "fuzz_seeds.txt";
            if (fs::is_regular_file(file, ec)) return file.string();
        }
    }
    return "";
}

// The test doubles the build lists for the plug-in (VL_FUZZ_ENVIRONMENT_FILE: "<plug-in>
// <variable>=<value>" lines), set unless the caller set the variable already.
void SetPluginEnvironment(const std::string& plugin) {
    std::ifstream in(VL_FUZZ_ENVIRONMENT_FILE);
    const std::string stem = fs::path(plugin).stem().string();
    std::string line;
    while (std::getline(in, line)) {
        const size_t blank = line.find(' ');
        const size_t equals = line.find('=', blank == std::string::npos ? 0 : blank);
        if (blank == std::string::npos || equals == std::string::npos || line.compare(0, blank, stem) != 0 ||
            blank != stem.size()) {
            continue;
        }
        const std::string name = line.substr(blank + 1, equals - blank - 1);
        setenv(name.c_str(), line.substr(equals + 1).c_str(), 0);
    }
}

std::string Reproducer(const Command& c, long round) {
    std::string s = "scripts/fuzz-drivers " + c.plugin + " --seed " + std::to_string(c.options.seed);
    if (c.seedFileGiven) s += " --seeds " + c.seedFile;
    return s + " --round " + std::to_string(round) + " --verbose";
}

void PrintSummary(const Command& c, const FuzzStats& stats, double seconds, bool seeded) {
    std::string results;
    for (const auto& [code, n] : stats.results) results += " " + std::to_string(code) + ":" + std::to_string(n);
    std::printf("%s: %ld replies, %ld calls in %ld rounds (%s), results%s; no finding [%.1f s]\n", c.plugin.c_str(),
                stats.replies, stats.calls, stats.rounds, seeded ? "seeded" : "no seed file", results.c_str(),
                seconds);
    std::printf("%s: %ld of %ld rounds reached a good result%s\n", c.plugin.c_str(), stats.goodRounds, stats.rounds,
                stats.goodRounds == 0 ? " (NEVER: the good path of its replies is not fuzzed)" : "");
    if (stats.storesOutsideMethod) {
        std::printf("%s: %ld stores inside memory but outside the read method's cells, first %s\n", c.plugin.c_str(),
                    stats.storesOutsideMethod, stats.firstStoreOutsideMethod.c_str());
    }
    if (stats.storesOutsideMemoryByWrites) {
        std::printf("%s: %ld stores by writes outside memory (cells the caller named), first %s\n", c.plugin.c_str(),
                    stats.storesOutsideMemoryByWrites, stats.firstStoreOutsideMemoryByWrites.c_str());
    }
}

// The run itself: 0 clean, 1 a finding (printed), 2 bad seeds.
int Run(const Command& c, Shared* shared) {
    Seeds seeds;
    std::string error;
    if (!c.seedFile.empty() && !ReadSeedFile(c.seedFile, seeds, error)) {
        std::fprintf(stderr, "vl_driver_fuzz: %s\n", error.c_str());
        return 2;
    }
    FuzzProgress progress;
    if (shared) {
        progress.roundStarts = [shared](long round) { shared->round.store(round); };
        progress.alive = [shared] { shared->beats.fetch_add(1); };
    }
    FuzzStats stats;
    const auto start = std::chrono::steady_clock::now();
    std::optional<Finding> finding = FuzzPlugin(c.plugin, seeds, c.options, stats, progress);
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    if (!finding) {
        PrintSummary(c, stats, spent.count(), !c.seedFile.empty());
        return 0;
    }
    std::printf("%s: FINDING in round %ld: %s\n", c.plugin.c_str(), finding->round, finding->what.c_str());
    std::printf("the round:\n");
    for (const std::string& line : finding->trace) std::printf("  %s\n", line.c_str());
    std::printf("reproduce: %s\n", Reproducer(c, finding->round).c_str());
    std::fflush(stdout);
    return 1;
}

int Supervise(const Command& c) {
    void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return Run(c, nullptr);
    auto* shared = new (memory) Shared;
    std::fflush(stdout);
    pid_t child = fork();
    if (child < 0) return Run(c, nullptr);
    if (child == 0) {
        int status = Run(c, shared);
        shared->status.store(status);
        std::exit(status);  // exit, not _exit: LeakSanitizer checks at exit
    }

    int status = 0;
    unsigned long lastBeats = 0;
    auto lastChange = std::chrono::steady_clock::now();
    for (;;) {
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        unsigned long beats = shared->beats.load();
        auto now = std::chrono::steady_clock::now();
        if (beats != lastBeats) {
            lastBeats = beats;
            lastChange = now;
        } else if (now - lastChange > std::chrono::seconds(c.hangSeconds)) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            std::printf("%s: FINDING in round %ld: no progress for %d s (a driver looping without end)\n",
                        c.plugin.c_str(), shared->round.load(), c.hangSeconds);
            std::printf("reproduce: %s\n", Reproducer(c, shared->round.load()).c_str());
            return 1;
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == shared->status.load()) return WEXITSTATUS(status);
    const long round = shared->round.load();
    if (WIFSIGNALED(status)) {
        std::printf("%s: FINDING in round %ld: the run died of signal %d\n", c.plugin.c_str(), round, WTERMSIG(status));
    } else {
        std::printf("%s: FINDING in round %ld: the run ended with status %d (the sanitizer's report is above)\n",
                    c.plugin.c_str(), round, WEXITSTATUS(status));
    }
    std::printf("reproduce: %s\n", Reproducer(c, round).c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Command c;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--verbose") {
            c.options.verbose = true;
        } else if (a == "--no-fork") {
            c.fork = false;
        } else if (a == "--seed" || a == "--replies" || a == "--seconds" || a == "--round" || a == "--seeds" ||
                   a == "--source" || a == "--hang-seconds") {
            const char* v = value();
            if (!v) return Usage((a + " needs a value").c_str());
            char* end = nullptr;
            if (a == "--seeds") {
                c.seedFile = v;
                c.seedFileGiven = true;
            } else if (a == "--source") {
                c.source = v;
            } else if (a == "--seconds") {
                c.options.seconds = std::strtod(v, &end);
            } else {
                long long n = std::strtoll(v, &end, 0);
                if (a == "--seed") c.options.seed = static_cast<uint64_t>(n);
                if (a == "--replies") {
                    c.options.replies = static_cast<long>(n);
                    c.repliesGiven = true;
                }
                if (a == "--round") c.options.onlyRound = static_cast<long>(n);
                if (a == "--hang-seconds") c.hangSeconds = static_cast<int>(n);
            }
            if (end && *end) return Usage((a + " takes a number").c_str());
        } else if (!a.empty() && a[0] != '-' && c.plugin.empty()) {
            c.plugin = a;
        } else {
            return Usage(("unknown argument " + a).c_str());
        }
    }
    if (c.plugin.empty()) return Usage("no plug-in named");
    // A plug-in that is not there is a mistake in the command or the build, not a finding.
    std::string file = c.plugin.find('/') != std::string::npos ? c.plugin
                                                               : vl::testkit::BinDir() + "/protocol/" + c.plugin;
    if (file.size() < 3 || file.compare(file.size() - 3, 3, ".so") != 0) file += ".so";
    if (!fs::is_regular_file(file)) {
        std::fprintf(stderr, "vl_driver_fuzz: %s is not built\n", file.c_str());
        return 2;
    }
    // A time limit alone replaces the default count.
    if (c.options.seconds > 0 && !c.repliesGiven) c.options.replies = 0;
    if (c.seedFile.empty()) c.seedFile = FindSeedFile(c.source, c.plugin);
    SetPluginEnvironment(c.plugin);
    // Side files a plug-in writes (report archives), settings (the seeds' and the plug-in's own)
    // and named objects go to folders of the run's own, not to wherever the command was started or
    // the user's state, unless the caller names them.
    std::string scratch;
    const char* const kFolders[][2] = {
        {"VANTORELISK_BASE", "base"}, {"VANTORELISK_STATE", "state"}, {"VANTORELISK_RUNTIME", "run"}};
    for (const auto& [variable, folder] : kFolders) {
        if (std::getenv(variable)) continue;
        if (scratch.empty()) {
            std::string pattern = (fs::temp_directory_path() / "vl-fuzz-XXXXXX").string();
            if (!mkdtemp(pattern.data())) break;
            scratch = pattern;
        }
        const fs::path path = fs::path(scratch) / folder;
        std::error_code ec;
        fs::create_directories(path, ec);
        setenv(variable, path.c_str(), 1);
    }
    // A folder typed without its leading '\' (a spoilt option text: "293") is opened from the
    // current folder: run from the scratch base, so such files land there and not in the folder
    // the command was started from. The files named on the command line are read from there too.
    if (!scratch.empty()) {
        std::error_code ec;
        if (c.plugin.find('/') != std::string::npos) c.plugin = fs::absolute(c.plugin, ec).string();
        if (!c.seedFile.empty()) c.seedFile = fs::absolute(c.seedFile, ec).string();
        c.source = fs::absolute(c.source, ec).string();
        if (const char* base = std::getenv("VANTORELISK_BASE")) fs::current_path(base, ec);
    }
    const int status = c.fork ? Supervise(c) : Run(c, nullptr);
    if (!scratch.empty()) {
        std::error_code ec;
        fs::remove_all(scratch, ec);
    }
    return status;
}
