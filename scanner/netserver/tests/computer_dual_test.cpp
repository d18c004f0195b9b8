// The duplex link between two panels. Most tests drive one panel's cycle by hand on a fake clock
// against a scripted peer socket on 127.0.0.2; two step a pair of panels by hand on one fake
// clock; the last runs two panels with their own link threads in this process, one bound to
// 127.0.0.1 and one to 127.0.0.2.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/hex_text.h"
#include "platform/clock.h"
#include "platform/testsupport/udp_relay.h"
#include "scanner/host/last_message.h"
#include "scanner/host/port_table.h"
#include "scanner/host/scan_memory.h"
#include "scanner/host/scan_options.h"
#include "scanner/netserver/computer_dual.h"
#include "scanner/netserver/computer_dual_link.h"
#include "scanner/netserver/tests/net_test_support.h"

namespace {

using nettest::Peer;
using nettest::RxFrame;

constexpr const char* kActiveStatus = "ServerActive=1,PSTO=0";

constexpr const char* kMemory =
    "BUF_LENGTH, 10\nBUF_LENGTH_FLOAT, 2\nBUF_LENGTH_DWORD, 2\nBUF_LENGTH_STRING, 2\n"
    "BUF_LENGTH_DOUBLE, 2\nBUF_LENGTH_INT64, 2\n";

std::string DualLine(int ownThread, const char* peer, uint16_t udpPort, int pstoCount) {
    return "ComputerDual, 1, " + std::to_string(ownThread) + ", " + peer + ", " + std::to_string(udpPort) + ", " +
           std::to_string(pstoCount) + "\n";
}

std::vector<int> WordBlockIndexes(const std::string& text) {
    std::vector<int> out;
    const size_t at = text.find("Block=");
    for (size_t i = at + 6; i + 7 < text.size() + 1; i += 8) {
        out.push_back(HexToByte(text.c_str() + i) | (HexToByte(text.c_str() + i + 2) << 8));
    }
    return out;
}

int FieldBlockSize(const std::string& text) {
    const size_t at = text.find("BlockSize=");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 10);
}

class DualTest : public ::testing::Test {
protected:
    void SetUp() override {
        nettest::ClearForwardables();
        nettest::TakeQueuedCalls();
        udpPort = nettest::FreeUdpPort();
        SetComputerDualLocalAddress(0, "127.0.0.1");
        SetComputerDualLocalAddress(1, "127.0.0.2");
    }
    void TearDown() override {
        CloseAllPorts();
        SetComputerDualLocalAddress(0, nullptr);
        SetComputerDualLocalAddress(1, nullptr);
        ScanOptions.nRetryCountOnWriteTimeOut = 0;
    }

    // Port 0 as a panel whose cycle the test runs, its peer on 127.0.0.2.
    void StartManualPanel(const std::string& extra = "", int pstoCount = 0) {
        ASSERT_TRUE(peer.BindUdp("127.0.0.2", udpPort, udpPort));
        project.WriteScanFile(0, kMemory + DualLine(0, "127.0.0.2", udpPort, pstoCount) + extra);
        InitAllPorts(nullptr);
        panel = GetScanPort(0);
        ASSERT_TRUE(ComputerDualLinkOpen(0));
    }
    // Cycles the panel over ms of fake time in 100-ms steps.
    void Run(plat::ScopedFakeClock& clock, int ms) {
        for (int t = 0; t < ms; t += 100) {
            clock->Advance(100);
            ComputerDualCycle(panel);
        }
    }
    bool Active(int port = 0) { return GetScanPort(port)->computerDualActive.load() != 0; }
    uint16_t DuplexWord(int port) { return GetScanPort(port)->systemMemory[4]; }

    // A panel that has made itself active, its peer heard from as standby.
    void MakeActiveWithStandbyPeer(plat::ScopedFakeClock& clock) {
        Run(clock, 3500);
        ASSERT_TRUE(Active());
        peer.Collect(50);
        peer.SendFrame(NetCommand::DualStatus, 0, "ServerActive=0,PSTO=0");
    }

    nettest::TestProject project;
    uint16_t udpPort = 0;
    Peer peer;
    ScanPort* panel = nullptr;
};

// A new link first says that the link of the panel's earlier life is closed (it may have been
// killed, and sent no closing notice), then gives its status.
TEST_F(DualTest, LonePanelBecomesActiveAfterThreeSeconds) {
    plat::ScopedFakeClock clock;
    StartManualPanel();
    RxFrame f;
    ASSERT_TRUE(peer.Next(f, 1000));
    EXPECT_EQ(f.command, NetCommand::DualClosing);
    EXPECT_EQ(f.text, "Port=0,BroadCastPort=0,");
    ASSERT_TRUE(peer.Next(f, 1000));
    EXPECT_EQ(f.command, NetCommand::DualStatus);
    EXPECT_EQ(f.text, "ServerActive=0,PSTO=0");
    Run(clock, 1500);
    EXPECT_FALSE(Active());
    Run(clock, 1600);
    EXPECT_TRUE(Active());
    EXPECT_EQ(DuplexWord(0), 0x2);
    std::vector<RxFrame> frames = peer.Collect(100);
    bool takeover = false;
    for (const RxFrame& r : frames) takeover = takeover || (r.command == NetCommand::DualTakeover && r.text.empty());
    EXPECT_TRUE(takeover);
    Run(clock, 2100);
    ASSERT_TRUE(peer.WaitFor(NetCommand::DualStatus, f, 1000));
    EXPECT_EQ(f.text, "ServerActive=1,PSTO=0");
}

// A peer given by name is looked up off the thread that serves the link (here the test's, as
// the window's thread serves a port without its own thread): a slow lookup holds up neither the
// port's start nor its cycles, and its answer is used once it comes.
TEST_F(DualTest, APeerNameIsLookedUpWithoutHoldingUpTheLink) {
    // The lookup answers only when the test lets it (or after 10 s): a start or a cycle that
    // waited for it would find it answered afterwards.
    static std::atomic<int> lookups{0};
    static std::atomic<bool> release{false};
    static std::atomic<bool> answered{false};
    SetDualNameResolverForTest([](const std::string& host, in_addr& out) {
        ++lookups;
        for (int i = 0; i < 1000 && !release.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        answered = true;
        if (host != "panel-b") return false;
        return inet_pton(AF_INET, "127.0.0.2", &out) == 1;
    });
    plat::ScopedFakeClock clock;
    ASSERT_TRUE(peer.BindUdp("127.0.0.2", udpPort, udpPort));
    project.WriteScanFile(0, kMemory + DualLine(0, "panel-b", udpPort, 0));
    InitAllPorts(nullptr);
    panel = GetScanPort(0);
    ASSERT_TRUE(ComputerDualLinkOpen(0));
    for (int i = 0; i < 5; ++i) {
        clock->Advance(100);
        ComputerDualCycle(panel);
    }
    EXPECT_FALSE(answered.load()) << "the start or a cycle waited for the lookup";
    RxFrame f;
    EXPECT_FALSE(peer.Next(f, 10)) << "nothing sent before the name is known";
    // Once the lookup has answered, the next cycle uses it and the status goes out at its time.
    release = true;
    for (int i = 0; i < 1000 && !answered.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(answered.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the lookup's thread keeps its answer
    Run(clock, 2100);
    ASSERT_TRUE(peer.WaitFor(NetCommand::DualStatus, f, 1000));
    EXPECT_EQ(f.text, "ServerActive=0,PSTO=0");
    EXPECT_EQ(lookups.load(), 1);
    SetDualNameResolverForTest(nullptr);
}

TEST_F(DualTest, StandbyFollowsTheActivePeerUntilItFallsSilent) {
    plat::ScopedFakeClock clock;
    StartManualPanel();
    for (int second = 0; second < 6; ++second) {
        peer.SendFrame(NetCommand::DualStatus, 0, "ServerActive=1,PSTO=0");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Run(clock, 1000);
    }
    EXPECT_FALSE(Active());
    EXPECT_EQ(DuplexWord(0), 0x5);  // peer alive, peer active

    Run(clock, 7500);  // 8.5 s since the last status
    EXPECT_FALSE(Active());
    Run(clock, 5000);
    EXPECT_TRUE(Active());
    EXPECT_EQ(DuplexWord(0), 0x2);

    // A takeover notice makes it standby at once; a closing notice marks the peer gone at once.
    peer.SendFrame(NetCommand::DualStatus, 0, "ServerActive=1,PSTO=0");
    peer.SendFrame(NetCommand::DualTakeover, 0, "");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Run(clock, 200);
    EXPECT_FALSE(Active());
    EXPECT_EQ(DuplexWord(0), 0x5);
    peer.SendFrame(NetCommand::DualClosing, 0, "Port=0,BroadCastPort=0,");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Run(clock, 100);
    EXPECT_EQ(DuplexWord(0) & 0x1, 0);
}

// A standby held up 20 s (stopped, starved of the processor) while its active peer went on
// speaking reads what came before it judges the peer silent: it stays standby, sends no notice.
// Its takeover was armed at its start, before it heard the peer, so one made on old news would
// come at once and depose the active peer.
TEST_F(DualTest, AStandbyHeldUpReadsWhatCameBeforeItJudgesThePeerSilent) {
    plat::ScopedFakeClock clock;
    StartManualPanel();
    for (int second = 0; second < 4; second += 2) {
        peer.SendFrame(NetCommand::DualStatus, 0, kActiveStatus);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Run(clock, 2000);
    }
    ASSERT_FALSE(Active());
    ASSERT_EQ(DuplexWord(0), 0x5);
    peer.Collect(20);
    for (int second = 0; second < 20; second += 2) {
        peer.SendFrame(NetCommand::DualStatus, 0, kActiveStatus);
        clock->Advance(2000);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Run(clock, 100);
    EXPECT_FALSE(Active());
    EXPECT_EQ(DuplexWord(0), 0x5);
    for (const RxFrame& f : peer.Collect(50)) EXPECT_NE(f.command, NetCommand::DualTakeover);
}

TEST_F(DualTest, StandbyTakesOverFromAPeerThatReportsTimeOuts) {
    plat::ScopedFakeClock clock;
    StartManualPanel("", 3);
    GetScanPort(0)->timeOutRun = 50;  // the device is closed: the count goes back to 0
    for (int step = 0; step < 8 && !Active(); ++step) {
        peer.SendFrame(NetCommand::DualStatus, 0, "ServerActive=1,PSTO=1");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Run(clock, 500);
    }
    EXPECT_TRUE(Active());
    EXPECT_EQ(GetScanPort(0)->timeOutRun, 0);
    RxFrame f;
    EXPECT_TRUE(peer.WaitFor(NetCommand::DualTakeover, f, 1000));
}

constexpr const char* kPeerStandby = "ServerActive=0,PSTO=0";
constexpr const char* kPeerActive = "ServerActive=1,PSTO=0";

// How long past its 3 s a takeover came: steps the panel 1 ms at a time from a standby state in
// which its takeover is not armed yet until it is active; the takeover timer ends at the third
// change of the clock's second after the arming. -1 when it is not active within 25 s. With a
// peer, that peer says every 2 s that it is standby, so it is heard alive however long it takes.
int TakeoverPastThreeSeconds(plat::ScopedFakeClock& clock, ScanPort* panel, Peer* standbyPeer = nullptr) {
    auto pending = [&] { return panel->computerDualState.status[kDualTakeoverPending].load() != 0; };
    int expiry = -1;
    for (int t = 0; t < 25000; ++t) {
        if (standbyPeer != nullptr && t % 2000 == 1999) {
            standbyPeer->SendFrame(NetCommand::DualStatus, 0, kPeerStandby);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        clock->Advance(1);
        ComputerDualCycle(panel);
        if (expiry < 0 && pending()) expiry = t + 3000 - plat::GetLocalTime().millisecond;
        if (panel->computerDualActive.load() != 0) return expiry < 0 ? -1 : t - expiry;
    }
    return -1;
}

// What the peer says, in order, in one datagram: status texts, and "notice" for its takeover
// notice.
void Say(Peer& peer, const std::vector<std::string>& words) {
    std::string datagram;
    for (const std::string& w : words) {
        datagram += w == "notice" ? nettest::Built(NetCommand::DualTakeover, 0, "")
                                  : nettest::Built(NetCommand::DualStatus, 0, w);
    }
    peer.Send(datagram);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// The peer's notice meets this panel's takeover, and the peer then says it is standby: the two
// notices crossed, however long that took. The next takeover waits a further random time once
// its 3 s are over, from 0 to 2 s, and the range doubles with each crossing in a row up to 16 s.
// While the peer still says it is active after its notice, it may not have seen this panel's
// notice yet: that settles nothing. The first takeover after start, and the first after the peer
// fell silent, keep their plain 3 s, and a crossing of a takeover that waited nothing further
// starts the row again at 2 s.
TEST_F(DualTest, TakeoversAfterCrossingsInARowWaitAFurtherRandomTimeInADoublingRange) {
    plat::ScopedFakeClock clock;
    StartManualPanel();
    EXPECT_EQ(TakeoverPastThreeSeconds(clock, panel), 0);
    const dual::TieBreak& tie = dual::LinkOf(panel)->tieBreak;
    std::set<int> delays;
    for (uint32_t range : {2000u, 4000u, 8000u, 16000u, 16000u}) {
        Say(peer, {"notice", kPeerActive});
        Run(clock, 4000);  // long past any window of time: only what the peer says next counts
        Say(peer, {kPeerStandby});
        const int past = TakeoverPastThreeSeconds(clock, panel, &peer);
        EXPECT_EQ(tie.rangeMs, range);
        EXPECT_GE(past, 0) << range;
        EXPECT_LE(past, static_cast<int>(range)) << range;
        delays.insert(past);
    }
    EXPECT_GT(delays.size(), 1u) << "the further time is drawn anew after each crossing";

    // A notice, and then nothing more from the peer: once it counts as silent (10 s after its
    // last status), the takeover comes after the plain 3 s.
    Say(peer, {"notice", kPeerActive});
    EXPECT_EQ(TakeoverPastThreeSeconds(clock, panel), 0);

    // The peer is back and claims the port too: this panel takes over again after its plain 3 s,
    // and a crossing of that takeover is the first in a row.
    peer.Collect(20);
    Say(peer, {kPeerActive});
    Run(clock, 4000);
    RxFrame f;
    ASSERT_TRUE(peer.WaitFor(NetCommand::DualTakeover, f, 1000));
    Say(peer, {"notice", kPeerStandby});
    Run(clock, 100);
    EXPECT_EQ(tie.rangeMs, 2000u);
}

// A notice of the peer that did not cross this panel's owes nothing, however soon or late it
// came: the panel's next takeover keeps its plain 3 s. The peer is heard alive all along; each
// case ends with its notice, once this panel has taken over, and then the peer says it is
// standby, which makes the panel take over again. After a crossing that takeover would wait.
struct LateNotice {
    const char* name;
    bool psto;  // this panel reports PSTO when the notice comes
    // What the peer says before its notice, 2 s apart; the words of one group come in one datagram.
    std::vector<std::vector<std::string>> before;
};

void PrintTo(const LateNotice& notice, std::ostream* os) { *os << notice.name; }

class DualLateNoticeTest : public DualTest, public ::testing::WithParamInterface<LateNotice> {};

TEST_P(DualLateNoticeTest, OwesNoFurtherWait) {
    plat::ScopedFakeClock clock;
    StartManualPanel("", 3);
    ASSERT_EQ(TakeoverPastThreeSeconds(clock, panel), 0);
    if (GetParam().psto) {
        panel->deviceOpen = 1;  // the active panel's device times out
        panel->timeOutRun = 5;
    }
    for (const std::vector<std::string>& words : GetParam().before) {
        Say(peer, words);
        Run(clock, 2000);
    }
    Say(peer, {"notice"});
    Run(clock, 500);
    ASSERT_FALSE(Active());
    panel->deviceOpen = 0;  // standby: the device is closed, and PSTO clears
    Say(peer, {kPeerStandby});
    EXPECT_EQ(TakeoverPastThreeSeconds(clock, panel), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Notices, DualLateNoticeTest,
    ::testing::Values(
        // It said it was active and then standby: only this panel's notice makes a panel so.
        LateNotice{"AfterThePeerSteppedDown", false, {{kPeerActive, kPeerStandby}, {kPeerStandby}}},
        // It may be the peer's takeover by rule 2.
        LateNotice{"WhileThisPanelReportsPsto", true, {{kPeerStandby}, {kPeerStandby}}},
        // This panel lost a round after a crossing (the peer's notice found it standby, waiting),
        // and the peer's notice after that finds it standby too.
        LateNotice{"WhileThisPanelIsStandby", false, {{"notice", kPeerStandby, "notice"}, {kPeerActive}}}),
    [](const ::testing::TestParamInfo<LateNotice>& info) { return std::string(info.param.name); });

TEST_F(DualTest, PeerMessagesAreStoredAndAcknowledged) {
    plat::ScopedFakeClock clock;
    StartManualPanel();
    LOCAL_PORT_STRUCT* lp = &panel->localPort;
    PokeSTRING(lp, 1, "old");
    // Two frames in one datagram.
    peer.Send(nettest::Built(NetCommand::WordBlock, 7, "BlockSize=8,Block=0100090002000A00") +
              nettest::Built(NetCommand::WordBlock, 8, "BlockSize=6,Block=030001000000"));
    peer.SendFrame(NetCommand::DwordItem, 10, "Address=1,Value=-2,");
    peer.SendFrame(NetCommand::FloatItem, 11, "Address=0,Value=2.71828E+03,");
    peer.SendFrame(NetCommand::StringItem, 12, "Address=1,BlockSize=0,Block=,");
    peer.SendFrame(NetCommand::DoubleItem, 13, "Address=1,Value=-1.50000E+00,");
    peer.SendFrame(NetCommand::Int64Item, 14, "Address=1,Value=-9000000000,");
    peer.SendFrame(NetCommand::WriteBit, 15, "Port=7,Station=1,Address=5,Value=65537,Extra1=M,Extra2=2,");
    peer.SendFrame(NetCommand::WriteWord, 16, "Port=7,Station=1,Address=6,Value=12.500000,Extra1=D,Extra2=0,");
    Peer stranger;
    ASSERT_TRUE(stranger.BindUdp("127.0.0.3", udpPort, udpPort));
    stranger.SendFrame(NetCommand::WordBlock, 17, "BlockSize=4,Block=05000700");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Run(clock, 1000);

    EXPECT_EQ(PeekWORD(lp, 1), 9);
    EXPECT_EQ(PeekWORD(lp, 2), 10);
    EXPECT_EQ(PeekWORD(lp, 3), 0);
    EXPECT_EQ(PeekWORD(lp, 5), 0);  // the stranger's block
    EXPECT_EQ(PeekDWORD(lp, 1), 0xFFFFFFFEu);
    EXPECT_FLOAT_EQ(static_cast<float>(PeekFLOAT(lp, 0)), 2718.28f);
    char text[256];
    PeekSTRING(lp, 1, text);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(PeekDOUBLE(lp, 1), -1.5);
    EXPECT_EQ(PeekINT64(lp, 1), -9000000000LL);

    std::vector<uint16_t> acks;
    for (const RxFrame& f : peer.Collect(100)) {
        if (f.command == NetCommand::Ack) acks.push_back(f.sequence);
    }
    EXPECT_EQ(acks, std::vector<uint16_t>({7, 8, 15, 16}));
    const std::vector<nettest::QueuedCall> calls = nettest::TakeQueuedCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, 0);
    EXPECT_EQ(calls[0].port, 0);  // queued on this panel's port, whatever Port= says
    EXPECT_EQ(calls[0].value, 1.0);
    EXPECT_EQ(calls[0].extra1, "M");
    EXPECT_EQ(calls[1].kind, 1);
    EXPECT_EQ(calls[1].address, 6);
    EXPECT_EQ(calls[1].value, 12.5);
}

// Acknowledges every block and forwarded write the panel sends, on its own thread.
class AutoAck {
public:
    explicit AutoAck(Peer& peer, bool acknowledge = true) : peer_(peer), acknowledge_(acknowledge) {
        thread_ = std::thread([this] {
            RxFrame f;
            while (!stop_) {
                if (!peer_.Next(f, 20)) continue;
                if (acknowledge_ && (f.command == NetCommand::WordBlock || f.command == NetCommand::WriteBit ||
                                     f.command == NetCommand::WriteWord)) {
                    peer_.SendFrame(NetCommand::Ack, f.sequence, "");
                }
                std::lock_guard<std::mutex> lock(mutex_);
                frames_.push_back(f);
            }
        });
    }
    ~AutoAck() { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::vector<RxFrame> Frames(uint16_t command) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<RxFrame> out;
        for (const RxFrame& f : frames_) {
            if (f.command == command) out.push_back(f);
        }
        return out;
    }

private:
    Peer& peer_;
    bool acknowledge_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<RxFrame> frames_;
};

TEST_F(DualTest, ActivePanelMirrorsItsWrittenMemoryInRotation) {
    plat::ScopedFakeClock clock;
    clock->SetRealSleep(true);  // acknowledgements arrive in real time
    StartManualPanel("BUF_LENGTH, 1200\n");
    LOCAL_PORT_STRUCT* lp = &panel->localPort;
    for (int i = 0; i < 1200; ++i) PokeWORD(lp, static_cast<uint16_t>(i), static_cast<uint16_t>(i + 1));
    PokeFLOAT(lp, 1, 2718.2818f);
    PokeSTRING(lp, 0, "");
    MakeActiveWithStandbyPeer(clock);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    AutoAck ack(peer);
    // A block goes once the one before is acknowledged.
    for (int cycle = 0; cycle < 3; ++cycle) {
        const size_t sent = ack.Frames(NetCommand::WordBlock).size();
        ComputerDualCycle(panel);
        for (int waited = 0; waited < 1000 && ack.Frames(NetCommand::WordBlock).size() == sent; ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // its acknowledgement arrives
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ack.Stop();

    const std::vector<RxFrame> blocks = ack.Frames(NetCommand::WordBlock);
    ASSERT_EQ(blocks.size(), 3u);
    std::vector<int> third;
    for (int i = 1001; i < 1200; ++i) third.push_back(i);
    for (int i = 0; i <= 300; ++i) third.push_back(i);
    std::vector<int> first;
    for (int i = 1; i <= 500; ++i) first.push_back(i);
    EXPECT_EQ(WordBlockIndexes(blocks[0].text), first);
    EXPECT_EQ(FieldBlockSize(blocks[0].text), 2000);
    EXPECT_EQ(blocks[0].text.size(), std::string("BlockSize=2000,Block=").size() + 4000);
    EXPECT_EQ(WordBlockIndexes(blocks[2].text), third);

    const std::vector<RxFrame> floats = ack.Frames(NetCommand::FloatItem);
    ASSERT_FALSE(floats.empty());
    EXPECT_EQ(floats[0].text, "Address=1,Value=2.71828E+03,");
    const std::vector<RxFrame> strings = ack.Frames(NetCommand::StringItem);
    ASSERT_FALSE(strings.empty());
    EXPECT_EQ(strings[0].text, "Address=0,BlockSize=0,Block=,");
}

// The acknowledgements of the WORD blocks pace the rounds of mirroring, but a round goes while the
// block of the round before is still to be acknowledged: a standby served once a scan step, whose
// acknowledgement comes a little after the active panel's next step, still gets a round at every
// step. While two blocks wait the round waits, until one is acknowledged or 3 s have passed.
TEST_F(DualTest, ARoundOfMirroringWaitsOnlyWhileTwoBlocksAwaitTheirAcknowledgement) {
    plat::ScopedFakeClock clock;
    StartManualPanel();
    LOCAL_PORT_STRUCT* lp = &panel->localPort;
    PokeWORD(lp, 1, 5);
    PokeFLOAT(lp, 0, 1.5f);
    MakeActiveWithStandbyPeer(clock);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // One cycle 10 ms on: the WORD blocks and FLOAT values it sent.
    auto round = [&](std::vector<uint16_t>& blocks) {
        clock->Advance(10);
        ComputerDualCycle(panel);
        int floats = 0;
        for (const RxFrame& f : peer.Collect(30)) {
            if (f.command == NetCommand::WordBlock) blocks.push_back(f.sequence);
            if (f.command == NetCommand::FloatItem) ++floats;
        }
        return floats;
    };
    std::vector<uint16_t> blocks;
    EXPECT_EQ(round(blocks), 1);
    EXPECT_EQ(round(blocks), 1);  // the first block's acknowledgement is still to come
    EXPECT_EQ(round(blocks), 0);
    ASSERT_EQ(blocks.size(), 2u);
    peer.SendFrame(NetCommand::Ack, blocks[0], "");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(round(blocks), 1);
    EXPECT_EQ(round(blocks), 0);
    EXPECT_EQ(blocks.size(), 3u);
    clock->Advance(3000);
    EXPECT_EQ(round(blocks), 1);
    EXPECT_EQ(round(blocks), 1);
    EXPECT_EQ(blocks.size(), 5u);
}

// A write goes to the active peer and leaves the queue once the peer acknowledges it. Without an
// acknowledgement it is kept, and goes again every 3 s under the same sequence number while the
// peer is heard active (the retries of device writes play no part); after 10 s with neither an
// acknowledgement nor memory from the peer, the panel says once that the peer does not hear it.
TEST_F(DualTest, StandbyHandsItsWritesToTheActivePeerUntilTheyAreAcknowledged) {
    plat::ScopedFakeClock clock;
    clock->SetRealSleep(true);
    StartManualPanel();
    peer.SendFrame(NetCommand::DualStatus, 0, "ServerActive=1,PSTO=0");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Run(clock, 200);
    ASSERT_FALSE(Active());

    ForwardedWrite bit{};
    bit.kind = 0;
    bit.station = 3;
    bit.address = 4;
    std::memcpy(bit.extra1, u"M,Address=99", sizeof(u"M,Address=99"));
    bit.extra2 = 2;
    bit.value = 1;
    nettest::QueueForwardable(0, bit);
    {
        AutoAck ack(peer);
        ComputerDualCycle(panel);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ComputerDualCycle(panel);  // takes the acknowledgement
        ack.Stop();
        const std::vector<RxFrame> writes = ack.Frames(NetCommand::WriteBit);
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].text, "Port=0,Station=3,Address=4,Value=1,Extra1=M,Extra2=2,");
        EXPECT_EQ(nettest::ForwardableCount(0), 0);
    }

    clock->SetRealSleep(false);
    ScanOptions.nRetryCountOnWriteTimeOut = 2;
    ForwardedWrite word{};
    word.kind = 1;
    word.address = 9;
    word.value = 12.5;
    nettest::QueueForwardable(0, word);
    AutoAck silent(peer, false);
    const int32_t messagesBefore = LastMessageCounter();
    for (int second = 0; second < 14; ++second) {
        if (second % 2 == 0) peer.SendFrame(NetCommand::DualStatus, 0, "ServerActive=1,PSTO=0");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Run(clock, 1000);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    silent.Stop();
    const std::vector<RxFrame> writes = silent.Frames(NetCommand::WriteWord);
    ASSERT_EQ(writes.size(), 5u);  // at 0, 3, 6, 9 and 12 s
    for (const RxFrame& w : writes) {
        EXPECT_EQ(w.text, "Port=0,Station=0,Address=9,Value=12.500000,Extra1=,Extra2=0,");
        EXPECT_EQ(w.sequence, writes[0].sequence);
    }
    EXPECT_EQ(nettest::ForwardableCount(0), 1);
    EXPECT_EQ(LastMessageCounter(), messagesBefore + 1);
    std::string message;
    GetLastMessageText(message);
    EXPECT_NE(message.find("Port:000 the active duplex panel does not hear this panel"), std::string::npos) << message;

    // A late acknowledgement of it still counts.
    peer.SendFrame(NetCommand::Ack, writes[0].sequence, "");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Run(clock, 100);
    EXPECT_EQ(nettest::ForwardableCount(0), 0);
}

// How the link between two panels behaves, and how often each panel runs its link cycle.
struct LinkShape {
    uint32_t delayMs = 0;      // each way, as a radio or WAN line holds a datagram
    uint32_t cycleMs = 1;      // the link's own thread, or the scan step the link runs inside
    uint32_t openBlockMs = 0;  // a panel that has become active blocks this long in its next step
                               // before the cycle (it opens the port's device, which gives no answer)
};

// Two panels in this process on one fake clock, each cycle stepped by the test in the same
// millisecond: two panels whose clocks agree to the millisecond, the worst case of being in step.
// They talk through a relay the test pumps between steps, so a datagram takes one step (or the
// shape's delay) and the link can be cut. The ports have no memory, so no cycle waits for an
// acknowledgement.
class InStepPair {
public:
    // Port 0 on 127.0.0.1 starts first, port 1 on 127.0.0.2 startApartMs later.
    InStepPair(nettest::TestProject& project, plat::ScopedFakeClock& clock, uint16_t udpPort, int startApartMs,
               LinkShape shape = {})
        : shape_(shape) {
        opened = relay.Open("127.0.0.3", "127.0.0.1", "127.0.0.4", "127.0.0.2", udpPort);
        relay.Delay(shape.delayMs, shape.delayMs);
        project.WriteScanFile(0, "BUF_LENGTH, 0\n" + DualLine(0, "127.0.0.3", udpPort, 0));
        const std::string second = "BUF_LENGTH, 0\n" + DualLine(0, "127.0.0.4", udpPort, 0);
        if (startApartMs == 0) project.WriteScanFile(1, second);
        InitAllPorts(nullptr);
        if (startApartMs > 0) {
            for (int t = 0; t < startApartMs; ++t) Step(clock);
            project.WriteScanFile(1, second);
            RestartPort(1);
        }
        opened = opened && ComputerDualLinkOpen(0) && ComputerDualLinkOpen(1);
    }
    void Step(plat::ScopedFakeClock& clock) {
        clock->Advance(1);
        ++now;
        int tookOver = -1;
        for (int port : {0, 1}) {
            if (!CycleDue(port)) continue;
            const bool pending = Pending(port);
            ComputerDualCycle(GetScanPort(port));
            if (pending && !Pending(port)) tookOver = port;
        }
        if (Active(0) && Active(1) && !bothActive_) ++bothActiveTimes;
        bothActive_ = Active(0) && Active(1);
        const uint64_t carried[2] = {relay.CarriedTo(0), relay.CarriedTo(1)};
        if (tookOver < 0 || relay.cut()) {
            relay.Pump();
        } else {
            // A takeover notice went out. A busy machine may hand a loopback datagram on a little
            // later, and a real millisecond is many steps here: the relay takes the notice in
            // before the next step, as it would within a millisecond between two panels.
            for (int waited = 0; waited < 500 && relay.Pump() == 0; ++waited) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        // What the relay carried on reaches the panel before its next step.
        for (int port : {0, 1}) {
            const dual::DualLink* link = dual::LinkOf(GetScanPort(port));
            if (link == nullptr || relay.CarriedTo(port) == carried[port]) continue;
            pollfd in{link->fd, POLLIN, 0};
            poll(&in, 1, 500);
        }
    }
    static bool Pending(int port) { return GetScanPort(port)->computerDualState.status[kDualTakeoverPending].load() != 0; }
    static bool Active(int port) { return GetScanPort(port)->computerDualActive.load() != 0; }
    static uint16_t Word(int port) { return GetScanPort(port)->systemMemory[4]; }
    // One panel active and the other standby, each hearing the other (SYSTEM word 4: peer alive
    // and active, peer alive and peer active).
    static bool Settled() { return (Word(0) == 0x3 && Word(1) == 0x5) || (Word(0) == 0x5 && Word(1) == 0x3); }
    // Steps until done() holds (true) or limitMs passed.
    bool RunUntil(plat::ScopedFakeClock& clock, const std::function<bool()>& done, int limitMs) {
        for (int t = 0; t < limitMs; ++t) {
            if (done()) return true;
            Step(clock);
        }
        return done();
    }
    // Settled within limitMs and then for holdMs on end. A crossing passes through a settled
    // look for a while (one panel has taken the notice, the other not yet), so the settling is
    // the last time it looks so.
    bool SettlesAndHolds(plat::ScopedFakeClock& clock, int limitMs, int holdMs) {
        for (const int start = now; now - start <= limitMs;) {
            if (!Settled()) {
                Step(clock);
            } else if (!RunUntil(clock, [] { return !Settled(); }, holdMs)) {
                return true;
            }
        }
        return false;
    }

    vltest::UdpRelay relay;
    bool opened = false;
    int now = 0;             // steps (fake milliseconds) so far
    int bothActiveTimes = 0;  // how often both panels became active at once: their notices crossed

private:
    // Whether the port's cycle runs in this millisecond. A panel that has become active first
    // opens its device, in a step that may block before its cycle.
    bool CycleDue(int port) {
        if (now < nextCycle_[port]) return false;
        if (!inOpen_[port]) {
            if (!Active(port)) deviceOpen_[port] = false;
            if (Active(port) && !deviceOpen_[port] && shape_.openBlockMs > 0) {
                deviceOpen_[port] = true;
                inOpen_[port] = true;
                nextCycle_[port] = now + static_cast<int>(shape_.openBlockMs);
                return false;
            }
        }
        inOpen_[port] = false;
        nextCycle_[port] = now + static_cast<int>(shape_.cycleMs);
        return true;
    }

    LinkShape shape_;
    int nextCycle_[2] = {0, 0};
    bool inOpen_[2] = {false, false};
    bool deviceOpen_[2] = {false, false};
    bool bothActive_ = false;
};

std::string Words() {
    return "words " + std::to_string(InStepPair::Word(0)) + "/" + std::to_string(InStepPair::Word(1));
}

// Both start in the same millisecond: their takeover delays end together and their takeover
// notices cross, so both become standby, and the next round starts in step again. The tie has
// to be broken for them to settle on one active panel.
TEST_F(DualTest, PanelsStartedInStepSettleOnOneActivePanel) {
    plat::ScopedFakeClock clock;
    InStepPair pair(project, clock, udpPort, 0);
    ASSERT_TRUE(pair.opened);
    EXPECT_TRUE(pair.SettlesAndHolds(clock, 20000, 10000)) << Words();
}

// Started 2 s apart, the pair settles at once, and its status messages go out in the same
// second. When its link is cut the standby hears nothing for 10 s and takes over, and both are
// active. When the link heals, both hear the conflict in the same second and their takeover
// notices cross; they must still settle on one, cut after cut.
TEST_F(DualTest, PanelsInStepSettleAgainAfterACutLinkHeals) {
    plat::ScopedFakeClock clock;
    InStepPair pair(project, clock, udpPort, 2000);
    ASSERT_TRUE(pair.opened);
    ASSERT_TRUE(pair.SettlesAndHolds(clock, 5000, 3000)) << Words();
    EXPECT_TRUE(Active(0));
    for (int round = 0; round < 3; ++round) {
        pair.relay.Cut(true);
        ASSERT_TRUE(pair.RunUntil(clock, [&] { return Active(0) && Active(1); }, 20000)) << round << " " << Words();
        pair.relay.Cut(false);
        EXPECT_TRUE(pair.SettlesAndHolds(clock, 20000, 10000)) << round << " " << Words();
    }
}

// Started in the same millisecond, two panels settle on one active panel however slow their
// link: a line that holds each datagram 2.1 s each way, a link served only by a 2.5 s scan step
// (its takeover step runs before its receive, so a notice waits for the next step), and panels
// whose step blocks 3 s opening the device after each takeover. Their first notices cross, and
// go on crossing unless each panel tells a crossing from what the other said, however late it
// hears it, and draws its further wait from a range wider than the link's delay.
struct SlowLink {
    const char* name;
    LinkShape shape;
};

void PrintTo(const SlowLink& link, std::ostream* os) { *os << link.name; }

class DualSlowLinkTest : public DualTest, public ::testing::WithParamInterface<SlowLink> {};

TEST_P(DualSlowLinkTest, PanelsStartedInStepSettleOnOneActivePanel) {
    plat::ScopedFakeClock clock;
    InStepPair pair(project, clock, udpPort, 0, GetParam().shape);
    ASSERT_TRUE(pair.opened);
    EXPECT_TRUE(pair.SettlesAndHolds(clock, 600000, 20000)) << Words() << " at " << pair.now << " ms";
    EXPECT_GT(pair.bothActiveTimes, 0) << "the notices never crossed: the case does not test the tie-break";
}

INSTANTIATE_TEST_SUITE_P(Links, DualSlowLinkTest,
                         ::testing::Values(SlowLink{"Delay2100MsEachWay", {2100, 1, 0}},
                                           SlowLink{"InsideA2500MsScanStep", {0, 2500, 0}},
                                           SlowLink{"StepBlocks3sOpeningTheDevice", {0, 20, 3000}}),
                         [](const ::testing::TestParamInfo<SlowLink>& info) { return std::string(info.param.name); });

bool WaitUntil(const std::function<bool()>& done, int limitMs) {
    for (int waited = 0; waited < limitMs; waited += 10) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

TEST_F(DualTest, TwoPanelsShareAPortAndTheStandbyTakesOverWhenTheActiveStops) {
    // Panel A is port 0 on 127.0.0.1, panel B port 1 on 127.0.0.2; both run their own link thread.
    project.WriteScanFile(0, "BUF_LENGTH, 10\n" + DualLine(1, "127.0.0.2", udpPort, 0));
    InitAllPorts(nullptr);
    ASSERT_TRUE(ComputerDualLinkOpen(0));
    ASSERT_TRUE(WaitUntil([&] { return Active(0); }, 5000));  // alone, A takes the port

    project.WriteScanFile(1, "BUF_LENGTH, 10\n" + DualLine(1, "127.0.0.1", udpPort, 0));
    RestartPort(1);
    ASSERT_TRUE(ComputerDualLinkOpen(1));
    ASSERT_TRUE(WaitUntil([&] { return (DuplexWord(1) & 0x5) == 0x5; }, 5000));  // B hears A as active
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    EXPECT_TRUE(Active(0));
    EXPECT_FALSE(Active(1));

    // A's memory reaches B; a write queued on B is carried to A and queued there.
    PokeWORD(&GetScanPort(0)->localPort, 5, 1234);
    EXPECT_TRUE(WaitUntil([&] { return PeekWORD(&GetScanPort(1)->localPort, 5) == 1234; }, 3000));
    ForwardedWrite bit{};
    bit.station = 1;
    bit.address = 2;
    bit.value = 1;
    nettest::QueueForwardable(1, bit);
    std::vector<nettest::QueuedCall> calls;
    EXPECT_TRUE(WaitUntil([&] {
        for (const auto& c : nettest::TakeQueuedCalls()) calls.push_back(c);
        return !calls.empty();
    }, 3000));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].port, 0);
    EXPECT_EQ(nettest::ForwardableCount(1), 0);

    // A stops: B takes the port.
    ClosePort(0);
    EXPECT_TRUE(WaitUntil([&] { return Active(1); }, 5000));
    EXPECT_EQ(DuplexWord(1), 0x2);
}

}  // namespace
