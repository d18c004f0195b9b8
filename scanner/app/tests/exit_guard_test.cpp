// The exit guard of the main window, in this process and without a window: while the monitoring
// program holds its lock, the operator's close (File > Exit, the window's close button) is
// refused with the box the shell shows; command 845 with the guard value closes anyway, and so
// does a stop asked for by a signal, which says once that the lock was held.
#include <gtest/gtest.h>

#include <glib.h>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "platform/named_sync.h"
#include "scanner/app/command_ids.h"
#include "scanner/app/main_frame.h"

namespace {

class ExitGuard : public testing::Test {
protected:
    void SetUp() override {
        plat::SetMessageBoxHandler([this](const plat::MessageBoxRequest& box) {
            boxes.push_back(box.caption);
            return box.defaultAnswer;
        });
        ASSERT_TRUE(monitor.TryAcquire(app::kMonitorMutexName));
    }
    void TearDown() override { plat::SetMessageBoxHandler(nullptr); }

    // Runs what was posted to the main loop (a command posted to the main window).
    static void RunPosted() {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    std::vector<std::string> boxes;
    plat::NamedMutex monitor;  // as the monitoring program holds it
    int quit = -1;
};

TEST_F(ExitGuard, TheOperatorsCloseIsRefusedAndTheForcedExitCloses) {
    app::MainFrame frame(app::StartFlags{}, false, [this](int code) { quit = code; });
    EXPECT_EQ(frame.OnCommand(app::kCmdExit), app::kCommandDone);  // File > Exit
    frame.Close();                                                 // the window's close button
    EXPECT_EQ(boxes, (std::vector<std::string>{"Cannot Exit", "Cannot Exit"}));
    EXPECT_FALSE(frame.destroyed());

    EXPECT_EQ(frame.OnCommand(app::kCmdForcedExit, static_cast<int32_t>(app::CommandGuardValue())), app::kCommandDone);
    RunPosted();
    EXPECT_TRUE(frame.destroyed());
    EXPECT_EQ(quit, 0);
    EXPECT_EQ(boxes.size(), 2u);
}

TEST_F(ExitGuard, AStopBySignalGoesOnWhateverHoldsTheLock) {
    app::MainFrame frame(app::StartFlags{}, false, [this](int code) { quit = code; });
    testing::internal::CaptureStderr();
    frame.CloseBySignal("SIGTERM");
    frame.CloseBySignal("SIGTERM");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(frame.destroyed());
    EXPECT_EQ(quit, 0);
    EXPECT_TRUE(boxes.empty()) << "no refusal for a stop by signal";
    const std::string said = "the monitoring program's lock HalvorenLocalMainMutex is held by process ";
    ASSERT_NE(log.find(said), std::string::npos) << log;
    EXPECT_EQ(log.find(said, log.find(said) + 1), std::string::npos) << "said more than once: " << log;
    EXPECT_NE(log.find("; the stop by SIGTERM goes on"), std::string::npos) << log;
}

}  // namespace
