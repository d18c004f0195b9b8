#include <gtest/gtest.h>

#include "scanner/app/command_ids.h"
#include "scanner/app/command_line.h"

namespace app {
namespace {

TEST(CommandLine, StartFlagsMatchTheWholeLineWithoutRegardToCase) {
    struct Case {
        const char* line;
        bool minimized;
        bool hidden;
    } cases[] = {
        {"Minimized=true", true, false},
        {"MINIMIZED=TRUE", true, false},
        {"hide=TRUE", false, true},
        {"Minimized=true Hide=true", false, false},  // both words: neither matches
        {"Hide=true ", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        const StartFlags f = ParseStartFlags(c.line);
        EXPECT_EQ(f.minimizedToTray, c.minimized) << c.line;
        EXPECT_EQ(f.hidden, c.hidden) << c.line;
    }
    char prog[] = "Vantorelisk", a[] = "Minimized=true", b[] = "Hide=true";
    char* argv[] = {prog, a, b};
    EXPECT_EQ(JoinCommandLine(3, argv), "Minimized=true Hide=true");
    EXPECT_EQ(JoinCommandLine(1, argv), "");
}

TEST(CommandLine, SecondStartRequests) {
    using Action = SecondStartRequest::Action;
    constexpr uint32_t kGuard = 0x12345678u;
    struct Case {
        const char* line;
        Action action;
        int command;
        int32_t value;
    } cases[] = {
        {"PortReset=5003", Action::kForward, kCmdPortReset, 5003},
        {"PortReset=3", Action::kForward, kCmdPortReset, 3},           // passed on unchanged
        {"PortReset=  -12x7", Action::kForward, kCmdPortReset, -12},
        {"PortReset=", Action::kForward, kCmdPortReset, 0},
        {"portreset=5003", Action::kForward, 0, 0},                     // case counts: only to the front
        {"ScanServerReset=5001", Action::kForward, kCmdScanServerReset, 5001},
        {"ProtocolListReLoad", Action::kForward, kCmdProtocolListReload, static_cast<int32_t>(kGuard)},
        {"ProtocolListReLoad2", Action::kForward, 0, 0},
        {"Hide=true", Action::kQuiet, 0, 0},
        {"HIDE=TRUE", Action::kQuiet, 0, 0},
        {"Minimized=true", Action::kForward, 0, 0},
        {"", Action::kForward, 0, 0},
    };
    for (const Case& c : cases) {
        const SecondStartRequest r = ParseSecondStart(c.line, ParseStartFlags(c.line), kGuard);
        EXPECT_EQ(r.action, c.action) << c.line;
        EXPECT_EQ(r.command, c.command) << c.line;
        EXPECT_EQ(r.value, c.value) << c.line;
    }
}

TEST(CommandLine, LeadingDecimalSaturatesInsteadOfOverflowing) {
    EXPECT_EQ(LeadingDecimal("99999999999"), INT32_MAX);
    EXPECT_EQ(LeadingDecimal("-99999999999"), INT32_MIN);
    EXPECT_EQ(LeadingDecimal("\t+42"), 42);
    EXPECT_EQ(LeadingDecimal("x1"), 0);
}

}  // namespace
}  // namespace app
