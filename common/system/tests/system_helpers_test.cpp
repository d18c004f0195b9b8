/*
 * Checks the error texts, the memory message boxes, the re-entrant lock and the language queries.
 * The tests change state of the whole process (errno, the message box handler, LC_ALL).
 */
#include "common/system/language.h"
#include "common/system/system_helpers.h"
#include "platform/message_box.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(SystemHelpers, ErrorTexts) {
    SystemErrorText err;
    errno = ENOENT;
    EXPECT_STREQ(err.GetLastErrorText(), std::strerror(ENOENT));
    EXPECT_STREQ(err.Format(EACCES), std::strerror(EACCES));
    char buf[8];
    errno = ENOENT;
    err.CopyLastError(buf, sizeof buf);
    // The 8-byte buffer takes 7 characters of the text and the terminator.
    EXPECT_EQ(std::string(buf), std::string(std::strerror(ENOENT)).substr(0, 7));
}

TEST(SystemHelpers, MemoryErrorBoxes) {
    plat::MessageBoxRequest seen;
    plat::SetMessageBoxHandler([&](const plat::MessageBoxRequest& r) {
        seen = r;
        return plat::kIdOk;
    });
    ShowLocalMemoryError(nullptr, u"At portBuf new");
    EXPECT_EQ(seen.text, "Local memory Insufficient.");
    EXPECT_EQ(seen.caption, "At portBuf new");
    EXPECT_EQ(seen.style, plat::kMbOk);
    ShowGlobalMemoryError(nullptr, u"x");
    EXPECT_EQ(seen.text, "Global memory Insufficient.");
    // The handler holds a reference to seen, so it must be taken out before seen goes out of
    // scope.
    plat::SetMessageBoxHandler(nullptr);
    BeepTimes(3);  // no terminal under test: nothing to hear, nothing to fail
}

TEST(SystemHelpers, CriticalSectionNestsInOneThread) {
    CriticalSection cs;
    int counter = 0;
    cs.Lock();
    cs.Lock();
    // The thread waits in Lock until both unlocks below are done. The 10 is therefore written
    // first and the increment makes 11.
    std::thread other([&] {
        cs.Lock();
        ++counter;
        cs.Unlock();
    });
    counter = 10;
    cs.Unlock();
    cs.Unlock();
    // Joining first makes the thread's write visible to the check.
    other.join();
    EXPECT_EQ(counter, 11);
}

TEST(SystemHelpers, LanguageAnswerIsKeptFromTheFirstCall) {
    setenv("LC_ALL", "ko_KR.UTF-8", 1);
    // Expects 1, so nothing in the process may have asked for the language before this point.
    const int first = LangIsKorean();
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(LangIsKorean(), first);  // later changes are not seen
    EXPECT_EQ(first, 1);
    EXPECT_EQ(LangIsJapanese(), 0);
    EXPECT_EQ(LangIsChinese(), 0);
    unsetenv("LC_ALL");
}

}  // namespace
