/*
 * Checks CCeFileFind against real files in a temporary folder that VANTORELISK_BASE makes the
 * panel's root. FindFile only tells whether something matches. FindNextFile then makes the next
 * match current and tells whether another follows, so the getters are read after it and the last
 * match arrives together with a 0.
 */
#include "common/system/file_find.h"
#include "platform/testsupport/scoped_env.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace fs = std::filesystem;

namespace {

class FileFindTest : public ::testing::Test {
protected:
    // Must stay declared before env, whose initializer takes the folder's path.
    vltest::TempDir base;
    vltest::ScopedEnv env{"VANTORELISK_BASE", base.path().c_str()};
    void Touch(const std::string& rel, size_t bytes = 1) {
        fs::create_directories(fs::path(base / rel).parent_path());
        std::ofstream(base / rel) << std::string(bytes, 'x');
    }
};

TEST_F(FileFindTest, WalksMatchesUsingTheLastOneToo) {
    Touch("NandFlash/prog/protocol/pdrv001.dll", 10);
    Touch("NandFlash/prog/protocol/PDRV002.DLL", 20);
    Touch("NandFlash/prog/protocol/pdrv003.dll", 30);
    Touch("NandFlash/prog/protocol/protocol.lst");
    CCeFileFind finder;
    ASSERT_EQ(finder.FindFile(u"\\NandFlash\\prog\\Protocol\\*.dll"), 1);
    EXPECT_EQ(finder.root(), u"\\NandFlash\\prog\\Protocol");
    std::vector<int> answers;
    std::vector<std::u16string> paths;
    uint32_t total = 0;
    // Starts at 1 so the body runs for the first match. The entry is used even when the answer is
    // 0; leaving the loop before reading it would lose the last file.
    int more = 1;
    while (more) {
        more = finder.FindNextFile();
        answers.push_back(more);
        paths.push_back(finder.GetFilePath());
        total += finder.GetLength();
    }
    EXPECT_EQ(answers, (std::vector<int>{1, 1, 0}));
    // Names come in character-code order, so "PDRV002" stands before "pdrv001". The folder part is
    // spelled as in the pattern, the file name as on disk.
    EXPECT_EQ(paths, (std::vector<std::u16string>{u"\\NandFlash\\prog\\Protocol\\PDRV002.DLL",
                                                  u"\\NandFlash\\prog\\Protocol\\pdrv001.dll",
                                                  u"\\NandFlash\\prog\\Protocol\\pdrv003.dll"}));
    // 10 + 20 + 30 bytes; protocol.lst does not match the pattern and adds nothing.
    EXPECT_EQ(total, 60u);
}

TEST_F(FileFindTest, NullPatternSearchesTheRootFolder) {
    Touch("a.dll");
    Touch("README");
    CCeFileFind finder;
    ASSERT_EQ(finder.FindFile(nullptr), 1);  // "\*.*", which also takes names without a dot
    std::set<std::u16string> seen;
    int more = 1;
    while (more) {
        more = finder.FindNextFile();
        seen.insert(finder.GetFilePath());
    }
    EXPECT_EQ(seen, (std::set<std::u16string>{u"\\a.dll", u"\\README"}));
}

TEST_F(FileFindTest, FolderAttributesAndTimes) {
    fs::create_directories(base / "d/.hidden");
    fs::create_directories(base / "d/plain");
    CCeFileFind finder;
    ASSERT_EQ(finder.FindFile(u"\\d\\*"), 1);
    ASSERT_EQ(finder.FindNextFile(), 1);
    // '.' sorts before 'p', so the hidden folder is the first of the two matches.
    EXPECT_EQ(finder.GetFileName(), u".hidden");
    EXPECT_EQ(finder.IsDirectory(), 0);  // folder and hidden is not "a directory"
    EXPECT_EQ(finder.IsDots(), 0);
    // The mask test looks at the folder bit alone, so it answers 1 where IsDirectory gives 0.
    EXPECT_EQ(finder.MatchesMask(kFileAttributeDirectory), 1);
    EXPECT_EQ(finder.FindNextFile(), 0);
    EXPECT_EQ(finder.GetFileName(), u"plain");
    EXPECT_EQ(finder.IsDirectory(), 1);

    int64_t t = 0;
    CeFileTime ft;
    EXPECT_EQ(finder.GetLastWriteTime(t), 1);
    // The folders were made moments ago; a minute of slack covers clock granularity and slow runs.
    EXPECT_NEAR(static_cast<double>(t), static_cast<double>(time(nullptr)), 60.0);
    EXPECT_EQ(finder.GetLastWriteTime(&ft), 1);
    EXPECT_GT(ft.high, 0u);
    EXPECT_EQ(finder.GetCreationTime(nullptr), 0);
}

TEST_F(FileFindTest, NothingFoundAndClosing) {
    CCeFileFind unused;  // destroyed without a search
    CCeFileFind finder;
    EXPECT_EQ(finder.FindFile(u"\\nowhere\\*.dll"), 0);
    EXPECT_EQ(finder.FindNextFile(), 0);
    // After a failed search the getters give empty or zero results instead of data from an earlier
    // match.
    EXPECT_EQ(finder.GetFileName(), u"");
    EXPECT_EQ(finder.GetLength(), 0u);
    int64_t t = 0;
    EXPECT_EQ(finder.GetLastAccessTime(t), 0);
    // The searched folder now holds a file, so the 0 below comes from the pattern and not from an
    // empty folder.
    Touch("x.txt");
    EXPECT_EQ(finder.FindFile(u"\\*.dll"), 0);
    finder.Close();
    // Closing twice is allowed, also after a search that found nothing.
    finder.Close();
}

TEST_F(FileFindTest, PatternWithoutAFolderPart) {
    Touch("only.cfg");
    const fs::path old = fs::current_path();
    // A pattern with no folder is looked up in the working folder, which belongs to the whole
    // process.
    fs::current_path(base.path());
    CCeFileFind finder;
    ASSERT_EQ(finder.FindFile(u"ONLY.CFG"), 1);
    finder.FindNextFile();
    // The path has no separator in front, and the name has the letter case found on disk.
    EXPECT_EQ(finder.GetFilePath(), u"only.cfg");
    fs::current_path(old);
}

}  // namespace
