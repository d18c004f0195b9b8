// The program run without a window: what the status line would show reaches standard error, each
// new message once, with its date and time.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "scanner/e2e/e2e_support.h"

namespace {

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

TEST(E2eHeadless, TheLastMessageGoesToStandardErrorOncePerMessage) {
    e2e::ProgramInstance program{"headless", {"pdrv086"}};
    // A serial port whose device file does not exist: the port's open reports it.
    program.SetSetting("Software\\Halvoren\\Tarvisk\\SerialPorts", "COM7", "/nonexistent/vl-headless-tty");
    program.WriteScanFile(0,
                          "TITLE, Missing line\n"
                          "DEVICE, COM7, 9600, 0, 8, 1\n"
                          "PROTOCOL, DLL-HANPRO-100\n"
                          "BUF_LENGTH, 20\n"
                          "READ, 5, 3, 0, 0, 1\n");
    ASSERT_TRUE(program.Start());
    const std::string expected = "last message: undefined DEVICE type.";
    EXPECT_TRUE(e2e::WaitUntil([&] { return program.Log().find(expected) != std::string::npos; })) << program.Log();
    const std::string log = program.Log();
    // "2026-12-17 18:50:01 Vantorelisk: last message: undefined ..." : the line carries its time.
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d Vantorelisk: last message: undefined DEVICE type\.)")))
        << log;
    // The port then times out every 3 seconds. The first time-out is a new message and shows once;
    // waited for rather than timed, since a loaded machine may delay the port's thread.
    const std::string timeOut = "last message: Read Communication Time Over";
    EXPECT_TRUE(e2e::WaitUntil([&] { return program.Log().find(timeOut) != std::string::npos; })) << program.Log();
    // Each later time-out, every 3 seconds, is a message of its own. Echoed at every tick of the
    // main timer instead of once per message, 4 seconds would give some 16 lines.
    const size_t before = Count(program.Log(), "last message:");
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(4));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    const size_t added = Count(program.Log(), "last message:") - before;
    EXPECT_LE(added, static_cast<size_t>(seconds / 3 + 2)) << program.Log();
    EXPECT_EQ(Count(program.Log(), expected), 1u);
    EXPECT_EQ(program.Stop(), 0) << program.Log();
    EXPECT_EQ(e2e::CleanEndProblems(program.Log()), "");
}

}  // namespace
