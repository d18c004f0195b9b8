#include "platform/env.h"
#include "platform/paths.h"
#include "platform/testsupport/scoped_env.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

void Touch(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "x";
}

TEST(Paths, SeparatorsAndJoins) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"SCAN\\Config_000.cfg", "SCAN/Config_000.cfg"},
        {"a\\\\b//c\\", "a/b/c"},
        {"\\", "/"},
        {"x", "x"},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::NormalizeSeparators(c.in), c.out) << c.in;
    EXPECT_EQ(plat::JoinPath("a/", "/b"), "a/b");
    EXPECT_EQ(plat::JoinPath("a", "b"), "a/b");
    EXPECT_EQ(plat::JoinPath("", "b"), "b");
    EXPECT_EQ(plat::FolderPart("\\NandFlash\\prog.exe"), "\\NandFlash");
    EXPECT_EQ(plat::FolderPart("/prog"), "/");
    EXPECT_EQ(plat::FolderPart("prog"), "");
    EXPECT_EQ(plat::FileNamePart("a/b\\c.dll"), "c.dll");
}

TEST(Paths, PanelPathsLieUnderTheBase) {
    vltest::ScopedEnv base("VANTORELISK_BASE", "/srv/panel");
    EXPECT_EQ(plat::HostPath("\\NandFlash\\Drovanique\\Project"), "/srv/panel/NandFlash/Drovanique/Project");
    EXPECT_EQ(plat::HostPath("\\"), "/srv/panel");
    EXPECT_EQ(plat::HostPath("/opt/x\\y"), "/opt/x/y");  // a host path stays where it is
    EXPECT_EQ(plat::HostPath("rel\\x"), "rel/x");
}

TEST(Paths, LetterCaseIsIgnoredComponentByComponent) {
    vltest::TempDir dir;
    Touch(dir / "Drovanique/Project/scan/config_000.CFG");
    vltest::ScopedEnv base("VANTORELISK_BASE", dir.path().c_str());

    const std::string want = dir / "Drovanique/Project/scan/config_000.CFG";
    EXPECT_EQ(plat::FindPathNoCase("\\DROVANIQUE\\project\\SCAN\\Config_000.cfg"), want);
    EXPECT_EQ(plat::FindPathNoCase(dir.path() + "/drovanique/PROJECT\\SCAN\\Config_000.cfg"), want);
    EXPECT_TRUE(plat::PathExistsNoCase("\\Drovanique\\Project\\Scan"));
    EXPECT_EQ(plat::FindPathNoCase("\\Drovanique\\Project\\SCAN\\Config_001.cfg"), "");

    // A file still to be made: the existing folders are found, the rest kept as written.
    EXPECT_EQ(plat::ResolvePathNoCase("\\drovanique\\PROJECT\\Tarvisk\\20240101.log"),
              dir / "Drovanique/Project/Tarvisk/20240101.log");
}

TEST(Paths, ExactSpellingWinsOverOtherCases) {
    vltest::TempDir dir;
    Touch(dir / "Scan/a");
    Touch(dir / "scan/b");
    Touch(dir / "SCAN/c");
    EXPECT_EQ(plat::FindPathNoCase(dir / "scan"), dir / "scan");
    EXPECT_EQ(plat::FindPathNoCase(dir / "Scan/A"), dir / "Scan/a");
    // No exact match: the first in byte order, so the answer never depends on directory order.
    EXPECT_EQ(plat::FindPathNoCase(dir / "sCaN"), dir / "SCAN");
}

TEST(Paths, ProgramFolderIsTheFolderOfThisTest) {
    EXPECT_EQ(plat::FileNamePart(plat::ProgramPath()), "platform_tests");
    EXPECT_TRUE(fs::is_directory(plat::ProgramFolder()));
}

TEST(Env, DefaultsAndPrefix) {
    {
        vltest::ScopedEnv a("VANTORELISK_BASE", nullptr);
        EXPECT_EQ(plat::BaseDir(), ".");
    }
    {
        vltest::ScopedEnv a("VANTORELISK_STATE", nullptr);
        vltest::ScopedEnv b("XDG_STATE_HOME", "/x/state");
        EXPECT_EQ(plat::StateDir(), "/x/state/vantorelisk");
        vltest::ScopedEnv c("XDG_STATE_HOME", nullptr);
        vltest::ScopedEnv d("HOME", "/home/op");
        EXPECT_EQ(plat::StateDir(), "/home/op/.local/state/vantorelisk");
    }
    {
        vltest::ScopedEnv a("VANTORELISK_RUNTIME", nullptr);
        vltest::ScopedEnv b("XDG_RUNTIME_DIR", nullptr);
        EXPECT_EQ(plat::RuntimeDir(), "/tmp/vantorelisk-" + std::to_string(getuid()));
        vltest::ScopedEnv c("XDG_RUNTIME_DIR", "/run/user/7");
        EXPECT_EQ(plat::RuntimeDir(), "/run/user/7/vantorelisk");
    }
    {
        // A runtime folder that is a link (someone else's, in /tmp) is refused.
        vltest::TempDir dir;
        std::filesystem::create_directory(dir / "real");
        std::filesystem::create_directory_symlink(dir / "real", dir / "link");
        vltest::ScopedEnv a("VANTORELISK_RUNTIME", (dir / "link").c_str());
        EXPECT_EQ(plat::EnsureRuntimeDir(), "");
        vltest::ScopedEnv b("VANTORELISK_RUNTIME", (dir / "new/run").c_str());
        EXPECT_EQ(plat::EnsureRuntimeDir(), dir / "new/run");
    }
    vltest::ScopedEnv p("VANTORELISK_PREFIX", "t1_");
    EXPECT_EQ(plat::PrefixedName("Global\\a/b"), "t1_Global_a_b");
}

}  // namespace
