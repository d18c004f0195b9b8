#include "platform/env.h"
#include "platform/paths.h"
#include "platform/shared_memory.h"
#include "platform/testsupport/child_process.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Helper() { return plat::ProgramFolder() + "/platform_test_helper"; }

bool ShmObjectExists(const std::string& name) {
    struct stat st {};
    return stat(("/dev/shm/" + plat::PrefixedName(name)).c_str(), &st) == 0;
}

TEST(SharedMemory, SecondCreateOpensTheFirstAndKeepsItsSize) {
    plat::SharedMemory a, b;
    bool created = false;
    ASSERT_TRUE(a.Create("ShmTwice", 304, &created)) << a.error();
    EXPECT_TRUE(created);
    EXPECT_EQ(a.size(), 304u);
    const auto* bytes = static_cast<const unsigned char*>(a.data());
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(bytes[i], 0) << "new blocks are zeroed";

    std::memcpy(a.data(), "scan", 4);
    ASSERT_TRUE(b.Create("ShmTwice", 5004, &created)) << b.error();
    EXPECT_FALSE(created);
    EXPECT_EQ(b.size(), 304u);  // the creator's size, not the asked one
    EXPECT_EQ(std::memcmp(b.data(), "scan", 4), 0);

    struct stat st {};
    ASSERT_EQ(stat(("/dev/shm/" + plat::PrefixedName("ShmTwice")).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
}

TEST(SharedMemory, OpenOnlyFindsExistingBlocks) {
    plat::SharedMemory m;
    EXPECT_FALSE(m.Open("ShmNobodyMadeThis"));
    EXPECT_EQ(m.data(), nullptr);
    EXPECT_FALSE(ShmObjectExists("ShmNobodyMadeThis"));
    m.Close();
    m.Close();  // closing a closed block is harmless

    plat::SharedMemory creator;
    ASSERT_TRUE(creator.Create("ShmOpenOnly", 100));
    ASSERT_TRUE(m.Open("ShmOpenOnly"));
    EXPECT_EQ(m.size(), 100u);
    EXPECT_FALSE(plat::SharedMemory().Create("ShmZero", 0));
}

TEST(SharedMemory, LastCloseInThisProcessRemovesTheBlock) {
    {
        plat::SharedMemory a, b;
        ASSERT_TRUE(a.Create("ShmLast", 64));
        ASSERT_TRUE(b.Open("ShmLast"));
        a.Close();
        EXPECT_TRUE(plat::SharedMemory::Exists("ShmLast"));
        EXPECT_TRUE(ShmObjectExists("ShmLast"));
    }
    EXPECT_FALSE(plat::SharedMemory::Exists("ShmLast"));
    EXPECT_FALSE(ShmObjectExists("ShmLast"));
    // And a new create starts from zero again.
    plat::SharedMemory c;
    bool created = false;
    ASSERT_TRUE(c.Create("ShmLast", 64, &created));
    EXPECT_TRUE(created);
}

TEST(SharedMemory, TwoProcessesShareABlockUntilTheLastCloses) {
    vltest::ChildProcess child;
    ASSERT_TRUE(child.Start(Helper(), {"shm-create", "ShmCross", "4096", "165"}));
    ASSERT_EQ(child.ReadLine(), "created=1 size=4096");

    plat::SharedMemory mine;
    bool created = true;
    ASSERT_TRUE(mine.Create("ShmCross", 100, &created)) << mine.error();
    EXPECT_FALSE(created);
    EXPECT_EQ(mine.size(), 4096u);
    EXPECT_EQ(static_cast<unsigned char*>(mine.data())[4095], 165);

    // The creator leaves; we still hold it, so it stays.
    child.CloseInput();
    ASSERT_EQ(child.Wait(), 0);
    EXPECT_TRUE(ShmObjectExists("ShmCross"));
    vltest::ChildProcess reader;
    ASSERT_TRUE(reader.Start(Helper(), {"shm-read", "ShmCross"}));
    EXPECT_EQ(reader.ReadLine(), "size=4096 first=165");
    reader.Wait();

    mine.Close();
    EXPECT_FALSE(ShmObjectExists("ShmCross"));
    vltest::ChildProcess late;
    ASSERT_TRUE(late.Start(Helper(), {"shm-read", "ShmCross"}));
    EXPECT_EQ(late.ReadLine(), "missing");
}

TEST(SharedMemory, BlockGoneWhenTheOnlyHolderProcessEnds) {
    vltest::ChildProcess child;
    ASSERT_TRUE(child.Start(Helper(), {"shm-create", "ShmChildOnly", "128", "1"}));
    ASSERT_EQ(child.ReadLine(), "created=1 size=128");
    EXPECT_TRUE(plat::SharedMemory::Exists("ShmChildOnly"));
    child.CloseInput();
    ASSERT_EQ(child.Wait(), 0);
    EXPECT_FALSE(plat::SharedMemory::Exists("ShmChildOnly"));
    EXPECT_FALSE(ShmObjectExists("ShmChildOnly"));
}

TEST(SharedMemory, LeftoverOfACrashedHolderIsReplaced) {
    // A holder killed outright cannot remove its block; the next creator must not inherit it.
    vltest::ChildProcess child;
    ASSERT_TRUE(child.Start(Helper(), {"shm-create", "ShmCrashed", "256", "77"}));
    ASSERT_EQ(child.ReadLine(), "created=1 size=256");
    child.Kill();
    EXPECT_TRUE(ShmObjectExists("ShmCrashed"));

    plat::SharedMemory m;
    bool created = false;
    ASSERT_TRUE(m.Create("ShmCrashed", 512, &created));
    EXPECT_TRUE(created);
    EXPECT_EQ(m.size(), 512u);
    EXPECT_EQ(static_cast<unsigned char*>(m.data())[0], 0);
}

TEST(SharedMemory, CreateAndLastCloseRacingNeverShareStaleOrLoseBlocks) {
    // Holders come and go on one name from several threads (each holder its own lock, as
    // separate processes would be). A block that reports "created" must be fresh, and a block
    // that reports "opened" must be the live one (it carries the mark its creator set).
    constexpr int kThreads = 6;
    constexpr int kRounds = 300;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                plat::SharedMemory m;
                bool created = false;
                if (!m.Create("ShmRace", 64, &created)) {
                    ++failures;
                    continue;
                }
                auto* mark = reinterpret_cast<std::atomic<uint32_t>*>(m.data());
                if (created) {
                    if (mark->load() != 0) ++failures;  // stale contents in a "new" block
                    mark->store(0xC0FFEE);
                } else {
                    // The creator sets the mark right after its create; wait for it briefly.
                    int spins = 0;
                    while (mark->load() != 0xC0FFEE && spins++ < 100000) std::this_thread::yield();
                    if (mark->load() != 0xC0FFEE) ++failures;
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_FALSE(plat::SharedMemory::Exists("ShmRace"));
    EXPECT_FALSE(ShmObjectExists("ShmRace"));
}

TEST(SharedMemory, ReadOnlyOpenMapsForReading) {
    plat::SharedMemory w, r;
    ASSERT_TRUE(w.Create("ShmRo", 16));
    static_cast<char*>(w.data())[3] = 'q';
    ASSERT_TRUE(r.Open("ShmRo", false));
    EXPECT_EQ(static_cast<const char*>(r.data())[3], 'q');
}

}  // namespace
