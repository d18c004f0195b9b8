// With a display the program shows its main window with the status line along the bottom. The
// display is an Xvfb of the test's own (its number chosen by the server), so tests never share
// one; without Xvfb the test is skipped.
#include <gtest/gtest.h>

#include <cairo.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/testsupport/scoped_env.h"
#include "platform/testsupport/xvfb_server.h"
#include "scanner/app/command_ids.h"
#include "scanner/app/instance_channel.h"
#include "scanner/app/tests/app_test_support.h"

extern char** environ;

namespace {

int RunShot(const std::string& png, const char* waitMs = "20000") {
    const std::string tool = std::string(std::getenv("VL_TEST_BIN_DIR") ? std::getenv("VL_TEST_BIN_DIR") : ".") +
                             "/vl-window-shot";
    char* argv[] = {const_cast<char*>(tool.c_str()), const_cast<char*>(app::kProgramTitle),
                    const_cast<char*>(png.c_str()), const_cast<char*>(waitMs), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const char* kIdlePort = "TITLE, idle\nDEVICE, NONE\nPROTOCOL, GANTNER\nBUF_LENGTH, 10\nREAD, 1, A, 0, 0, 2\n";

class Screenshot : public testing::Test {
protected:
    void SetUp() override {
        const std::string xvfb = vltest::FindInPath("Xvfb");
        if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(server_.Start(xvfb));
        display_ = std::make_unique<vltest::ScopedEnv>("DISPLAY", server_.display().c_str());
        program.WriteScanFile(0, kIdlePort);
    }
    void ExpectForcedExitIsClean() {
        EXPECT_EQ(apptest::Send(app::kCmdForcedExit, static_cast<int32_t>(app::CommandGuardValue())),
                  app::kCommandDone);
        EXPECT_EQ(program.WaitExit(), 0);
        const std::string log = program.Log();
        EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
        EXPECT_EQ(log.find("still running after the stop"), std::string::npos) << log;
    }

    vltest::XvfbServer server_;
    std::unique_ptr<vltest::ScopedEnv> display_;
    apptest::ProgramUnderTest program;
    vltest::TempDir out;
};

TEST_F(Screenshot, TheMainWindowShowsItsStatusLine) {
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(program.WaitUntilListening());

    const std::string png = out.path() + "/main-window.png";
    ASSERT_EQ(RunShot(png), 0) << program.Log();
    cairo_surface_t* shot = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(shot), CAIRO_STATUS_SUCCESS);
    const int w = cairo_image_surface_get_width(shot);
    const int h = cairo_image_surface_get_height(shot);
    auto pixel = [&](int x, int y) {
        const unsigned char* row = cairo_image_surface_get_data(shot) + y * cairo_image_surface_get_stride(shot);
        return *reinterpret_cast<const uint32_t*>(row + x * 4) & 0xFFFFFFu;  // 0xRRGGBB
    };
    EXPECT_GE(w, 400);
    EXPECT_GE(h, 200);
    // The raised silver bar along the bottom 20 pixels: white top and left edges, gray right and
    // bottom edges, silver inside.
    EXPECT_EQ(pixel(0, h - 20), 0xFFFFFFu);
    EXPECT_EQ(pixel(w / 2, h - 20), 0xFFFFFFu);
    EXPECT_EQ(pixel(w - 1, h - 10), 0x808080u);
    EXPECT_EQ(pixel(w / 2, h - 1), 0x808080u);
    EXPECT_EQ(pixel(3, h - 10), 0xC0C0C0u);
    EXPECT_EQ(pixel(w - 3, h - 10), 0xC0C0C0u);
    cairo_surface_destroy(shot);
    ExpectForcedExitIsClean();
}

TEST_F(Screenshot, StartedMinimizedTheWindowStaysHiddenUntilASecondStartBringsItBack) {
    ASSERT_TRUE(program.Start({"MINIMIZED=TRUE"}));
    ASSERT_TRUE(program.WaitUntilListening());
    const std::string png = out.path() + "/hidden.png";
    EXPECT_EQ(RunShot(png, "1500"), 1) << "no visible main window";
    EXPECT_EQ(program.RunSecondStart({}), 0);
    EXPECT_EQ(RunShot(png, "20000"), 0) << "shown by the second start";
    ExpectForcedExitIsClean();
}

}  // namespace
