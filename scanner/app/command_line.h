#pragma once
// The program's command line, one word: the start flags, and what a second start asks of the
// instance that already runs.
#include <cstdint>
#include <string>

namespace app {

struct StartFlags {
    bool minimizedToTray = false;  // "Minimized=true", the whole line, letter case ignored
    bool hidden = false;           // "Hide=true", the same way (only when not minimized)
};

// The arguments after the program name joined with single blanks, as the panel hands a program
// its command line.
std::string JoinCommandLine(int argc, char** argv);

StartFlags ParseStartFlags(const std::string& commandLine);

// What a second start does with the running instance.
struct SecondStartRequest {
    enum class Action {
        kForward,  // send command (0: none) with value, then bring the running window to the front
        kQuiet,    // end at once, without touching the running instance
    };
    Action action = Action::kForward;
    int command = 0;
    int32_t value = 0;
};

SecondStartRequest ParseSecondStart(const std::string& commandLine, const StartFlags& flags,
                                    uint32_t guardValue);

// The number at the start of text as the panel's atoi reads it: blanks, a sign, digits; reading
// stops at the first other character; no digits give 0. Values beyond 32 bits saturate.
int32_t LeadingDecimal(const char* text);

}  // namespace app
