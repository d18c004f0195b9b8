/*
 * Checks how the storage root is chosen, how folders are looked up and created, and how a program
 * path is cut to its folder. The StorageTest cases build real folders in a temporary base folder
 * that VANTORELISK_BASE points to. The ProgramFolder test needs no such base, since it works on
 * plain texts and the running program's own path.
 */
#include "common/system/storage.h"
#include "platform/paths.h"
#include "platform/testsupport/scoped_env.h"
#include "platform/utf.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class StorageTest : public ::testing::Test {
protected:
    // Must stay declared before env, which is initialized from its path.
    vltest::TempDir base;
    vltest::ScopedEnv env{"VANTORELISK_BASE", base.path().c_str()};
    // root carries its own trailing '/', as in "Nand/"; an empty root puts the product folder
    // directly in the base.
    void MakeProduct(const std::string& root) { fs::create_directories(base / (root + "Drovanique/Project")); }
};

TEST_F(StorageTest, RootsAreProbedInTheirOrder) {
    struct Case {
        std::vector<std::string> present;  // roots that hold the product folder
        std::u16string root;
    } cases[] = {
        {{}, u""},
        {{"Storage_Card/"}, u"\\Storage_Card"},
        {{"Storage_Card/", "NandFlash/"}, u"\\NandFlash"},
        {{"Flash Disk/", "Nand/"}, u"\\Nand"},
        {{"Storage_Card/", "Flash Disk/"}, u"\\Flash Disk"},
        {{"nandflash/", ""}, u""},  // the root folder itself comes first
    };
    for (const Case& c : cases) {
        // Each case starts from an empty base; a product folder left by the case before could win
        // the probing.
        fs::remove_all(base.path());
        fs::create_directories(base.path());
        for (const std::string& r : c.present) MakeProduct(r);
        // A starting value that is no root shows that out is overwritten, even when no root holds
        // the product.
        std::u16string root = u"junk";
        GetStorageRoot(root);
        EXPECT_EQ(root, c.root) << plat::Utf16ToUtf8(c.root);
        std::u16string project;
        GetProjectFolder(project);
        // With no product folder anywhere this is "\Drovanique\Project", a path that does not
        // exist.
        EXPECT_EQ(project, c.root + u"\\Drovanique\\Project");
    }
}

TEST_F(StorageTest, ProductFolderFoundWhateverItsLetterCase) {
    fs::create_directories(base / "NANDFLASH/drovanique/PROJECT");
    char16_t out[260];
    GetProjectFolder(out);
    // The result has the spelling of the built-in root and product names, not the one on disk.
    EXPECT_EQ(std::u16string(out), u"\\NandFlash\\Drovanique\\Project");
    char16_t small[6];
    GetProjectFolder(small, 6);
    EXPECT_EQ(std::u16string(small), u"\\Nand");  // cut to size - 1
}

TEST_F(StorageTest, DirectoryExistsAndCreateFolderPath) {
    EXPECT_EQ(DirectoryExists(u""), 0);
    EXPECT_EQ(DirectoryExists(nullptr), 0);
    fs::create_directories(base / "NandFlash");
    EXPECT_EQ(DirectoryExists(u"\\nandflash"), 1);

    EXPECT_EQ(CreateFolderPath(u"\\NandFlash\\a\\b\\c"), 1);
    EXPECT_TRUE(fs::is_directory(base / "NandFlash/a/b/c"));
    // '/' separates too, a trailing separator is ignored, existing folders of another case are used.
    EXPECT_EQ(CreateFolderPath(u"\\NANDFLASH\\A/b\\d\\"), 1);
    EXPECT_TRUE(fs::is_directory(base / "NandFlash/a/b/d"));
    // Had the lookup missed the other letter case, a second folder spelled "NANDFLASH" would stand
    // beside the first.
    EXPECT_FALSE(fs::exists(base / "NANDFLASH"));
    EXPECT_EQ(CreateFolderPath(u"\\NandFlash\\a"), 1);  // already there

    // A file in the way stops it; what was made before stays.
    fs::create_directories(base / "x");
    { std::FILE* f = std::fopen((base / "x/file").c_str(), "w"); std::fclose(f); }
    // "new" is created, ".." steps back to x, and "file" is a regular file, so the walk ends there
    // with 0 and "sub" is not tried.
    EXPECT_EQ(CreateFolderPath(u"\\x\\new\\..\\file\\sub"), 0);
    EXPECT_TRUE(fs::is_directory(base / "x/new"));
}

TEST(ProgramFolder, CutAtTheLastSeparator) {
    // The last two cases are the edges: a lone leading separator is kept, and a text without a
    // separator stays as it is.
    struct Case {
        std::u16string path;
        std::u16string folder;
    } cases[] = {
        {u"\\NandFlash\\Drovanique\\prog.exe", u"\\NandFlash\\Drovanique"},
        {u"/opt/vl/bin/Vantorelisk", u"/opt/vl/bin"},
        {u"\\prog.exe", u"\\"},
        {u"prog.exe", u"prog.exe"},
    };
    for (const Case& c : cases) {
        std::u16string buf = c.path;
        buf.push_back(0);
        CutPathToFolder(buf.data());
        // The cut is made in place by a new terminator, while buf.size() stays the same; reading
        // through c_str() stops at the cut.
        EXPECT_EQ(std::u16string(buf.c_str()), c.folder);
    }
    char16_t out[260];
    const int n = GetProgramFolder(nullptr, out, 260);
    // The return value is the length of the full path, not of the folder left in out. This holds
    // while the program's path fits 259 characters.
    EXPECT_EQ(n, static_cast<int>(plat::ProgramPath().size()));
    EXPECT_EQ(plat::Utf16ToUtf8(out), plat::ProgramFolder());
}

}  // namespace
