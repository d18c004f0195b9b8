#pragma once
// The reply fuzzer: a plug-in bound through the real loader to a kit port, whose device answers
// every request with a good reply mutated, random bytes or silence, stepped as the scan step and
// the write queue step it.
//
// A run is a series of rounds, each reproducible on its own from the run's seed and its number.
// A round binds the plug-in afresh (an option text and time-outs from the seeds or made up), gives
// its port one to four read methods, then makes up to a dozen calls: reads stepped until their
// result is not 2 (readPending cleared after every other result, the fake clock advanced between
// steps), and writes (bit, word, block in the host's 512-byte block) between them. Now and then the
// device speaks unasked. Without seeds the calls are made up and the replies are random or the
// request echoed and spoilt.
//
// Under the sanitizers a read past a buffer, an overflow or undefined behaviour ends the process.
// Besides, a round fails on a result the host does not know, on a store by a read outside the
// port's memory (the methods are given cells well inside it), and on a read still pending after
// half an hour of the fake clock. Counted, not failed: stores by a read inside memory but outside
// its method's cells (many drivers keep status cells of their own), and stores by a write outside
// memory (a write's cell comes from its caller, and the host ignores a store past the memory).
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "drivers/framework/testkit/fuzz/seed_file.h"

namespace vl::testkit::fuzz {

struct FuzzOptions {
    uint64_t seed = 1;
    long replies = 300;     // device answers (silence counts) before the run ends; 0: no limit
    double seconds = 0;     // wall-clock limit; 0: none
    long onlyRound = -1;    // run this round alone (a reproducer)
    bool verbose = false;   // every call, request and reply on stderr as it happens
};

struct FuzzStats {
    long rounds = 0;
    // Rounds with a call that answered 1 or 3: how often the driver's good path was reached. A
    // plug-in whose count stays 0 is fuzzed only on its failure paths (its seeds do not fit).
    long goodRounds = 0;
    long calls = 0;
    long replies = 0;
    std::map<int32_t, long> results;  // result code -> calls
    long storesOutsideMethod = 0;
    std::string firstStoreOutsideMethod;
    long storesOutsideMemoryByWrites = 0;
    std::string firstStoreOutsideMemoryByWrites;
};

struct Finding {
    long round = 0;
    std::string what;
    std::vector<std::string> trace;  // the round's calls, requests and replies
};

// Called before every round with its number (the supervisor keeps it for a reproducer) and now and
// then within one (progress, for the hang watch).
struct FuzzProgress {
    std::function<void(long round)> roundStarts;
    std::function<void()> alive;
};

// True for the results the scan engine knows: 1, 2, 3, -1, 1000, 1001, 2000-2008, 2100, 10000-10003.
bool KnownResult(int32_t result);

std::optional<Finding> FuzzPlugin(const std::string& plugin, const Seeds& seeds, const FuzzOptions& options,
                                  FuzzStats& stats, const FuzzProgress& progress = {});

}  // namespace vl::testkit::fuzz
