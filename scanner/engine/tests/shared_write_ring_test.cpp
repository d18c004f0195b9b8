// The shared write ring, filled by another process: entries reach the ports' queues in order and
// are merged like any write; stale, misaddressed and corrupt rings are handled; the partner
// objects exist only while the channel is open.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/env.h"
#include "platform/named_sync.h"
#include "platform/shared_memory.h"
#include "platform/testsupport/notices.h"
#include "platform/testsupport/scoped_env.h"
#include "scanner/engine/host_callbacks.h"
#include "scanner/engine/loader/protocol_loader.h"
#include "scanner/engine/tests/scan_fixture.h"
#include "scanner/host/last_message.h"
#include "scanner/host/result_texts.h"
#include "scanner/host/shared_write_ring.h"
#include "scanner/host/write_queue.h"

namespace {

using enginetest::Fake;
using enginetest::FakeWrite;

WriteEntry WordEntry(int port, int address, double value) {
    WriteEntry e;
    std::memset(&e, 0, sizeof e);
    e.kind = kWriteWord;
    e.port = static_cast<int16_t>(port);
    e.station = 1;
    e.address = address;
    WidenTypeText("R", e.typeText);
    e.value = value;
    return e;
}

// A producer in another process: places the entries one after the other, each slot filled before
// the write index moves, the way a partner program does. It writes through the mapping it
// inherits, so the child needs nothing but stores.
void ProduceInChild(SharedWriteRing* ring, const std::vector<WriteEntry>& entries, int32_t mark) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::atomic_ref<int32_t>(ring->validityMark).store(mark, std::memory_order_release);
        for (const WriteEntry& e : entries) {
            const int16_t next = static_cast<int16_t>((ring->writeIndex + 1) % kSharedRingSlots);
            std::memcpy(&ring->slots[next], &e, sizeof e);
            std::atomic_ref<int16_t>(ring->writeIndex).store(next, std::memory_order_release);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

class SharedWriteRingTest : public enginetest::RealClockScanFixture {
protected:
    void SetUp() override {
        RealClockScanFixture::SetUp();
        WritePort(0, "");
        WritePort(2, "");
        InitAllPorts(nullptr);
    }
    void TearDown() override {
        CloseSharedWriteChannel();
        producer_.Close();
        RealClockScanFixture::TearDown();
    }
    SharedWriteRing* Producer() {
        if (!producer_.isOpen()) {
            EXPECT_TRUE(producer_.Open("SHARE_MAIN_TARVISK"));
        }
        return static_cast<SharedWriteRing*>(producer_.data());
    }
    static int Queued(int port) { return WriteQueueLength(GetScanPort(port)->writeQueue); }
    // Steps the port until its queue is empty; the values the device got, in order.
    std::vector<double> Written(int port) {
        ScanPort* p = GetScanPort(port);
        while (Queued(port) > 0) Step(p);
        std::vector<double> out;
        for (const FakeWrite& w : Fake(port).Writes()) out.push_back(w.value);
        return out;
    }

    plat::SharedMemory producer_;
};

TEST_F(SharedWriteRingTest, EntriesFromAnotherProcessReachTheirPortsAndMergeLikeAnyWrite) {
    OpenSharedWriteChannel();
    ProduceInChild(Producer(), {WordEntry(2, 10, 1.0), WordEntry(0, 11, 5.0), WordEntry(2, 10, 2.0), WordEntry(300, 1, 9.0),
                                WordEntry(2, 12, 3.0)},
                   kSharedRingBytes);
    ASSERT_TRUE(WaitFor([] { return Queued(2) == 2 && Queued(0) == 1; }));
    EXPECT_EQ(Written(2), (std::vector<double>{2.0, 3.0}));
    EXPECT_EQ(Written(0), std::vector<double>{5.0});
    EXPECT_EQ(Producer()->readIndex, Producer()->writeIndex);  // port 300 was passed over
}

TEST_F(SharedWriteRingTest, EntriesPlacedBeforeTheStartAreSkipped) {
    plat::SharedMemory early;
    ASSERT_TRUE(early.Create("SHARE_MAIN_TARVISK", kSharedRingBytes));
    ProduceInChild(static_cast<SharedWriteRing*>(early.data()), {WordEntry(0, 1, 1.0), WordEntry(0, 2, 2.0)},
                   kSharedRingBytes);
    OpenSharedWriteChannel();
    ProduceInChild(Producer(), {WordEntry(0, 3, 3.0)}, kSharedRingBytes);
    ASSERT_TRUE(WaitFor([] { return Queued(0) == 1; }));
    EXPECT_EQ(Written(0), std::vector<double>{3.0});
}

TEST_F(SharedWriteRingTest, AWriteIndexOutOfRangeAtTheStartHoldsTheRingOnlyUntilTheProducerRecovers) {
    plat::SharedMemory early;
    ASSERT_TRUE(early.Create("SHARE_MAIN_TARVISK", kSharedRingBytes));
    auto* ring = static_cast<SharedWriteRing*>(early.data());
    ring->validityMark = kSharedRingBytes;
    ring->writeIndex = 5000;
    OpenSharedWriteChannel();
    EXPECT_NE(ring->readIndex, 5000) << "our index never takes a value outside the ring";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ring->writeIndex = 3;  // the producer starts over
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ProduceInChild(ring, {WordEntry(0, 4, 4.0)}, kSharedRingBytes);
    ASSERT_TRUE(WaitFor([] { return Queued(0) == 1; })) << "the ring drains again";
    EXPECT_EQ(Written(0), std::vector<double>{4.0});
    EXPECT_EQ(ring->readIndex, 4);
}

TEST_F(SharedWriteRingTest, WithoutTheMarkEntriesWaitAndAreTakenOnceItIsSet) {
    OpenSharedWriteChannel();
    ProduceInChild(Producer(), {WordEntry(0, 1, 1.0), WordEntry(0, 2, 2.0)}, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(Queued(0), 0);
    std::atomic_ref<int32_t>(Producer()->validityMark).store(kSharedRingBytes);
    ASSERT_TRUE(WaitFor([] { return Queued(0) == 2; }));
    EXPECT_EQ(Written(0), (std::vector<double>{1.0, 2.0}));
}

TEST_F(SharedWriteRingTest, AnEntryWithItsVipFieldsArmsTheRereadAfterTheWrite) {
    CloseAllPorts();
    WritePort(0, "READ, 1, A, 0, 0, 4\nREAD, 1, B, 0, 4, 4\nREAD, 1, C, 0, 8, 4\n");
    InitAllPorts(nullptr);
    OpenSharedWriteChannel();
    WriteEntry e = WordEntry(0, 6, 4.0);
    e.vipFlag = 1;
    e.vipPort = 0;
    e.vipDataType = DATA_TYPE_WORD;
    e.vipBufferAddress = 9;
    ProduceInChild(Producer(), {e}, kSharedRingBytes);
    ASSERT_TRUE(WaitFor([] { return Queued(0) == 1; }));
    ScanPort* p = GetScanPort(0);
    Step(p, 3);
    EXPECT_EQ(Fake(0).Indexes(), (std::vector<int>{0, 2, 1}));
}

// Indexes that another program wrote out of range are never used to address the block: the
// drain reports it once and leaves the ring until it is sane again.
TEST_F(SharedWriteRingTest, ACorruptRingIsReportedOnceAndNotRead) {
    OpenSharedWriteChannel();
    SharedWriteRing* ring = Producer();
    ProduceInChild(ring, {}, kSharedRingBytes);
    const int32_t before = LastMessageCounter();
    std::atomic_ref<int16_t>(ring->writeIndex).store(-3000);
    ASSERT_TRUE(WaitFor([&] { return LastMessageCounter() == before + 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(LastMessageCounter(), before + 1);
    EXPECT_NE(enginetest::LastMessage().find("SHARE_MAIN_TARVISK"), std::string::npos);
    EXPECT_EQ(Queued(0), 0);

    std::atomic_ref<int16_t>(ring->writeIndex).store(ring->readIndex);  // the producer recovers
    ProduceInChild(ring, {WordEntry(0, 1, 7.0)}, kSharedRingBytes);
    ASSERT_TRUE(WaitFor([] { return Queued(0) == 1; }));
}

// Another program made the block far smaller than the ring (or cut it so) and still holds it:
// nobody can use it, so the ring is made anew, that is said once, and entries placed in the new
// ring are taken.
TEST_F(SharedWriteRingTest, ABlockTooSmallForTheRingIsMadeAnew) {
    plat::SharedMemory small;
    ASSERT_TRUE(small.Create("SHARE_MAIN_TARVISK", 64));
    std::atomic_ref<int32_t>(static_cast<SharedWriteRing*>(small.data())->validityMark).store(kSharedRingBytes);
    vltest::Notices said;
    OpenSharedWriteChannel();
    EXPECT_EQ(said.Containing("had 64 bytes of its 632008 (it was cut) and was removed and made anew"), 1)
        << said.All();
    ProduceInChild(Producer(), {WordEntry(0, 1, 6.0)}, kSharedRingBytes);
    ASSERT_TRUE(WaitFor([] { return Queued(0) == 1; }));
    EXPECT_EQ(Written(0), std::vector<double>{6.0});
}

// Another program cut the ring while entries waited in it. What a cut took reads as zeros, and a
// zero entry is a write to port 0: no entry the cut reached is taken, only those whole before it,
// the ring is made anew, and the cut is said once.
TEST_F(SharedWriteRingTest, NoEntryACutReachedIsTaken) {
    vltest::Notices said;
    OpenSharedWriteChannel();
    // The producer maps the ring the plain way, as a partner program does. A first entry taken
    // tells the drain runs.
    const std::string name = "/" + plat::PrefixedName("SHARE_MAIN_TARVISK");
    const int fd = shm_open(name.c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    void* mapped = mmap(nullptr, kSharedRingBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* ring = static_cast<SharedWriteRing*>(mapped);
    ProduceInChild(ring, {WordEntry(2, 1, 100.0)}, kSharedRingBytes);
    ASSERT_TRUE(WaitFor([] { return Queued(2) == 1; }));
    ASSERT_EQ(ring->readIndex, 1);
    for (int slot = 2; slot <= 8; ++slot) {
        const WriteEntry entry = WordEntry(2, 10 + slot, slot);
        std::memcpy(&ring->slots[slot], &entry, sizeof entry);
    }
    // The first page keeps the mark, the indexes and slots 2 to 5 whole; slot 6 loses its end.
    ASSERT_EQ(ftruncate(fd, 4096), 0);
    std::atomic_ref<int16_t>(ring->writeIndex).store(8, std::memory_order_release);
    ASSERT_TRUE(WaitFor([&] { return said.Containing("SHARE_MAIN_TARVISK was cut to 4096 bytes of its 632008") == 1; }))
        << said.All();
    EXPECT_NE(said.All().find("it was made anew; writes waiting in it are not taken"), std::string::npos) << said.All();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(Queued(0), 0);
    for (const double value : Written(2)) EXPECT_TRUE(value == 100 || (value >= 2 && value <= 5)) << value;
    munmap(mapped, kSharedRingBytes);
    close(fd);
}

TEST_F(SharedWriteRingTest, TheEventAndTheMailboxLiveWhileTheChannelIsOpen) {
    OpenSharedWriteChannel();
    EXPECT_TRUE(plat::SharedMemory::Exists("ShareNetServerTarvisk"));
    {
        plat::NamedEvent event;
        EXPECT_TRUE(event.Open("EventNetServerToTarvisk", true));
        EXPECT_FALSE(event.Wait(0));  // created not signalled
    }
    {
        plat::SharedMemory mailbox;
        ASSERT_TRUE(mailbox.Open("ShareNetServerTarvisk"));
        EXPECT_EQ(mailbox.size(), 5004u);
    }
    CloseSharedWriteChannel();
    EXPECT_FALSE(plat::SharedMemory::Exists("ShareNetServerTarvisk"));
    plat::NamedEvent event;
    EXPECT_FALSE(event.Open("EventNetServerToTarvisk", true));
}

// Ports bound as the program binds them: a driver library from a protocol folder of the test's
// own (the HANPRO-100 reference driver) and the built-in protocols.
class RealProtocolRingTest : public SharedWriteRingTest {
protected:
    void SetUp() override {
        SharedWriteRingTest::SetUp();
        namespace fs = std::filesystem;
        const fs::path protocol = fs::path(folder_.path()) / "protocol";
        fs::create_directories(protocol);
        fs::copy_file(fs::path(VL_PROTOCOL_BIN_DIR) / "pdrv086.so", protocol / "pdrv086.so");
        loader_ = std::make_unique<ProtocolLoader>(folder_.path());
        loader_->SetHostCallbacks(EngineHostCallbacks());
        loader_->LoadProtocolList(nullptr);
        bound_ = loader_.get();
        SetProtocolBinderForTest([](void*, ScanPort& port, int line) { bound_->BindPortProtocol(nullptr, port, line != 0); });
    }
    void TearDown() override {
        SharedWriteRingTest::TearDown();  // closes the ports, which unbinds the driver
        bound_ = nullptr;
        loader_.reset();
    }
    // Port n with the given protocol on no device, reading nothing.
    void RealPort(int n, const char* protocol) {
        project.WriteScanFile(n, std::string("DEVICE, NONE\nPROTOCOL, ") + protocol + "\nActiveThread, 0\nBUF_LENGTH, 100\n");
    }
    static WriteEntry Entry(int8_t kind, int port, int station, int address, const char* text) {
        WriteEntry e = WordEntry(port, address, 1.0);
        e.kind = kind;
        e.station = static_cast<int16_t>(station);
        WidenTypeText(text, e.typeText);
        return e;
    }
    // Takes one entry from the ring and runs it on its port; the message it left.
    std::string RunFromRing(const WriteEntry& e) {
        ClearLastMessage();
        ProduceInChild(Producer(), {e}, kSharedRingBytes);
        EXPECT_TRUE(WaitFor([&] { return Queued(e.port) == 1; }));
        Step(GetScanPort(e.port));
        EXPECT_EQ(Queued(e.port), 0);
        return enginetest::LastMessage();
    }

    vltest::TempDir folder_;
    std::unique_ptr<ProtocolLoader> loader_;
    static inline ProtocolLoader* bound_ = nullptr;
};

// A write refused for its address, by a driver, by a built-in protocol or by "#MEM#", tells
// whoever placed it why nothing happened: the address as given, and the driver's own reason. It
// reached no device, so it is no try.
TEST_F(RealProtocolRingTest, AWriteRefusedForItsAddressIsShownWithTheAddressAsGivenAndNotCounted) {
    CloseAllPorts();
    RealPort(0, "DLL-HANPRO-100");
    RealPort(2, "GANTNER");
    InitAllPorts(nullptr);
    Step(GetScanPort(0));
    Step(GetScanPort(2));
    ASSERT_EQ(GetScanPort(0)->protocolType, PROTOCOL_TYPE_DRIVER);
    ASSERT_EQ(GetScanPort(2)->protocolType, PROTOCOL_TYPE_GANTNER);
    OpenSharedWriteChannel();

    EXPECT_EQ(RunFromRing(Entry(kWriteWord, 0, 0, 0x1A, "R")),
              FormatCommError(0, 0, "R", 0x1A, PROTOCOL_BAD_ADDRESS, "Write address 001Ah is not a decimal cell number"));
    EXPECT_EQ(RunFromRing(Entry(kWriteWord, 2, 1, 0x00A0, "R")), FormatCommError(2, 1, "R", 0xA0, PROTOCOL_BAD_ADDRESS));
    EXPECT_EQ(RunFromRing(Entry(kWriteBit, 2, 1, 0x1A35, "")), FormatCommError(2, 1, "", 0x1A35, PROTOCOL_BAD_ADDRESS));
    EXPECT_EQ(RunFromRing(Entry(kWriteWord, 2, 1, 0x1F, "#MEM#")), FormatCommError(2, 1, "#MEM#", 0x1F, PROTOCOL_BAD_ADDRESS));
    for (int port : {0, 2}) {
        EXPECT_EQ(GetScanPort(port)->portStats[kStatWriteWord].tries.load(), 0) << port;
        EXPECT_EQ(GetScanPort(port)->portStats[kStatWriteBit].tries.load(), 0) << port;
    }
}

}  // namespace
