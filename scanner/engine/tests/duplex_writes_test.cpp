// Writes across the duplex link. Two panels in this process share a device: panel A is port 0 on
// 127.0.0.1, panel B port 1 on 127.0.0.2, both on the fake driver, whose writes together are what
// the device got. The test steps both by hand on one fake clock, through a relay that loses,
// delays and cuts datagrams per direction. Each case settles A active and B standby, puts writes
// on the standby, fails the link or a panel on the way, and checks what the device got: every
// write once, in the order put on its panel.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/testsupport/udp_relay.h"
#include "scanner/engine/duplex_stop.h"
#include "scanner/engine/tests/scan_fixture.h"
#include "scanner/host/scan_memory.h"
#include "scanner/host/write_queue.h"
#include "scanner/netserver/computer_dual.h"
#include "scanner/netserver/computer_dual_link.h"
#include "scanner/netserver/net_message.h"

namespace {

using enginetest::Fake;
using enginetest::FakePort;
using enginetest::FakeWrite;

struct DeviceWrite {
    int address;
    double value;
    bool operator==(const DeviceWrite&) const = default;
};

// The command of a datagram that holds one frame (bytes 1-4, "%04X").
bool Carries(const uint8_t* bytes, size_t length, uint16_t command) {
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04X", command);
    return length > 5 && bytes[0] == kNetStx && std::memcmp(bytes + 1, digits, 4) == 0;
}

std::string Text(const std::vector<DeviceWrite>& writes) {
    std::string out;
    for (const DeviceWrite& w : writes) out += std::to_string(w.address) + "=" + std::to_string(static_cast<int>(w.value)) + " ";
    return out;
}

// Whether the device got what was put on each panel, once and in order. mayRepeatOne: one write,
// in all, may come a second time right after itself (the active panel vanished between carrying
// it out and acknowledging it). An empty answer is a pass.
std::string Compare(const std::vector<DeviceWrite> (&put)[2], const std::vector<DeviceWrite>& device, bool mayRepeatOne) {
    auto ofPanel = [&](int panel, const DeviceWrite& w) {
        for (const DeviceWrite& p : put[panel]) {
            if (p.address == w.address) return true;
        }
        return false;
    };
    int repeats = 0;
    for (int panel = 0; panel < 2; ++panel) {
        std::vector<DeviceWrite> got;
        for (const DeviceWrite& w : device) {
            if (ofPanel(panel, w)) got.push_back(w);
        }
        size_t i = 0;
        for (size_t j = 0; j < got.size(); ++j) {
            if (i < put[panel].size() && got[j] == put[panel][i]) {
                ++i;
            } else if (j > 0 && got[j] == got[j - 1] && mayRepeatOne && repeats++ == 0) {
                continue;
            } else {
                return "panel " + std::to_string(panel) + " put: " + Text(put[panel]) + "\ndevice got: " + Text(got);
            }
        }
        if (i != put[panel].size()) {
            return "panel " + std::to_string(panel) + " put: " + Text(put[panel]) + "\ndevice got: " + Text(got);
        }
    }
    for (const DeviceWrite& w : device) {
        if (!ofPanel(0, w) && !ofPanel(1, w)) return "the device got a write nobody put: " + Text({w});
    }
    return "";
}

// Every line the program's log got (standard error, in the program).
class LogLines {
public:
    LogLines() {
        plat::SetDiagnosticHandler([this](const std::string& text) { lines_.push_back(text); });
    }
    ~LogLines() { plat::SetDiagnosticHandler(nullptr); }
    int Count(const std::string& part) const {
        int n = 0;
        for (const std::string& line : lines_) n += line.find(part) != std::string::npos ? 1 : 0;
        return n;
    }

private:
    std::vector<std::string> lines_;
};

struct WriteCase;

// The two panels, their relay and the device.
class Bench {
public:
    Bench(enginetest::TestProject& project, plat::FakeClock& clock) : project_(project), clock_(clock) {}

    bool Start(const WriteCase& c);
    // One millisecond: each running panel's scan step (and beside it, for a panel whose link has
    // a thread of its own, its link cycle), then the relay.
    void Step();
    void RunFor(int ms) {
        for (int t = 0; t < ms; ++t) Step();
    }
    bool RunUntil(const std::function<bool()>& done, int limitMs) {
        for (int t = 0; t < limitMs && !done(); ++t) Step();
        return done();
    }
    void Put(int panel, int address, double value) {
        AddWaitWriteAnalogOut(panel, 1, address, "", 0, value);
        put[panel].push_back({address, value});
    }
    // count writes to first, first + 1, ... (value 1000 + address), 25 ms apart.
    void PutSeries(int panel, int first, int count) {
        for (int i = 0; i < count; ++i) {
            Put(panel, first + i, 1000 + first + i);
            RunFor(25);
        }
    }
    // A stopped panel keeps its socket: what the peer sends waits there until it runs again.
    void Pause(int panel, bool on) { paused_[panel] = on; }
    // The panel's way to the device stops: its reads and writes time out, and reach nothing.
    void StopDeviceWay(int panel) {
        FakePort& fake = Fake(panel);
        std::lock_guard<std::mutex> hold(fake.mutex);
        fake.defaultRead = PROTOCOL_TIMEOUT;
        fake.defaultWrite = PROTOCOL_TIMEOUT;
        refused_[panel] = true;
    }
    // The device refuses the panel's writes (code bad), or takes them again.
    void RefuseWrites(int panel, bool on) {
        FakePort& fake = Fake(panel);
        std::lock_guard<std::mutex> hold(fake.mutex);
        fake.defaultWrite = on ? PROTOCOL_CODE_BAD : PROTOCOL_OK;
        refused_[panel] = on;
    }
    // Killed, as with kill -9, and started again at once, as a service manager does: no closing
    // notice goes out, and the new process numbers its messages from 1, as the killed one did.
    void KillAndStartAgain(int panel) {
        relay.Cut(true);
        ClosePort(panel);
        relay.Pump();
        relay.Cut(false);
        SetNetSequenceForTest(0);
        InitPort(nullptr, panel);
    }
    // Gone at once, as with kill -9: nothing more from or to it.
    void Kill(int panel) {
        killed_[panel] = true;
        relay.Cut(true);
    }
    // The program's orderly stop of that panel, while the other runs on.
    void StopInOrder(int panel) {
        std::vector<int> ports{panel};
        BeginDuplexStop(ports);
        stopping_[panel] = true;
        stopStart_[panel] = now;
    }
    static bool Active(int panel) { return GetScanPort(panel)->computerDualActive.load() != 0; }
    bool Running(int panel) const { return !paused_[panel] && !killed_[panel] && !stopped_[panel]; }
    // Every write put reached the device, and nothing waits on a running panel.
    bool AllCarriedOut() const {
        for (const std::vector<DeviceWrite>& writes : put) {
            for (const DeviceWrite& w : writes) {
                bool got = false;
                for (const DeviceWrite& d : device) got = got || d == w;
                if (!got) return false;
            }
        }
        for (int panel = 0; panel < 2; ++panel) {
            if (Running(panel) && WriteQueueLength(GetScanPort(panel)->writeQueue) != 0) return false;
        }
        return true;
    }

    vltest::UdpRelay relay;
    std::vector<DeviceWrite> put[2];
    std::vector<DeviceWrite> device;
    int now = 0;               // fake milliseconds stepped
    int lastBothActive = -1;   // the last millisecond both panels were active

private:
    enginetest::TestProject& project_;
    plat::FakeClock& clock_;
    uint16_t udpPort_ = 0;
    bool linkThread_[2] = {false, false};
    bool paused_[2] = {false, false};
    bool refused_[2] = {false, false};  // what the panel writes does not reach the device
    bool killed_[2] = {false, false};
    bool stopping_[2] = {false, false};
    bool stopped_[2] = {false, false};
    int stopStart_[2] = {0, 0};
};

struct WriteCase {
    const char* name;
    int retries;            // nRetryCountOnWriteTimeOut
    bool activeLinkThread;  // A's link runs beside its scan step, as on a thread of its own
    bool mayRepeatOne;      // the active panel vanished with a write in flight
    std::function<void(Bench&)> run;
    int pstoCount = 0;      // of both panels
    // Not empty: exactly what the device got, in order (where both panels write one register).
    std::vector<DeviceWrite> device = {};
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

// With a PSTO count the port reads, so that its time-outs count.
std::string ScanFile(int ownLinkThread, const char* peer, uint16_t udpPort, int pstoCount) {
    return std::string("DEVICE, NONE\nPROTOCOL, DLL-Fake\nActiveThread, 0\nBUF_LENGTH, 100\n") +
           (pstoCount > 0 ? "READ, 1, A, 0, 0, 2\n" : "") + "ComputerDual, 1, " + std::to_string(ownLinkThread) +
           ", " + peer + ", " + std::to_string(udpPort) + ", " + std::to_string(pstoCount) + "\n";
}

bool Bench::Start(const WriteCase& c) {
    if (!relay.Open("127.0.0.3", "127.0.0.1", "127.0.0.4", "127.0.0.2", 0)) return false;
    udpPort_ = relay.port();
    SetComputerDualLocalAddress(0, "127.0.0.1");
    SetComputerDualLocalAddress(1, "127.0.0.2");
    SetComputerDualThreadsForTest(false);
    ScanOptions.nRetryCountOnWriteTimeOut = c.retries;
    linkThread_[0] = c.activeLinkThread;
    for (int panel = 0; panel < 2; ++panel) {
        Fake(panel).onWrite = [this, panel](const FakeWrite& w) {
            if (!refused_[panel]) device.push_back({w.address, w.value});
        };
    }
    // A alone takes the port; B, started later, hears it active.
    project_.WriteScanFile(0, ScanFile(c.activeLinkThread ? 1 : 0, "127.0.0.3", udpPort_, c.pstoCount));
    InitAllPorts(nullptr);
    if (!ComputerDualLinkOpen(0) || !RunUntil([] { return Active(0); }, 5000)) return false;
    project_.WriteScanFile(1, ScanFile(0, "127.0.0.4", udpPort_, c.pstoCount));
    RestartPort(1);
    return ComputerDualLinkOpen(1) &&
           RunUntil([] { return GetScanPort(0)->systemMemory[4] == 0x3 && GetScanPort(1)->systemMemory[4] == 0x5; },
                    5000);
}

void Bench::Step() {
    clock_.Advance(1);
    ++now;
    for (int panel = 0; panel < 2; ++panel) {
        if (!Running(panel)) continue;
        ScanPort* port = GetScanPort(panel);
        RunScanCycle(port);
        if (linkThread_[panel]) ComputerDualCycle(port);
        if (stopping_[panel] && (DuplexStopFinished(panel) || now - stopStart_[panel] >= kDuplexStopLimitMs)) {
            EndDuplexStop(panel);
            ClosePort(panel);
            stopped_[panel] = true;
        }
    }
    if (!stopped_[0] && !stopped_[1] && !killed_[0] && !killed_[1] && Active(0) && Active(1)) lastBothActive = now;
    const uint64_t carried[2] = {relay.CarriedTo(0), relay.CarriedTo(1)};
    relay.Pump();
    // What the relay carried on reaches the panel before its next step.
    for (int panel = 0; panel < 2; ++panel) {
        if (stopped_[panel] || relay.CarriedTo(panel) == carried[panel]) continue;
        const dual::DualLink* link = dual::LinkOf(GetScanPort(panel));
        if (link == nullptr) continue;
        pollfd in{link->fd, POLLIN, 0};
        poll(&in, 1, 500);
    }
}

class DuplexTest : public enginetest::ScanFixture {
protected:
    void TearDown() override {
        ScanFixture::TearDown();
        SetComputerDualThreadsForTest(true);
        SetComputerDualLocalAddress(0, nullptr);
        SetComputerDualLocalAddress(1, nullptr);
    }
};

class DuplexWritesTest : public DuplexTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(DuplexWritesTest, EveryWritePutOnAPanelIsCarriedOutOnceInOrder) {
    const WriteCase& c = GetParam();
    Bench bench(project, clock());
    ASSERT_TRUE(bench.Start(c));
    c.run(bench);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(bench.RunUntil([&] { return bench.AllCarriedOut(); }, 60000))
        << "not carried out within 60 s\n" << Compare(bench.put, bench.device, c.mayRepeatOne);
    bench.RunFor(8000);  // a write carried out once more would come by now
    if (c.device.empty()) {
        EXPECT_EQ(Compare(bench.put, bench.device, c.mayRepeatOne), "");
    } else {
        EXPECT_EQ(Text(bench.device), Text(c.device));
    }
}

constexpr int kA = 0;
constexpr int kB = 1;

// Both panels active at most 15 s after the link began to fail (at ms), and one of them active.
void ExpectOneActiveWithin15s(Bench& b, int since) {
    EXPECT_LE(b.lastBothActive, since + 15000) << "both active " << b.lastBothActive - since << " ms after";
    EXPECT_NE(Bench::Active(kA), Bench::Active(kB));
}

// The link works one way only after both panels became active on a cut link: the panel that
// hears the other steps down within 15 s, and stays standby; the writes put on it wait, said
// once, until the link heals.
void OneWayFromBothActive(Bench& b, int deaf) {
    const int hearing = 1 - deaf;
    b.relay.Cut(true);
    ASSERT_TRUE(b.RunUntil([] { return Bench::Active(kA) && Bench::Active(kB); }, 20000));
    b.RunFor(2000);
    const int healed = b.now;
    b.relay.CutFrom(hearing, true);  // what the hearing panel says never arrives
    b.relay.Cut(false);
    LogLines log;
    ASSERT_TRUE(b.RunUntil([&] { return !Bench::Active(hearing); }, 15000)) << "both still active";
    b.RunFor(20000);
    ExpectOneActiveWithin15s(b, healed);
    b.PutSeries(hearing, hearing == kA ? 500 : 100, 10);
    b.RunFor(12000);
    EXPECT_EQ(log.Count("does not hear this panel"), 1);
    b.relay.CutFrom(hearing, false);
}

// The first datagram of command that side sends is lost on the way; the standby puts 5 writes.
void LoseFirst(Bench& b, int side, uint16_t command) {
    bool lost = false;
    b.relay.DropIf([lost, side, command](int from, const uint8_t* d, size_t n) mutable {
        if (lost || from != side || !Carries(d, n, command)) return false;
        return lost = true;
    });
    b.PutSeries(kB, 100, 5);
}

const WriteCase kCases[] = {
    {"LostForwardedWrite", 0, false, false, [](Bench& b) { LoseFirst(b, kB, NetCommand::WriteWord); }},
    {"LostAcknowledgement", 1, false, false, [](Bench& b) { LoseFirst(b, kA, NetCommand::Ack); }},
    {"LinkOf2100MsEachWay", 2, false, false,
     [](Bench& b) {
         b.relay.Delay(2100, 2100);
         b.RunFor(5000);
         b.PutSeries(kB, 100, 3);
     }},
    {"ActiveKilled", 0, false, true,
     [](Bench& b) {
         b.PutSeries(kB, 100, 20);
         b.Kill(kA);
         b.PutSeries(kB, 120, 60);
     }},
    // A took the write OLD from the link, and its scan step has not carried it out, when it is
    // held up for 20 s; B takes the port meanwhile and carries out OLD, then NEW to the same
    // address. A wakes with OLD at the head of its queue, its scan step before its link cycle.
    {"ActivePaused20s", 0, true, false,
     [](Bench& b) {
         b.Put(kB, 100, 1);
         ASSERT_TRUE(b.RunUntil([] { return WriteQueueLength(GetScanPort(kA)->writeQueue) == 1; }, 2000));
         const int paused = b.now;
         b.Pause(kA, true);
         b.PutSeries(kB, 101, 40);
         ASSERT_TRUE(b.RunUntil([] { return Bench::Active(kB); }, 20000));
         b.Put(kB, 100, 2);
         b.RunFor(paused + 20000 - b.now);
         b.Pause(kA, false);
     }},
    {"ActiveStoppedInOrder", 0, false, false,
     [](Bench& b) {
         b.PutSeries(kB, 100, 20);
         for (int i = 0; i < 3; ++i) b.Put(kA, 500 + i, 1);
         b.StopInOrder(kA);
         b.PutSeries(kB, 120, 60);
     }},
    // The link delivers the write OLD a second time 4 s after it went, once NEW to the same
    // register was carried out: the copy is acknowledged again, and the register keeps NEW.
    {"CopyOfAWriteDeliveredAfterTheNextWrite", 0, false, false,
     [](Bench& b) {
         bool repeated = false;
         b.relay.RepeatIf(
             [repeated](int from, const uint8_t* d, size_t n) mutable {
                 if (repeated || from != kB || !Carries(d, n, NetCommand::WriteWord)) return false;
                 return repeated = true;
             },
             4000);
         b.Put(kB, 100, 1);
         ASSERT_TRUE(b.RunUntil([&] { return b.device.size() == 1; }, 2000));
         b.Put(kB, 100, 2);
         ASSERT_TRUE(b.RunUntil([&] { return b.device.size() == 2; }, 2000));
     }},
    // The standby hands over 100=1; the active panel's own 100=2 comes after it. The standby is
    // killed and started again at once, numbering its messages as the killed one did, and 100=1
    // is put on it again: a new write, which the device gets.
    {"StandbyKilledAndStartedAgainPutsTheSameWrite", 0, false, false,
     [](Bench& b) {
         SetNetSequenceForTest(0);
         b.Put(kB, 100, 1);
         ASSERT_TRUE(b.RunUntil([&] { return b.device.size() == 1; }, 2000));
         b.Put(kA, 100, 2);
         ASSERT_TRUE(b.RunUntil([&] { return b.device.size() == 2; }, 2000));
         b.RunFor(500);
         b.KillAndStartAgain(kB);
         ASSERT_TRUE(b.RunUntil([] { return GetScanPort(kB)->systemMemory[4] == 0x5; }, 5000));
         b.Put(kB, 100, 1);
     },
     0, {{100, 1}, {100, 2}, {100, 1}}},
    // PSTO after 2 read time-outs. 20 writes put on the standby 1 s apart; 3 s in, the active
    // panel's way to the device stops. It times out on the write it was handed (and its retry),
    // reports PSTO, and the standby takes the port. That write stays with the standby, which
    // carries it out in its turn, and every later one after it.
    {"ActivesDeviceTimesOutOnAWriteAndTheStandbyTakesThePortByPsto", 1, false, false,
     [](Bench& b) {
         size_t tried = 0;
         for (int i = 0; i < 20; ++i) {
             if (i == 3) {
                 b.StopDeviceWay(kA);
                 tried = Fake(kA).Writes().size();
             }
             b.Put(kB, 100 + i, 1000 + i);
             b.RunFor(1000);
         }
         EXPECT_TRUE(Bench::Active(kB));
         EXPECT_GT(Fake(kA).Writes().size(), tried);  // it was handed a write after its way stopped
     },
     2},
    {"CutFromActiveToStandby", 1, false, true,
     [](Bench& b) {
         b.PutSeries(kB, 100, 20);
         const int cut = b.now;
         b.relay.CutFrom(kA, true);
         b.PutSeries(kB, 120, 40);
         b.RunFor(20000);
         ExpectOneActiveWithin15s(b, cut);
         b.relay.CutFrom(kA, false);
     }},
    {"CutFromStandbyToActive", 0, false, false,
     [](Bench& b) {
         b.PutSeries(kB, 100, 10);
         const int cut = b.now;
         LogLines log;
         b.relay.CutFrom(kB, true);
         b.PutSeries(kB, 110, 20);
         b.RunFor(12000);
         EXPECT_LT(b.lastBothActive, cut);
         EXPECT_EQ(log.Count("Port:001 the active duplex panel does not hear this panel"), 1);
         b.relay.CutFrom(kB, false);
     }},
    {"OneWayFromBothActiveHeardByA", 0, false, false, [](Bench& b) { OneWayFromBothActive(b, kB); }},
    {"OneWayFromBothActiveHeardByB", 0, false, false, [](Bench& b) { OneWayFromBothActive(b, kA); }},
    // Another program on the peer's machine, on another port: nothing it sends counts.
    {"DatagramFromThePeersAddressOnAnotherPort", 0, false, false,
     [](Bench& b) {
         const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
         sockaddr_in from{};
         from.sin_family = AF_INET;
         inet_pton(AF_INET, "127.0.0.3", &from.sin_addr);
         ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
         sockaddr_in to{};
         socklen_t length = sizeof to;
         getsockname(dual::LinkOf(GetScanPort(kA))->fd, reinterpret_cast<sockaddr*>(&to), &length);
         for (const auto& [command, text] : std::vector<std::pair<uint16_t, std::string>>{
                  {NetCommand::WriteWord, "Port=0,Station=1,Address=999,Value=1.000000,Extra1=,Extra2=0,"},
                  {NetCommand::DualTakeover, ""},
                  {NetCommand::DualStatus, "ServerActive=1,PSTO=0"}}) {
             NetFrameBuffer frame;
             BuildNetMessage(frame, command, 77, text.data(), static_cast<uint16_t>(text.size()));
             sendto(fd, frame.frame.get(), static_cast<size_t>(frame.length), 0, reinterpret_cast<sockaddr*>(&to),
                    sizeof to);
         }
         close(fd);
         b.PutSeries(kB, 100, 5);
         EXPECT_TRUE(Bench::Active(kA));
         EXPECT_FALSE(Bench::Active(kB));
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, DuplexWritesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// The active panel's device refuses the write it was handed: it is not acknowledged, and stays
// with the standby, which hands it over again every 3 s (tried again each time) and says once,
// with its port, station and address, that the active panel has not carried it out. Once the
// device takes writes again, it is carried out, once.
TEST_F(DuplexTest, AWriteTheActivePanelsDeviceRefusesStaysWithTheStandbyAndIsSaid) {
    Bench bench(project, clock());
    ASSERT_TRUE(bench.Start({"", 0, false, false, {}}));
    PokeWORD(&GetScanPort(kA)->localPort, 1, 7);  // A mirrors memory: the standby hears it
    LogLines log;
    bench.RefuseWrites(kA, true);
    bench.Put(kB, 100, 1);
    bench.RunFor(12000);
    EXPECT_EQ(log.Count("Write handed to the active duplex panel, not carried out there yet; the writes wait in "
                        "order-port:1, station:1, addr:0064, extra1:"),
              1);
    EXPECT_EQ(log.Count("does not hear"), 0);
    EXPECT_EQ(Fake(kA).Writes().size(), 4u);  // at 0, 3, 6 and 9 s
    EXPECT_EQ(WriteQueueLength(GetScanPort(kB)->writeQueue), 1);
    bench.RefuseWrites(kA, false);
    EXPECT_TRUE(bench.RunUntil([&] { return bench.AllCarriedOut(); }, 5000));
    bench.RunFor(8000);
    EXPECT_EQ(Text(bench.device), "100=1 ");
    EXPECT_EQ(log.Count("not carried out there yet"), 1);
}

// A standby that stops while the active panel does not hear it cannot hand its writes over: once
// the stop's limit is up it says each, in the status line and the log, with its port, station
// and address; the one it was handing over as unconfirmed (the active panel may have it).
TEST_F(DuplexTest, WritesAStoppingStandbyCannotHandOverAreSaid) {
    Bench bench(project, clock());
    ASSERT_TRUE(bench.Start({"", 0, false, false, {}}));
    bench.relay.CutFrom(kB, true);
    LogLines log;
    for (int i = 0; i < 3; ++i) bench.Put(kB, 100 + i, 1);
    bench.RunFor(100);
    bench.StopInOrder(kB);
    bench.RunFor(kDuplexStopLimitMs + 100);
    EXPECT_EQ(log.Count("Write handed to the active panel, unconfirmed at the stop-port:1, station:1, addr:0064"), 1);
    EXPECT_EQ(log.Count("Write not carried out before the stop-port:1, station:1, addr:0065"), 1);
    EXPECT_EQ(log.Count("Write not carried out before the stop-port:1, station:1, addr:0066"), 1);
    EXPECT_TRUE(bench.device.empty());
}

}  // namespace
