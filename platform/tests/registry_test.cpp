#include "platform/diagnostics.h"
#include "platform/dynlib.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/testsupport/child_process.h"
#include "platform/testsupport/scoped_env.h"

#include <atomic>
#include <filesystem>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace {

const char* kKey = "Software\\Halvoren\\Tarvisk\\Tarvisk";

std::string Helper() { return plat::ProgramFolder() + "/platform_test_helper"; }

std::string RunHelper(const std::vector<std::string>& args) {
    vltest::ChildProcess child;
    if (!child.Start(Helper(), args)) return "spawn failed";
    std::string line = child.ReadLine();
    child.Wait();
    return line;
}

// Polls until pred holds or about five seconds passed.
template <typename Pred>
bool Eventually(Pred pred) {
    for (int i = 0; i < 250; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(Registry, ValuesByKeyAndTypeIgnoringLetterCase) {
    vltest::TempDir dir;
    plat::RegistryStore store(dir / "r.db");
    uint32_t d = 7;
    std::string s = "keep";
    EXPECT_FALSE(store.GetDword(kKey, "nScanCycle", d));
    EXPECT_EQ(d, 7u);  // a missing value leaves the caller's default alone

    store.SetDword(kKey, "nScanCycle", 250);
    store.SetString("Software\\Halvoren\\Work Project", "Directory", "\\NandFlash\\Drovanique\\Project");
    EXPECT_TRUE(store.GetDword("SOFTWARE\\halvoren\\\\tarvisk\\Tarvisk\\", "NSCANCYCLE", d));
    EXPECT_EQ(d, 250u);
    EXPECT_TRUE(store.GetString("software\\halvoren\\work project", "directory", s));
    EXPECT_EQ(s, "\\NandFlash\\Drovanique\\Project");

    // The other type is not there.
    EXPECT_FALSE(store.GetString(kKey, "nScanCycle", s));
    EXPECT_FALSE(store.GetDword("Software\\Halvoren\\Work Project", "Directory", d));

    store.DeleteValue(kKey, "nScanCycle");
    EXPECT_FALSE(store.GetDword(kKey, "nScanCycle", d));
    EXPECT_TRUE(store.LastError().empty()) << store.LastError();
}

TEST(Registry, ValuesSurviveARestart) {
    vltest::TempDir dir;
    const std::string korean = "\xED\x95\x9C\xEA\xB8\x80 project";
    {
        plat::RegistryStore store(dir / "r.db");
        store.SetDword(kKey, "bUseNewValueOnDigitalOut", 1);
        store.SetDword(kKey, "Big", 0xFFFFFFFFu);
        store.SetString(kKey, "Title", korean);
        store.SetDword(kKey, "Gone", 5);
        store.DeleteValue(kKey, "Gone");
    }  // closing persists what is pending
    plat::RegistryStore again(dir / "r.db");
    uint32_t d = 0;
    std::string s;
    EXPECT_TRUE(again.GetDword(kKey, "bUseNewValueOnDigitalOut", d));
    EXPECT_EQ(d, 1u);
    EXPECT_TRUE(again.GetDword(kKey, "Big", d));
    EXPECT_EQ(d, 0xFFFFFFFFu);
    EXPECT_TRUE(again.GetString(kKey, "Title", s));
    EXPECT_EQ(s, korean);
    EXPECT_FALSE(again.GetDword(kKey, "Gone", d));
}

TEST(Registry, WritesReachOtherConnectionsWithoutAFlush) {
    vltest::TempDir dir;
    plat::RegistryStore writer(dir / "r.db");
    plat::RegistryStore reader(dir / "r.db");
    writer.SetFlushDelayMs(100);
    uint32_t d = 0;
    EXPECT_FALSE(reader.GetDword(kKey, "n", d));  // remembered as missing...
    writer.SetDword(kKey, "n", 1);
    // ...until the background writer commits and the reader sees the store's version move.
    EXPECT_TRUE(Eventually([&] { return reader.GetDword(kKey, "n", d) && d == 1; }));
    writer.SetDword(kKey, "n", 2);
    EXPECT_TRUE(Eventually([&] { return reader.GetDword(kKey, "n", d) && d == 2; }));
}

TEST(Registry, AnotherProcessSeesTheValues) {
    // The helper shares this process's state folder (inherited environment).
    ASSERT_EQ(RunHelper({"reg-set", kKey, "FromChild", "4242"}), "");
    uint32_t d = 0;
    EXPECT_TRUE(plat::Registry().GetDword(kKey, "FromChild", d));
    EXPECT_EQ(d, 4242u);

    plat::Registry().SetDword(kKey, "FromParent", 17);
    ASSERT_TRUE(plat::Registry().Flush());
    EXPECT_EQ(RunHelper({"reg-get", kKey, "FromParent"}), "17");

    // A running process notices a later change without any flush on our side.
    plat::Registry().DeleteValue(kKey, "Watched");
    ASSERT_TRUE(plat::Registry().Flush());
    vltest::ChildProcess watcher;
    ASSERT_TRUE(watcher.Start(Helper(), {"reg-watch", kKey, "Watched"}));
    EXPECT_EQ(watcher.ReadLine(), "missing");
    plat::Registry().SetDword(kKey, "Watched", 99);
    EXPECT_EQ(watcher.ReadLine(5000), "99");
    watcher.CloseInput();
    EXPECT_EQ(watcher.Wait(), 0);
}

TEST(Registry, ModuleCopyOfTheStorePersistsAcrossUnload) {
    // A plug-in carries its own store. Unloading it either runs its destructors (which persist
    // and stop the writer thread) or, when the loader keeps the module mapped, leaves the writer
    // to persist a moment later; either way the value arrives and nothing runs in unmapped code.
    std::string error;
    void* module = plat::LoadModule(plat::ProgramFolder() + "/libplatform_test_module.so", &error);
    ASSERT_NE(module, nullptr) << error;
    auto set = reinterpret_cast<void (*)(const char*, const char*, uint32_t)>(
        plat::ModuleSymbol(module, "TestModuleSetDword", &error));
    ASSERT_NE(set, nullptr) << error;
    set(kKey, "FromModule", 31);
    ASSERT_TRUE(plat::FreeModule(module, &error)) << error;

    plat::RegistryStore reader(plat::Registry().Path());
    uint32_t d = 0;
    EXPECT_TRUE(Eventually([&] { return reader.GetDword(kKey, "FromModule", d) && d == 31; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a stray writer would run now
}

struct CapturedDiagnostics {
    CapturedDiagnostics() {
        plat::SetDiagnosticHandler([this](const std::string& t) {
            ++count;
            last = t;
        });
    }
    ~CapturedDiagnostics() { plat::SetDiagnosticHandler(nullptr); }
    std::atomic<int> count{0};
    std::string last;
};

TEST(Registry, DamagedStoreReportsOnceAndKeepsDefaults) {
    vltest::TempDir dir;
    const std::string path = dir / "r.db";
    const std::string garbage(8192, 'Z');
    std::ofstream(path, std::ios::binary) << garbage;
    CapturedDiagnostics diag;
    {
        plat::RegistryStore store(path);
        uint32_t d = 3;
        EXPECT_FALSE(store.GetDword(kKey, "a", d));
        EXPECT_FALSE(store.GetDword(kKey, "b", d));
        EXPECT_EQ(d, 3u);
        EXPECT_NE(store.LastError().find("damaged"), std::string::npos) << store.LastError();
        // What this run sets is still seen by this run.
        store.SetDword(kKey, "a", 8);
        EXPECT_TRUE(store.GetDword(kKey, "a", d));
        EXPECT_EQ(d, 8u);
        EXPECT_FALSE(store.Flush());
    }
    EXPECT_EQ(diag.count.load(), 1) << diag.last;
    EXPECT_EQ(ReadFile(path), garbage);  // nobody's data is thrown away
}

TEST(Registry, ASinkThatReadsSettingsDoesNotDeadlock) {
    vltest::TempDir dir;
    std::ofstream(dir / "r.db", std::ios::binary) << std::string(4096, 'Z');
    plat::RegistryStore store(dir / "r.db");
    int calls = 0;
    plat::SetDiagnosticHandler([&](const std::string&) {
        uint32_t d = 0;
        store.GetDword(kKey, "fromSink", d);
        ++calls;
    });
    uint32_t d = 0;
    EXPECT_FALSE(store.GetDword(kKey, "a", d));
    plat::SetDiagnosticHandler(nullptr);
    EXPECT_EQ(calls, 1);
}

TEST(Registry, UnopenableStoreReportsAndKeepsDefaults) {
    vltest::TempDir dir;
    std::ofstream(dir / "file") << "not a folder";
    CapturedDiagnostics diag;
    plat::RegistryStore store(dir / "file/r.db");
    uint32_t d = 11;
    EXPECT_FALSE(store.GetDword(kKey, "a", d));
    EXPECT_EQ(d, 11u);
    EXPECT_NE(store.LastError().find(dir / "file"), std::string::npos) << store.LastError();
    EXPECT_EQ(diag.count.load(), 1);

    // A folder where the store file should be.
    std::filesystem::create_directories(dir / "folder.db");
    plat::RegistryStore other(dir / "folder.db");
    other.SetDword(kKey, "a", 1);
    EXPECT_FALSE(other.Flush());
    EXPECT_TRUE(other.GetDword(kKey, "a", d));
    EXPECT_NE(other.LastError().find("cannot open"), std::string::npos) << other.LastError();
}

}  // namespace
