// System status memory as other programs see it, and the code-view recorder.
#include <gtest/gtest.h>

#include <vector>

#include "drivers/framework/abi/plugin_interface.h"
#include "platform/shared_memory.h"
#include "scanner/host/code_capture.h"
#include "scanner/host/port_table.h"
#include "scanner/host/system_status_memory.h"
#include "scanner/host/tests/code_view_recorder.h"

namespace {

// Reads through the caller's own mapping of the block, so the checks see what another program
// would see. The index is not checked; callers here stay within words 0 to 49.
uint16_t WordOf(const plat::SharedMemory& block, int word) {
    return static_cast<const SystemStatusMemory*>(block.data())->statusWords[word];
}

TEST(SystemStatusMemory, FreshBlockCarriesTheStartBitsAndSetsStayInRange) {
    // Closing first drops a block left open by earlier code, so the open below starts a fresh one
    // with words 0 and 1 at 2 and 3.
    CloseSystemStatusMemory();
    OpenSystemStatusMemory();
    plat::SharedMemory outside;
    ASSERT_TRUE(outside.Open("HalvorenSystemStatusMemory", false));
    ASSERT_EQ(outside.size(), 304u);
    EXPECT_EQ(WordOf(outside, 0), 2);
    EXPECT_EQ(WordOf(outside, 1), 3);

    // Bit n lives in word n / 16 at position n % 16: 49 and 51 are bits 1 and 3 of word 3,
    // together 0x0002 | 0x0008 = 0x000A. Likewise 799 is bit 15 of word 49, the last bit there is.
    SetSystemStatusBit(49, 1);
    SetSystemStatusBit(51, 1);
    EXPECT_EQ(WordOf(outside, 3), 0x000A);
    SetSystemStatusBit(799, 1);
    EXPECT_EQ(WordOf(outside, 49), 0x8000);
    SetSystemStatusBit(800, 1);  // beyond the 50 words: nothing
    EXPECT_EQ(static_cast<const uint8_t*>(outside.data())[102], 0);
    SetSystemStatusBit(32, 1);
    SetSystemStatusBit(32, 0);
    EXPECT_EQ(WordOf(outside, 2), 0);
    CloseSystemStatusMemory();
}

TEST(SystemStatusMemory, ABlockMadeByAnotherProgramKeepsItsBits) {
    CloseSystemStatusMemory();
    plat::SharedMemory other;
    ASSERT_TRUE(other.Create("HalvorenSystemStatusMemory", 304));
    // The mark is in place before the status module opens the block. Word 1 still being 0
    // afterwards shows that the start bits are not written into a block that already existed.
    static_cast<SystemStatusMemory*>(other.data())->statusWords[0] = 0x0100;
    OpenSystemStatusMemory();
    EXPECT_EQ(WordOf(other, 0), 0x0100);
    EXPECT_EQ(WordOf(other, 1), 0);
    CloseSystemStatusMemory();
}

TEST(CodeView, RecordsOnlyTheShownPortUntilPaused) {
    codeview::Open(4);
    DisplaySendText(4, "AB");
    DisplaySendCodeNextLine(4);
    DisplayRecvCode(3, 0x11);  // another port
    DisplayRecvCode(4, 0x06);
    DisplayRecvCodeNextLine(4);
    codeview::SetPaused(true);
    DisplaySendCode(4, 0x99);
    auto entries = codeview::Take();
    // A, B and the sent line end, then 0x06 and the received line end. The byte of port 3 and the
    // 0x99 sent while paused would each have added one more.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].kind, codeview::kSent);
    EXPECT_EQ(entries[0].byte, 'A');
    EXPECT_EQ(entries[2].kind, codeview::kSentLineEnd);
    EXPECT_EQ(entries[3].kind, codeview::kReceived);
    EXPECT_EQ(entries[3].byte, 0x06);
    EXPECT_EQ(entries[4].kind, codeview::kReceivedLineEnd);

    // The ring keeps the newest 20,000 entries.
    codeview::SetPaused(false);
    // Five more than the ring holds: i = 0 to 4 are pushed out, so the oldest entry left is i = 5.
    for (int i = 0; i < 20005; ++i) DisplaySendCode(4, static_cast<uint8_t>(i));
    entries = codeview::Take();
    ASSERT_EQ(entries.size(), codeview::kRingEntries);
    EXPECT_EQ(entries.front().byte, static_cast<uint8_t>(5));
    codeview::Close();
    DisplaySendCode(4, 1);
    EXPECT_TRUE(codeview::Take().empty());
}

// A driver asks for a port restart through CodeStartEnd: the port-reset command (849, 5000 +
// port number) reaches the main window; values outside 5000..5255 and every other use of the
// call do nothing, as the call always did.
std::vector<std::pair<int, int32_t>> g_posted;

TEST(CodeView, ADriversPortRestartRequestReachesTheMainWindow) {
    PortRestartWindowHandlers handlers;
    handlers.postMainWindowCommandValue = [](void*, int command, int32_t value) {
        g_posted.emplace_back(command, value);
    };
    SetPortRestartWindowHandlers(handlers);
    const int32_t tag = static_cast<int32_t>(VL_CODE_POST_COMMAND);
    CodeStartEnd(tag, VL_COMMAND_PORT_RESET, 5003);
    // One past each end of the range, then a wrong command and a wrong tag. Both ends of the final
    // list are valid requests, so a rejected call does not block later ones.
    CodeStartEnd(tag, VL_COMMAND_PORT_RESET, 5256);
    CodeStartEnd(tag, VL_COMMAND_PORT_RESET, 4999);
    CodeStartEnd(tag, 850, 5003);
    CodeStartEnd(0, VL_COMMAND_PORT_RESET, 5003);
    CodeStartEnd(tag, VL_COMMAND_PORT_RESET, 5255);
    SetPortRestartWindowHandlers(PortRestartWindowHandlers{});
    EXPECT_EQ(g_posted, (std::vector<std::pair<int, int32_t>>{{849, 5003}, {849, 5255}}));
}

}  // namespace
