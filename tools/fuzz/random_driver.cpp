// The driver of a fuzz target where libFuzzer is not at hand (g++ builds, and CI's smoke run):
// every input of the corpus as it stands, then mutations of them (the reply fuzzer's mutations,
// dictionary words put in, two inputs spliced) for a time or a number of runs.
//
//   <target> [--seconds S] [--runs N] [--seed N] [--dict FILE] corpus-folder-or-file ...
//
// The input being run is kept in a file named at the start, so the one a sanitizer stopped at
// can be replayed: <target> that-file.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "drivers/framework/testkit/fuzz/reply_mutator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr size_t kLargestInput = 1 << 16;

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// libFuzzer's dictionary form: one quoted word a line ("READ", name="BUF_LENGTH"), \xNN \\ \" inside.
std::vector<Bytes> ReadDictionary(const fs::path& path) {
    std::vector<Bytes> words;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        size_t first = line.find('"'), last = line.rfind('"');
        if (line.empty() || line[0] == '#' || first == std::string::npos || last <= first) continue;
        Bytes w;
        for (size_t i = first + 1; i < last; ++i) {
            if (line[i] == '\\' && i + 1 < last) {
                if (line[i + 1] == 'x' && i + 3 < last) {
                    w.push_back(static_cast<uint8_t>(std::stoi(line.substr(i + 2, 2), nullptr, 16)));
                    i += 3;
                    continue;
                }
                ++i;
            }
            w.push_back(static_cast<uint8_t>(line[i]));
        }
        words.push_back(std::move(w));
    }
    return words;
}

// The input in progress, on disk before it runs.
class KeptInput {
public:
    KeptInput() : path_((fs::temp_directory_path() / ("vl-fuzz-input-" + std::to_string(getpid()))).string()) {}
    ~KeptInput() {
        std::error_code ec;
        fs::remove(path_, ec);
    }
    const std::string& Path() const { return path_; }
    void Keep(const Bytes& input) {
        std::ofstream(path_, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    }

private:
    std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
    double seconds = 0;
    long runs = 0;
    uint64_t seed = 1;
    std::vector<Bytes> corpus, words;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--seconds" || a == "--runs" || a == "--seed" || a == "--dict") && i + 1 < argc) {
            const char* v = argv[++i];
            if (a == "--seconds") seconds = std::strtod(v, nullptr);
            if (a == "--runs") runs = std::strtol(v, nullptr, 10);
            if (a == "--seed") seed = std::strtoull(v, nullptr, 10);
            if (a == "--dict") words = ReadDictionary(v);
        } else if (fs::is_directory(a)) {
            for (const auto& e : fs::directory_iterator(a)) {
                if (e.is_regular_file()) corpus.push_back(ReadFile(e.path()));
            }
        } else if (fs::is_regular_file(a)) {
            corpus.push_back(ReadFile(a));
        } else {
            std::fprintf(stderr, "usage: %s [--seconds S] [--runs N] [--seed N] [--dict FILE] corpus...\n", argv[0]);
            return 2;
        }
    }
    if (corpus.empty()) corpus.push_back({});
    KeptInput kept;
    std::printf("seed %llu; the input in progress is kept in %s\n", static_cast<unsigned long long>(seed),
                kept.Path().c_str());
    std::fflush(stdout);

    long done = 0;
    for (const Bytes& input : corpus) {
        kept.Keep(input);
        LLVMFuzzerTestOneInput(input.data(), input.size());
        ++done;
    }
    vl::testkit::fuzz::Random random(seed);
    using vl::testkit::fuzz::Below;
    using vl::testkit::fuzz::Chance;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (long n = 0; (runs > 0 && n < runs) || (seconds > 0 && std::chrono::steady_clock::now() < end); ++n) {
        Bytes input = corpus[Below(random, corpus.size())];
        if (!words.empty() && Chance(random, 30)) {
            const Bytes& w = words[Below(random, words.size())];
            input.insert(input.begin() + static_cast<long>(Below(random, input.size() + 1)), w.begin(), w.end());
        } else if (corpus.size() > 1 && Chance(random, 10)) {
            const Bytes& other = corpus[Below(random, corpus.size())];
            input.resize(Below(random, input.size() + 1));
            input.insert(input.end(), other.begin() + static_cast<long>(Below(random, other.size() + 1)), other.end());
        } else {
            input = vl::testkit::fuzz::Mutate(input, random);
        }
        if (input.size() > kLargestInput) input.resize(kLargestInput);
        kept.Keep(input);
        LLVMFuzzerTestOneInput(input.data(), input.size());
        ++done;
        // Without coverage to steer by, some mutants join the corpus so mutations can pile up.
        if (corpus.size() < 2000 && Chance(random, 5)) corpus.push_back(std::move(input));
    }
    std::printf("%ld inputs, no fault\n", done);
    return 0;
}
