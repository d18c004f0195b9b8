// Code capture: which calls reach the code view, by which road, and what the ring keeps.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "drivers/framework/abi/plugin_interface.h"
#include "scanner/host/code_capture.h"
#include "scanner/host/port_table.h"
#include "scanner/ui/tests/ui_test_support.h"

namespace {

using ui::CodeEntry;
using ui::TheCodeCapture;

struct RecordingPane : ui::CodePaneSink {
    std::vector<uint32_t> params;
    void OnCodeCommand(uint32_t param) override { params.push_back(param); }
};

std::vector<CodeEntry> DrainRing() {
    std::vector<CodeEntry> out;
    CodeEntry e{};
    while (ui::PopCodeRing(e)) out.push_back(e);
    return out;
}

class CodeCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 2 is stepped on the user-interface thread, port 3 on its own thread.
        project.WriteScanFile(2, "TITLE, ui\nBUF_LENGTH, 4\n");
        project.WriteScanFile(3, "TITLE, threaded\nBUF_LENGTH, 4\n");
        project.WriteScanFile(5, "TITLE, other\nBUF_LENGTH, 4\n");
        project.LoadPorts();
        GetScanPort(2)->ownThread = 0;
        GetScanPort(3)->ownThread = 1;
        ui::RegisterCodePanes(nullptr, nullptr);
        TheCodeCapture().paused = 0;
        ui::DropCodeRing();
    }
    void TearDown() override {
        ui::RegisterCodePanes(nullptr, nullptr);
        TheCodeCapture().paused = 0;
        ui::DropCodeRing();
    }
    void Open(int port) {
        TheCodeCapture().selectedPort = port;
        ui::RegisterCodePanes(&send, &recv);
    }

    uitest::TestProject project;
    RecordingPane send;
    RecordingPane recv;
};

TEST_F(CodeCaptureTest, NothingIsCapturedWhileTheViewIsClosedPausedOrShowingAnotherPort) {
    TheCodeCapture().selectedPort = 3;
    DisplaySendCode(3, 0x41);
    DisplayRecvCodeNextLine(3);
    EXPECT_TRUE(DrainRing().empty());

    Open(3);
    DisplaySendCode(5, 0x41);
    DisplayRecvCode(2, 0x42);
    EXPECT_TRUE(DrainRing().empty());

    TheCodeCapture().paused = 1;
    DisplaySendCode(3, 0x43);
    EXPECT_TRUE(DrainRing().empty());
    TheCodeCapture().paused = 0;
    DisplaySendCode(3, 0x44);
    auto entries = DrainRing();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].value, 0x44);
}

TEST_F(CodeCaptureTest, AThreadedPortGoesThroughTheRingAndAUserInterfacePortStraightToThePane) {
    Open(3);
    DisplaySendText(3, "0123456789");
    DisplaySendCodeNextLine(3);
    DisplayRecvCode(3, 0x06);
    DisplayRecvCodeNextLine(3);
    EXPECT_TRUE(send.params.empty());
    auto entries = DrainRing();
    ASSERT_EQ(entries.size(), 13u);
    EXPECT_EQ(entries[0].kind, ui::kCodeSent);
    EXPECT_EQ(entries[0].value, '0');
    EXPECT_EQ(entries[9].value, '9');
    EXPECT_EQ(entries[10].kind, ui::kCodeSentLineEnd);
    EXPECT_EQ(entries[11].kind, ui::kCodeReceived);
    EXPECT_EQ(entries[12].kind, ui::kCodeReceivedLineEnd);

    Open(2);
    DisplaySendCode(2, 0x02);
    DisplaySendCodeNextLine(2);
    DisplayRecvText(2, "OK");
    EXPECT_EQ(send.params, (std::vector<uint32_t>{0x02, ui::kCodeLineEndParam}));
    EXPECT_EQ(recv.params, (std::vector<uint32_t>{'O', 'K'}));
    EXPECT_TRUE(DrainRing().empty());
}

TEST_F(CodeCaptureTest, AUserInterfacePortCalledFromAnotherThreadNeverTouchesThePane) {
    Open(2);
    std::thread([] { DisplaySendCode(2, 0x55); }).join();
    EXPECT_TRUE(send.params.empty());
    auto entries = DrainRing();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].value, 0x55);
}

TEST_F(CodeCaptureTest, TheRingKeepsTheNewestEntriesWhenTheReaderFallsBehind) {
    Open(3);
    // 25000 bytes without a drain: the writer laps the reader and the oldest are overwritten.
    std::thread([] {
        for (int i = 0; i < 25000; ++i) DisplaySendCode(3, static_cast<uint8_t>(i % 251));
    }).join();
    auto entries = DrainRing();
    // The reader goes on from its own index: it sees what lies after it, the overwritten slots
    // now holding the newest bytes.
    ASSERT_EQ(entries.size(), 25000u % ui::kCodeRingEntries);
    EXPECT_EQ(entries.back().value, 24999 % 251);
    EXPECT_EQ(entries.front().value, 20000 % 251);
}

TEST_F(CodeCaptureTest, EmptyHostFunctionsChangeNothing) {
    Open(3);
    CodeStartEnd(7, 8, 9);
    CodeMode(7, 8);
    EXPECT_TRUE(DrainRing().empty());
    SetCodeViewAscii(1);
    EXPECT_EQ(TheCodeCapture().asciiMode.load(), 1);
    SetCodeViewAscii(0);
    EXPECT_EQ(TheCodeCapture().asciiMode.load(), 0);
}

}  // namespace

namespace {

// A driver hides a secret inside a frame (a card key): those bytes are shown as '*', the rest of
// the frame and the next frame as they are.
TEST_F(CodeCaptureTest, HiddenBytesOfAFrameAreShownAsStars) {
    Open(3);
    CodeMode(3, static_cast<int32_t>(VL_CODE_MODE_HIDE | 2u << 12 | 3u));
    DisplaySendText(3, "K:ABC;");
    DisplaySendCodeNextLine(3);
    DisplaySendText(3, "ABC");
    CodeMode(3, static_cast<int32_t>(VL_CODE_MODE_HIDE | 5u));  // never followed by a frame
    DisplaySendCodeNextLine(3);
    DisplaySendText(3, "XY");
    std::string shown;
    for (const CodeEntry& e : DrainRing()) shown += e.kind == ui::kCodeSent ? static_cast<char>(e.value) : '|';
    EXPECT_EQ(shown, "K:***;|ABC|XY");
}

}  // namespace
