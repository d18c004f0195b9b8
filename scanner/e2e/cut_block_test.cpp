// A member of the service's group cuts (ftruncate) the blocks the running service has mapped: port
// 0's WORD and SYSTEM blocks and the ring. The service lives, says each cut once, and makes the
// blocks anew, so a reader that opens them again sees live values and a member's write reaches the
// device. The member then holds the ring's lock file, as the README tells partners to, and cuts the
// ring again while the service is stopped: the next start makes the ring anew and takes writes,
// rather than running without it for as long as he holds it.
//
// The users are bare ids nobody on the machine has; this process, as root, holds the member's lock
// itself, which the program cannot tell apart.
#include <gtest/gtest.h>

#include <cstddef>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/testsupport/child_turns.h"
#include "platform/testsupport/lock_folder_cleanup.h"
#include "scanner/e2e/e2e_support.h"

namespace {

constexpr uid_t kService = 64741;  // the service's user, and its group of the same number
constexpr uid_t kMember = 64742;   // a member of the service's group, whose primary group is its own
constexpr gid_t kSerial = 64743;   // the serial ports' group the unit gives the service

constexpr const char* kRing = "SHARE_MAIN_TARVISK";
constexpr const char* kWords = "TarviskPort000_MemoryWORD";
constexpr const char* kSystem = "TarviskPort000_MemorySYSTEM";
constexpr size_t kWordBytes = 20 * sizeof(WordCell);  // BUF_LENGTH 20

off_t SizeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

class E2eCutBlock : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "other users' ids need root";
        for (const unsigned id : {kService, kMember, kSerial}) {
            if (getpwuid(id) != nullptr || getgrgid(id) != nullptr) GTEST_SKIP() << "id " << id << " is taken";
        }
        ASSERT_TRUE(notify.Bound());
        ASSERT_TRUE(sim.Start({"--period", "100"}));
        program.WriteScanFile(0, e2e::ModbusPortScan(sim.port()));
        program.SetEnv("NOTIFY_SOCKET", notify.Path());
        program.RunAs(kService, kService, {kSerial});
        // As the package makes it at boot.
        const std::string folder = program.LockFolderPath();
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(chown(folder.c_str(), 0, kService), 0);
        ASSERT_EQ(chmod(folder.c_str(), 02770), 0);
    }
    void TearDown() override {
        if (IsSkipped()) return;
        EXPECT_EQ(e2e::CleanEndProblems(program.Log()), "");
        EXPECT_EQ(e2e::LeftoverNamedObjects(program), std::vector<std::string>{});
        vltest::RemovePrefixLockFolder(program.prefix().c_str());
    }
    void StartService() {
        ASSERT_TRUE(program.Start());
        ASSERT_TRUE(notify.WaitFor("READY=1")) << program.Log();
    }
    bool Cut(const char* name, off_t size) {
        return vltest::CutAs(kMember, kMember, {kMember, kService}, program.SharedObjectPath(name), size);
    }
    // A member's word write through the ring reaches the device. The program skips what waits in
    // a ring it made anew, at the latest a drain after it says so: the write is placed again until
    // it went out.
    bool MembersWriteGoesOut(uint16_t value) {
        return e2e::WaitUntil([&] {
            if (!e2e::WriteRingProducer::PlaceWordAsUser(program, kMember, kMember, {kMember, kService}, 0, 1, 0x9,
                                                         value))
                return false;
            uint16_t reg = 0;
            return e2e::WaitUntil([&] { return e2e::ReadHoldingRegister(sim.port(), 9, reg) && reg == value; }, 2000);
        });
    }

    e2e::NotifySocket notify;
    e2e::ModbusSimProcess sim;
    e2e::ProgramInstance program{"cutblk", {"pdrv003"}};
};

TEST_F(E2eCutBlock, TheServiceLivesMakesTheBlocksAnewAndALaterStartTakesWrites) {
    ASSERT_NO_FATAL_FAILURE(StartService());
    ASSERT_TRUE(MembersWriteGoesOut(31337)) << program.Log();

    // Each is touched within a scan cycle or a drain of the ring.
    for (const char* name : {kWords, kSystem, kRing}) ASSERT_TRUE(Cut(name, 0)) << name;
    for (const auto& [name, size] : {std::pair{kWords, kWordBytes}, std::pair{kSystem, size_t{2000}},
                                     std::pair{kRing, size_t{kSharedRingBytes}}}) {
        const std::string shown = program.prefix() + name + " was cut to 0 bytes of its " + std::to_string(size);
        EXPECT_TRUE(e2e::WaitUntil([&] { return !e2e::LinesWith(program.Log(), shown).empty(); })) << program.Log();
        const std::vector<std::string> lines = e2e::LinesWith(program.Log(), program.prefix() + name + " was cut");
        ASSERT_EQ(lines.size(), 1u) << program.Log();
        EXPECT_NE(lines[0].find("(uid " + std::to_string(kService) + ")"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("it was made anew"), std::string::npos) << lines[0];
        EXPECT_EQ(SizeOf(program.SharedObjectPath(name)), static_cast<off_t>(size)) << name;
    }
    EXPECT_TRUE(program.Running());
    e2e::RawBlock words;
    ASSERT_TRUE(words.Open(program, kWords, false));
    const uint16_t from = words.WordCellValue(0);
    EXPECT_TRUE(e2e::WaitUntil([&] { return static_cast<uint16_t>(words.WordCellValue(0) - from) >= 2; }))
        << program.Log();
    e2e::RawBlock system;
    ASSERT_TRUE(system.Open(program, kSystem, false));
    const uint32_t tries = system.SystemCounter(kSysReadTries);
    EXPECT_TRUE(e2e::WaitUntil([&] { return system.SystemCounter(kSysReadTries) > tries; })) << program.Log();
    EXPECT_TRUE(MembersWriteGoesOut(4242)) << program.Log();

    // The member holds the ring through a stop, and cuts it meanwhile.
    e2e::RawBlock held;
    ASSERT_TRUE(held.Open(program, kRing, false, true));
    ASSERT_EQ(program.Stop(), 0) << program.Log();
    ASSERT_TRUE(Cut(kRing, 0));
    ASSERT_NO_FATAL_FAILURE(StartService());
    EXPECT_TRUE(MembersWriteGoesOut(777)) << program.Log();
    const std::vector<std::string> lines = e2e::LinesWith(program.Log(), "(it was cut) and was removed and made anew");
    ASSERT_EQ(lines.size(), 1u) << program.Log();
    EXPECT_NE(lines[0].find(program.prefix() + kRing + " of "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(" had 0 bytes of its 632008"), std::string::npos) << lines[0];
    EXPECT_TRUE(e2e::LinesWith(program.Log(), "block has size 0").empty()) << program.Log();

    held.Close();
    words.Close();
    system.Close();
    EXPECT_EQ(program.Stop(), 0) << program.Log();
}

}  // namespace
