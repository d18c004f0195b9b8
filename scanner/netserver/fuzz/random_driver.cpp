// A plain driver for the fuzz target where libFuzzer is not at hand: random inputs, many of them
// mutated from well-formed frames, for a given number of seconds.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "scanner/netserver/net_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    // A seed given as the second argument makes the generator's sequence repeatable; without one,
    // random_device picks a new seed for each run.
    std::mt19937_64 random(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : std::random_device{}());
    // Some texts break the format on purpose: a BlockSize of 3 with only two bytes of hex, an
    // empty field, no text at all.
    const char* texts[] = {"Port=0,Address=5,Value=12,", "BlockSize=2,Block=0A0B0C", "BroadCastPorts=0003,Version=8.7",
                           "Port=3,,Station=5,", "BlockSize=3,Block=0A0B", "String=abc,Extra1=x,", ""};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    uint64_t runs = 0;
    std::vector<uint8_t> input;
    while (std::chrono::steady_clock::now() < end) {
        // The clock is read once per 1000 inputs, so a run ends up to one batch after its time.
        for (int batch = 0; batch < 1000; ++batch, ++runs) {
            input.clear();
            if (random() % 2 == 0) {
                const std::string text = texts[random() % (sizeof texts / sizeof texts[0])];
                NetFrameBuffer frame;
                BuildNetMessage(frame, static_cast<uint16_t>(random()), static_cast<uint16_t>(random()), text.data(),
                                static_cast<uint16_t>(text.size()));
                input.assign(frame.frame.get(), frame.frame.get() + frame.length);
                // Zero to three bytes are overwritten, so about a quarter of the frames keep their
                // bytes and reach the code behind the parser's first checks.
                const int flips = static_cast<int>(random() % 4);
                for (int f = 0; f < flips && !input.empty(); ++f) input[random() % input.size()] = static_cast<uint8_t>(random());
                // One frame in three is cut to a random length from 0 to its full size, which
                // covers frames that end early.
                if (random() % 3 == 0) input.resize(random() % (input.size() + 1));
            } else {
                input.resize(random() % 300);
                for (uint8_t& b : input) b = static_cast<uint8_t>("\x02\x03,=0123456789ABCDEFPortBlockSize"[random() % 32]);
            }
            LLVMFuzzerTestOneInput(input.data(), input.size());
        }
    }
    // Reached only when no input ended the process, since the target aborts on a failed round
    // trip.
    std::printf("%llu inputs in %d s, no fault\n", static_cast<unsigned long long>(runs), seconds);
    return 0;
}
