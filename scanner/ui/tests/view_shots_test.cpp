// The views and dialogs in their real windows: the program, on an X display of the test's own,
// opens each through its menu commands (vl-view-shots) and every picture comes out. Without Xvfb
// the test is skipped.
#include <gtest/gtest.h>

#include <cairo.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/testsupport/scoped_env.h"
#include "platform/testsupport/xvfb_server.h"
#include "scanner/ui/tests/ui_test_support.h"

extern char** environ;

namespace {

int RunProgram(const std::string& program, const std::string& outDir) {
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(outDir.c_str()), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Pixels of one colour (0xRRGGBB) in a picture; -1 when it cannot be read.
long CountColour(const std::string& png, uint32_t rgb, int* width = nullptr) {
    cairo_surface_t* shot = cairo_image_surface_create_from_png(png.c_str());
    if (cairo_surface_status(shot) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(shot);
        return -1;
    }
    const int w = cairo_image_surface_get_width(shot);
    const int h = cairo_image_surface_get_height(shot);
    if (width != nullptr) *width = w;
    long count = 0;
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = cairo_image_surface_get_data(shot) + y * cairo_image_surface_get_stride(shot);
        for (int x = 0; x < w; ++x) {
            if ((*reinterpret_cast<const uint32_t*>(row + x * 4) & 0xFFFFFFu) == rgb) ++count;
        }
    }
    cairo_surface_destroy(shot);
    return count;
}

TEST(ViewShots, EveryViewAndDialogOpensInItsWindowAndIsDrawn) {
    const std::string xvfb = vltest::FindInPath("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
    vltest::XvfbServer server;
    ASSERT_TRUE(server.Start(xvfb));
    vltest::ScopedEnv display("DISPLAY", server.display().c_str());
    vltest::ScopedEnv delay("VL_SHOT_DELAY", "700");
    vltest::ScopedEnv lang("LC_ALL", "C.UTF-8");
    uitest::TestProject project;
    project.WriteScanFile(0, "TITLE, idle\nDEVICE, NONE\nPROTOCOL, GANTNER\nBUF_LENGTH, 10\nREAD, 1, A, 0, 0, 2\n");
    vltest::TempDir out;

    const char* bin = std::getenv("VL_TEST_BIN_DIR");
    ASSERT_EQ(RunProgram(std::string(bin ? bin : ".") + "/vl-view-shots", out.path()), 0);

    const uint32_t navy = 0x000080;
    for (const char* name : {"port-status", "memory-word", "memory-float", "memory-system", "code-hex",
                             "code-ascii", "server", "config", "word-write", "bit-write", "virtual-write"}) {
        int width = 0;
        const long navyPixels = CountColour(out.path() + "/" + name + ".png", navy, &width);
        ASSERT_GE(navyPixels, 0) << name;
        EXPECT_GE(width, 200) << name;
        const std::string view(name);
        if (view.rfind("memory", 0) == 0 || view.rfind("code", 0) == 0 || view == "port-status") {
            EXPECT_GT(navyPixels, 10000) << name << ": its navy list or panes";
        }
    }
    // The server window: instance 0 on its yellow band.
    EXPECT_GT(CountColour(out.path() + "/server.png", 0xFFFF00), 1000);
}

}  // namespace
