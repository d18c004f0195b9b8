// The program run without a window: what the status line would show reaches standard error, each
// new message once, with its date and time.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "scanner/e2e/e2e_support.h"

namespace {

// "2026-12-17 18:50:01": a log line's date and time, digit for digit.
bool IsDateTime(const std::string& text) {
    static const char kShape[] = "dddd-dd-dd dd:dd:dd";
    if (text.size() != sizeof kShape - 1) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return false;
    }
    return true;
}

// Each last message the log shows that starts with start, whole (a message may run over lines).
std::vector<std::string> MessagesStartingWith(const std::string& log, const std::string& start) {
    std::vector<std::string> out;
    const std::string lead = "Vantorelisk: last message: " + start;
    for (size_t at = log.find(lead); at != std::string::npos; at = log.find(lead, at + lead.size())) {
        const size_t from = at + lead.size() - start.size();
        const size_t next = log.find(" Vantorelisk: ", from);
        out.push_back(log.substr(from, next == std::string::npos ? std::string::npos : next - from));
    }
    return out;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// A serial port whose device file does not exist: the port's open reports it. With reads the
// port then times out every 3 seconds.
void WriteMissingLinePort(const e2e::ProgramInstance& program, const std::string& reads) {
    program.SetSetting("Software\\Halvoren\\Tarvisk\\SerialPorts", "COM7", "/nonexistent/vl-headless-tty");
    program.WriteScanFile(0,
                          "TITLE, Missing line\n"
                          "DEVICE, COM7, 9600, 0, 8, 1\n"
                          "PROTOCOL, DLL-HANPRO-100\n"
                          "BUF_LENGTH, 20\n" +
                              reads);
}

// The status line shows the message standing at each tick of the main timer, and so does standard
// error. A port that reads nothing leaves its open's message standing: it shows once, with its
// date and time, however many ticks pass. (With reads, a time-out 3 seconds later can replace it
// before a loaded machine's first tick.)
TEST(E2eHeadless, TheLastMessageGoesToStandardErrorOncePerMessage) {
    e2e::ProgramInstance program{"headless", {"pdrv086"}};
    WriteMissingLinePort(program, "");
    ASSERT_TRUE(program.Start());
    const std::string expected = "last message: undefined DEVICE type.";
    EXPECT_TRUE(e2e::WaitUntil([&] { return program.Log().find(expected) != std::string::npos; })) << program.Log();
    const std::string log = program.Log();
    // "2026-12-17 18:50:01 Vantorelisk: last message: undefined ..." : the line carries its time.
    const size_t line = log.find(" Vantorelisk: " + expected);
    ASSERT_NE(line, std::string::npos) << log;
    EXPECT_TRUE(line >= 19 && IsDateTime(log.substr(line - 19, 19))) << log;
    // Echoed at every tick of the main timer instead of once per message, 2 seconds would give
    // some 8 more lines.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(Count(program.Log(), "last message:"), 1u) << program.Log();
    EXPECT_EQ(program.Stop(), 0) << program.Log();
    EXPECT_EQ(e2e::CleanEndProblems(program.Log()), "");
}

// Each time-out, every 3 seconds, is a message of its own even with the same text: it shows each
// time, and only then.
TEST(E2eHeadless, EachRepeatedMessageShowsOnce) {
    e2e::ProgramInstance program{"repeat", {"pdrv086"}};
    WriteMissingLinePort(program, "READ, 5, 3, 0, 0, 1\n");
    ASSERT_TRUE(program.Start());
    // Waited for rather than timed, since a loaded machine may delay the port's thread.
    const std::string timeOut = "last message: Read Communication Time Over";
    EXPECT_TRUE(e2e::WaitUntil([&] { return program.Log().find(timeOut) != std::string::npos; })) << program.Log();
    const size_t before = Count(program.Log(), "last message:");
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(4));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    const size_t added = Count(program.Log(), "last message:") - before;
    EXPECT_LE(added, static_cast<size_t>(seconds / 3 + 2)) << program.Log();
    EXPECT_TRUE(e2e::WaitUntil([&] { return Count(program.Log(), timeOut) >= 2; })) << program.Log();
    EXPECT_EQ(program.Stop(), 0) << program.Log();
    EXPECT_EQ(e2e::CleanEndProblems(program.Log()), "");
}

// A scan file the port cannot work from: the daily log names the port, the file and what is
// wrong, and so must the status line. The port's start then reports the device and protocol it
// cannot use; those later messages carry the file's message instead of hiding it.
TEST(E2eHeadless, TheScanFilesProblemReachesTheLastMessage) {
    e2e::ProgramInstance program{"badscan", {}};
    program.WriteScanFile(0, "TITLE, No device line\nPROTOCOL, NONE\n");
    ASSERT_TRUE(program.Start());
    EXPECT_TRUE(e2e::WaitUntil([&] { return program.Log().find("last message: undefined PROTOCOL type.") != std::string::npos; }))
        << program.Log();
    const std::string log = program.Log();
    const std::vector<std::string> shown = MessagesStartingWith(log, "undefined ");
    ASSERT_FALSE(shown.empty()) << log;
    for (const std::string& message : shown) {
        EXPECT_NE(message.find("Port 000: scan file "), std::string::npos) << message;
        EXPECT_NE(message.find("SCAN.000 has no DEVICE line"), std::string::npos) << message;
    }
    EXPECT_EQ(program.Stop(), 0) << program.Log();
    EXPECT_EQ(e2e::CleanEndProblems(program.Log()), "");
}

}  // namespace
