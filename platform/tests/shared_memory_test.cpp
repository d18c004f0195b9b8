#include "platform/env.h"
#include "platform/paths.h"
#include "platform/shared_memory.h"
#include "platform/testsupport/child_process.h"
#include "platform/testsupport/scoped_env.h"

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

TEST(SharedMemory, HoldersWithAnotherRuntimeFolderShareTheBlockUntilTheLastCloses) {
    // A service and a login shell differ in their runtime folder but share block names.
    vltest::TempDir otherRuntime;
    vltest::ChildProcess holder, visitor;
    {
        vltest::ScopedEnv env("VANTORELISK_RUNTIME", otherRuntime.path().c_str());
        ASSERT_TRUE(holder.Start(Helper(), {"shm-create", "ShmElsewhere", "512", "9"}));
        ASSERT_EQ(holder.ReadLine(), "created=1 size=512");
    }
    plat::SharedMemory mine;
    bool created = true;
    ASSERT_TRUE(mine.Create("ShmElsewhere", 64, &created)) << mine.error();
    EXPECT_FALSE(created) << "the other process's block, not a second one";
    EXPECT_EQ(static_cast<unsigned char*>(mine.data())[511], 9);
    mine.Close();
    EXPECT_TRUE(ShmObjectExists("ShmElsewhere")) << "the other process still holds it";

    // And the other way round: a visitor from another runtime folder that opens and leaves does
    // not take our block with it.
    holder.CloseInput();
    ASSERT_EQ(holder.Wait(), 0);
    ASSERT_TRUE(mine.Create("ShmElsewhere", 64, &created));
    EXPECT_TRUE(created);
    {
        vltest::ScopedEnv env("VANTORELISK_RUNTIME", otherRuntime.path().c_str());
        ASSERT_TRUE(visitor.Start(Helper(), {"shm-read", "ShmElsewhere"}));
        EXPECT_EQ(visitor.ReadLine(), "size=64 first=0");
        EXPECT_EQ(visitor.Wait(), 0);
    }
    EXPECT_TRUE(ShmObjectExists("ShmElsewhere"));
    EXPECT_TRUE(plat::SharedMemory::Exists("ShmElsewhere"));
    mine.Close();
    EXPECT_FALSE(ShmObjectExists("ShmElsewhere"));
}

TEST(SharedMemory, BlockAnotherProgramMadeByNameIsUsedAndLeftToIt) {
    // Written the way any program on the machine makes a named block: no lock file of ours.
    const std::string path = "/" + plat::PrefixedName("ShmForeign");
    const int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0660);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 300), 0);
    void* view = mmap(nullptr, 300, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(view, MAP_FAILED);
    static_cast<unsigned char*>(view)[299] = 42;

    EXPECT_TRUE(plat::SharedMemory::Exists("ShmForeign"));
    plat::SharedMemory reader, creator;
    ASSERT_TRUE(reader.Open("ShmForeign", false)) << reader.error();
    EXPECT_EQ(reader.size(), 300u);
    EXPECT_EQ(static_cast<const unsigned char*>(reader.data())[299], 42);
    bool created = true;
    ASSERT_TRUE(creator.Create("ShmForeign", 1000, &created));
    EXPECT_FALSE(created);
    EXPECT_EQ(creator.size(), 300u);
    static_cast<unsigned char*>(creator.data())[0] = 7;
    EXPECT_EQ(static_cast<unsigned char*>(view)[0], 7) << "the same block, written through";
    reader.Close();
    creator.Close();
    EXPECT_TRUE(ShmObjectExists("ShmForeign")) << "its maker removes it, not us";

    munmap(view, 300);
    close(fd);
    shm_unlink(path.c_str());
}

TEST(SharedMemory, ReadOnlyOpenMapsForReading) {
    plat::SharedMemory w, r;
    ASSERT_TRUE(w.Create("ShmRo", 16));
    static_cast<char*>(w.data())[3] = 'q';
    ASSERT_TRUE(r.Open("ShmRo", false));
    EXPECT_EQ(static_cast<const char*>(r.data())[3], 'q');
}

}  // namespace
