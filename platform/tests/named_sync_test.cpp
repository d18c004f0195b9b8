#include "platform/named_sync.h"
#include "platform/paths.h"
#include "platform/testsupport/child_process.h"
#include "platform/testsupport/scoped_env.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

std::string Helper() { return plat::ProgramFolder() + "/platform_test_helper"; }

TEST(NamedMutex, ExistsWhileSomeProcessOwnsIt) {
    EXPECT_FALSE(plat::NamedMutexExists("HalvorenLocalMainMutex"));
    vltest::ChildProcess monitor;
    ASSERT_TRUE(monitor.Start(Helper(), {"mutex-hold", "HalvorenLocalMainMutex"}));
    ASSERT_EQ(monitor.ReadLine(), "held");
    EXPECT_TRUE(plat::NamedMutexExists("HalvorenLocalMainMutex"));
    plat::NamedMutex second;
    EXPECT_FALSE(second.TryAcquire("HalvorenLocalMainMutex"));
    monitor.Kill();  // a dead owner holds nothing
    EXPECT_FALSE(plat::NamedMutexExists("HalvorenLocalMainMutex"));
    EXPECT_TRUE(second.TryAcquire("HalvorenLocalMainMutex"));
    second.Release();
    // The test itself leaves nothing held behind.
    EXPECT_FALSE(plat::NamedMutexExists("HalvorenLocalMainMutex"));
}

TEST(NamedMutex, OneOwnerPerPrefixWhateverTheRuntimeFolder) {
    vltest::TempDir otherRuntime;
    vltest::ChildProcess owner;
    {
        vltest::ScopedEnv env("VANTORELISK_RUNTIME", otherRuntime.path().c_str());
        ASSERT_TRUE(owner.Start(Helper(), {"mutex-hold", "SyncMachineWide"}));
        ASSERT_EQ(owner.ReadLine(), "held");
    }
    EXPECT_TRUE(plat::NamedMutexExists("SyncMachineWide"));
    plat::NamedMutex mine;
    EXPECT_FALSE(mine.TryAcquire("SyncMachineWide"));
    owner.CloseInput();
    ASSERT_EQ(owner.Wait(), 0);
    ASSERT_TRUE(mine.TryAcquire("SyncMachineWide"));
    EXPECT_TRUE(mine.SetNote("/run/where"));
    EXPECT_EQ(plat::NamedMutexNote("SyncMachineWide"), "/run/where");
    mine.Release();
    EXPECT_EQ(plat::NamedMutexNote("SyncMachineWide"), "") << "nothing is left behind";
}

TEST(NamedMutex, OwnedInThisProcess) {
    plat::NamedMutex m;
    ASSERT_TRUE(m.TryAcquire("SyncOwn"));
    EXPECT_TRUE(plat::NamedMutexExists("SyncOwn"));
    m.Release();
    EXPECT_FALSE(plat::NamedMutexExists("SyncOwn"));
}

TEST(Event, ManualAndAutoReset) {
    plat::Event manual(true, false);
    EXPECT_FALSE(manual.Wait(0));
    manual.Set();
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0));
    manual.Reset();
    EXPECT_FALSE(manual.Wait(10));

    plat::Event autoReset(false, true);
    EXPECT_TRUE(autoReset.Wait(0));
    EXPECT_FALSE(autoReset.Wait(0));

    std::atomic<bool> woke{false};
    std::thread t([&] { woke = autoReset.Wait(plat::kWaitForever); });
    autoReset.Set();
    t.join();
    EXPECT_TRUE(woke);
}

TEST(NamedEvent, SharedByNameAndGoneAfterLastClose) {
    plat::NamedEvent a, b;
    bool created = false;
    ASSERT_TRUE(a.Create("EventNetServerToTarvisk", true, false, &created)) << a.error();
    EXPECT_TRUE(created);
    ASSERT_TRUE(b.Create("EventNetServerToTarvisk", true, true, &created));
    EXPECT_FALSE(created);  // the initial state of a second create plays no part
    EXPECT_FALSE(b.Wait(0));
    a.Set();
    a.Set();
    EXPECT_TRUE(b.Wait(0));
    EXPECT_TRUE(b.Wait(0));  // manual reset: stays signalled
    b.Reset();
    EXPECT_FALSE(a.Wait(20));
    a.Close();
    b.Close();
    plat::NamedEvent c;
    EXPECT_FALSE(c.Open("EventNetServerToTarvisk", true));
}

TEST(NamedEvent, AutoResetReleasesOneWait) {
    plat::NamedEvent e;
    ASSERT_TRUE(e.Create("SyncAuto", false, true));
    EXPECT_TRUE(e.Wait(0));
    EXPECT_FALSE(e.Wait(0));
}

}  // namespace
