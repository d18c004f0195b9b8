// The duplex link between two real programs, one on 127.0.0.1 and one on 127.0.0.2, both with the
// same Modbus port: the first takes the port, the second stays standby with the first's memory
// mirrored to it and hands its writes over; when the first stops, the second takes the port and
// reads the device itself. Pairs started in the same second, and pairs whose link is cut and
// heals, settle on one active panel that reads the device. The standby's writes reach the device
// once each, in order, while the active panel stops, and a standby killed and started again is a
// new sender; a link that works one way only leaves one panel active.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/testsupport/udp_relay.h"
#include "scanner/e2e/e2e_support.h"

namespace {

// SYSTEM bits of the duplex link (word 4).
constexpr int kPeerAliveBit = 64;
constexpr int kActiveBit = 65;
constexpr int kPeerActiveBit = 66;

std::string DuplexPort(int tcpPort, const char* peer, int udpPort) {
    return "TITLE, duplex\n"
           "DEVICE, TCP/IP, 127.0.0.1, " + std::to_string(tcpPort) + "\n"
           "PROTOCOL, DLL-MODBUS2, 0, 65280, 1\n"
           "ThreadCycle, 20\n"
           "BUF_LENGTH, 20\n"
           "READ, 1, 3, 0, 0, 10\n"
           "ComputerDual, 1, 1, " + std::string(peer) + ", " + std::to_string(udpPort) + ", 0\n";
}

// Stops a program that was started, in order, and checks that it ended cleanly.
void StopCleanly(e2e::ProgramInstance& p) {
    if (p.pid() <= 0) return;
    EXPECT_EQ(p.Stop(), 0) << p.prefix() << "\n" << p.Log();
    EXPECT_EQ(e2e::CleanEndProblems(p.Log()), "") << p.prefix();
}

class E2eDuplex : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Start({"--period", "100"}));
        const uint16_t udp = e2e::FreeUdpPort();
        ASSERT_NE(udp, 0);
        a.SetEnv("VANTORELISK_DUAL_BIND", "127.0.0.1");
        b.SetEnv("VANTORELISK_DUAL_BIND", "127.0.0.2");
        a.WriteScanFile(0, DuplexPort(sim.port(), "127.0.0.2", udp));
        b.WriteScanFile(0, DuplexPort(sim.port(), "127.0.0.1", udp));
    }
    void TearDown() override {
        StopCleanly(b);
        StopCleanly(a);
    }

    e2e::ModbusSimProcess sim;
    e2e::ProgramInstance a{"A", {"pdrv003"}};
    e2e::ProgramInstance b{"B", {"pdrv003"}};
};

TEST_F(E2eDuplex, TheStandbyMirrorsAndForwardsAndTakesOverWhenTheActivePanelStops) {
    ASSERT_TRUE(a.Start());
    e2e::PortMemory portA(a, 0);
    // Alone, A takes the port after its takeover delay and reads the device.
    ASSERT_TRUE(e2e::WaitUntil([&] { return portA.SystemBit(kActiveBit); })) << a.Log();
    ASSERT_TRUE(e2e::WaitUntil([&] { return portA.WordOr(0, 0) != 0; })) << a.Log();

    ASSERT_TRUE(b.Start());
    e2e::PortMemory portB(b, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] {
        return portB.SystemBit(kPeerAliveBit) && portB.SystemBit(kPeerActiveBit) && !portB.SystemBit(kActiveBit) &&
               portA.SystemBit(kPeerAliveBit) && portA.SystemBit(kActiveBit);
    })) << "A word 4: " << portA.SystemWord(kSysDuplex) << ", B word 4: " << portB.SystemWord(kSysDuplex) << "\n"
        << a.Log() << b.Log();

    // The standby does not read; what A reads is mirrored to it.
    const uint32_t standbyReads = portB.SystemCounter(kSysReadTries);
    uint16_t mirrored = 0;
    ASSERT_TRUE(e2e::WaitUntil([&] { return portB.Word(0, mirrored) && mirrored != 0; })) << b.Log();
    ASSERT_TRUE(e2e::WaitUntil([&] { return portB.WordOr(0, 0) >= mirrored + 5; })) << b.Log();
    EXPECT_EQ(portB.SystemCounter(kSysReadTries), standbyReads);

    // A write queued on the standby is carried out by the active panel.
    e2e::WriteRingProducer ring(b);
    ASSERT_TRUE(ring.Attach());
    ring.Place(kWriteWord, 0, 1, 0x7, "", 1717);
    uint16_t reg = 0;
    EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::ReadHoldingRegister(sim.port(), 7, reg) && reg == 1717; }))
        << reg << "\n" << a.Log() << b.Log();
    EXPECT_TRUE(e2e::WaitUntil([&] { return portA.SystemCounter(kSysWriteWordTries) == 1; }));

    // A stops in order; B takes the port over and reads the device itself.
    ASSERT_EQ(a.Stop(), 0) << a.Log();
    EXPECT_EQ(e2e::CleanEndProblems(a.Log()), "");
    ASSERT_TRUE(e2e::WaitUntil([&] { return portB.SystemBit(kActiveBit); }))
        << "B word 4: " << portB.SystemWord(kSysDuplex) << "\n" << b.Log();
    EXPECT_FALSE(portB.SystemBit(kPeerActiveBit));
    const uint32_t reads = portB.SystemCounter(kSysReadTries);
    EXPECT_TRUE(e2e::WaitUntil([&] { return portB.SystemCounter(kSysReadTries) >= reads + 10; })) << b.Log();
    EXPECT_EQ(portB.SystemCounter(kSysReadTimeOuts), 0u);
    ASSERT_TRUE(e2e::WriteHoldingRegister(sim.port(), 8, 818));
    EXPECT_TRUE(e2e::WaitUntil([&] { return portB.WordOr(8, 0) == 818; })) << b.Log();
}

// The standby hands 111 for register 7 to the active panel, and the active panel's partner writes
// 222 there after it. The standby is killed and started again at once, as a service manager does,
// and its partner puts 111 again: a new write of a new life of the standby, which the device gets.
TEST_F(E2eDuplex, AStandbyKilledAndStartedAgainHandsTheSameWriteOverAnew) {
    ASSERT_TRUE(a.Start());
    e2e::PortMemory portA(a, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return portA.SystemBit(kActiveBit); })) << a.Log();
    uint16_t reg = 0;
    auto registerIs = [&](uint16_t value) {
        return e2e::WaitUntil([&] { return e2e::ReadHoldingRegister(sim.port(), 7, reg) && reg == value; });
    };
    // B's memory and ring, of one life of the program.
    auto putOnB = [&](double value) {
        e2e::PortMemory portB(b, 0);
        EXPECT_TRUE(e2e::WaitUntil([&] { return portA.SystemWord(kSysDuplex) == 0x3 && portB.SystemWord(kSysDuplex) == 0x5; }))
            << "A word 4: " << portA.SystemWord(kSysDuplex) << ", B word 4: " << portB.SystemWord(kSysDuplex) << "\n"
            << a.Log() << b.Log();
        e2e::WriteRingProducer ring(b);
        ASSERT_TRUE(ring.Attach());
        ring.Place(kWriteWord, 0, 1, 0x7, "", value);
    };
    ASSERT_TRUE(b.Start());
    putOnB(111);
    ASSERT_TRUE(registerIs(111)) << reg << "\n" << a.Log() << b.Log();
    e2e::WriteRingProducer ringA(a);
    ASSERT_TRUE(ringA.Attach());
    ringA.Place(kWriteWord, 0, 1, 0x7, "", 222);
    ASSERT_TRUE(registerIs(222)) << reg << "\n" << a.Log();

    b.Kill();
    ASSERT_TRUE(b.Start());
    putOnB(111);
    EXPECT_TRUE(registerIs(111)) << reg << "\n" << a.Log() << b.Log();
}

// Two programs on one port of the simulator, A bound to 127.0.0.1 and B to 127.0.0.2. Their link
// runs directly, or through a relay that stands for the switch between them: A names 127.0.0.3
// as its peer and B 127.0.0.4, the relay's two addresses, and a cut relay drops everything.
class DuplexPair {
public:
    DuplexPair(const std::string& tag, int simPort, uint16_t udp, bool throughRelay)
        : a_("A" + tag, {"pdrv003"}), b_("B" + tag, {"pdrv003"}), memA_(a_, 0), memB_(b_, 0) {
        a_.SetEnv("VANTORELISK_DUAL_BIND", "127.0.0.1");
        b_.SetEnv("VANTORELISK_DUAL_BIND", "127.0.0.2");
        a_.WriteScanFile(0, DuplexPort(simPort, throughRelay ? "127.0.0.3" : "127.0.0.2", udp));
        b_.WriteScanFile(0, DuplexPort(simPort, throughRelay ? "127.0.0.4" : "127.0.0.1", udp));
        relayOpen_ = !throughRelay || relay_.Open("127.0.0.3", "127.0.0.1", "127.0.0.4", "127.0.0.2", udp);
        // The relay sees every takeover notice (command 0052h, bytes 1-4 of the frame) and when.
        relay_.Watch([this](int fromSide, const uint8_t* bytes, size_t length, uint32_t tick) {
            if (length < 5 || bytes[0] != 0x02 || std::memcmp(bytes + 1, "0052", 4) != 0) return;
            std::lock_guard<std::mutex> hold(noticesMutex_);
            notices_[fromSide].push_back(tick);
        });
        if (throughRelay && relayOpen_) relay_.Start();
    }
    ~DuplexPair() {
        StopCleanly(b_);
        StopCleanly(a_);
    }
    bool relayOpen() const { return relayOpen_; }
    e2e::ProgramInstance& a() { return a_; }
    e2e::ProgramInstance& b() { return b_; }
    void Cut(bool on) { relay_.Cut(on); }
    // Drops what A (0) or B (1) sends: the link works one way only.
    void CutFrom(int side, bool on) { relay_.CutFrom(side, on); }
    // Holds every datagram delayMs each way, as a radio or WAN line does.
    void Delay(uint32_t delayMs) {
        delayMs_ = delayMs;
        relay_.Delay(delayMs, delayMs);
    }
    // Takeover notices of A and B, one of each, that crossed: each left before the other arrived.
    int CrossedNotices() {
        std::lock_guard<std::mutex> hold(noticesMutex_);
        int crossed = 0;
        for (uint32_t fromA : notices_[0]) {
            for (uint32_t fromB : notices_[1]) {
                if (static_cast<uint32_t>(fromA - fromB + delayMs_) < 2 * delayMs_) ++crossed;
            }
        }
        return crossed;
    }

    // SYSTEM word 4 of each: one active panel hearing a standby peer (peer alive, active), and
    // one standby hearing an active peer (peer alive, peer active).
    bool Settled() {
        const uint16_t a = memA_.SystemWord(kSysDuplex), b = memB_.SystemWord(kSysDuplex);
        return (a == 0x3 && b == 0x5) || (a == 0x5 && b == 0x3);
    }
    bool BothActive() { return memA_.SystemBit(kActiveBit) && memB_.SystemBit(kActiveBit); }
    bool OneActive() { return memA_.SystemBit(kActiveBit) != memB_.SystemBit(kActiveBit); }
    bool Ready() { return memA_.Ready() && memB_.Ready(); }
    e2e::PortMemory& ActiveMemory() { return memA_.SystemBit(kActiveBit) ? memA_ : memB_; }
    e2e::PortMemory& StandbyMemory() { return memA_.SystemBit(kActiveBit) ? memB_ : memA_; }
    std::string Words() {
        return a_.prefix() + " word 4: " + std::to_string(memA_.SystemWord(kSysDuplex)) + ", " + b_.prefix() +
               " word 4: " + std::to_string(memB_.SystemWord(kSysDuplex));
    }

private:
    e2e::ProgramInstance a_;
    e2e::ProgramInstance b_;
    e2e::PortMemory memA_;
    e2e::PortMemory memB_;
    vltest::UdpRelay relay_;
    bool relayOpen_ = false;
    uint32_t delayMs_ = 0;
    std::mutex noticesMutex_;
    std::vector<uint32_t> notices_[2];  // ticks at which the relay took in A's and B's notices
};

using Pairs = std::vector<std::unique_ptr<DuplexPair>>;

// Several tries run side by side, each pair on a UDP port of its own.
Pairs MakePairs(int count, int simPort, bool throughRelay) {
    std::set<uint16_t> ports;
    while (static_cast<int>(ports.size()) < count) {
        const uint16_t udp = e2e::FreeUdpPort();
        if (udp == 0) break;
        ports.insert(udp);
    }
    Pairs pairs;
    int tag = 0;
    for (uint16_t udp : ports) pairs.push_back(std::make_unique<DuplexPair>(std::to_string(tag++), simPort, udp, throughRelay));
    return pairs;
}

bool All(Pairs& pairs, bool (DuplexPair::*test)()) {
    for (auto& p : pairs) {
        if (!((*p).*test)()) return false;
    }
    return true;
}

// Every pair settles within limitMs and then stays settled for 5 s, its active panel reading the
// device and its standby reading nothing. A crossing looks settled for a moment (one panel has
// taken the other's notice, the other not yet), so the settling is the last time it looks so.
void ExpectEverySettles(Pairs& pairs, int limitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        e2e::WaitUntil([&] { return All(pairs, &DuplexPair::Settled); }, std::max<int>(0, static_cast<int>(left.count())));
        std::vector<uint32_t> activeReads, standbyReads;
        for (auto& p : pairs) {
            ASSERT_TRUE(p->Settled()) << p->Words() << "\n" << p->a().Log() << p->b().Log();
            activeReads.push_back(p->ActiveMemory().SystemCounter(kSysReadTries));
            standbyReads.push_back(p->StandbyMemory().SystemCounter(kSysReadTries));
        }
        if (e2e::WaitUntil([&] { return !All(pairs, &DuplexPair::Settled); }, 5000)) {
            ASSERT_TRUE(std::chrono::steady_clock::now() < deadline) << "settled only for a moment";
            continue;
        }
        for (size_t i = 0; i < pairs.size(); ++i) {
            DuplexPair& p = *pairs[i];
            EXPECT_GE(p.ActiveMemory().SystemCounter(kSysReadTries), activeReads[i] + 10) << p.Words();
            EXPECT_EQ(p.StandbyMemory().SystemCounter(kSysReadTries), standbyReads[i]) << p.Words();
        }
        return;
    }
}

// Sleeps until the clock's second has just changed and answers that moment. Programs started
// then open their links within that second, as their start takes a fraction of one.
std::chrono::system_clock::time_point AtSecondChange() {
    using namespace std::chrono;
    const system_clock::time_point next = time_point_cast<seconds>(system_clock::now()) + seconds(1);
    std::this_thread::sleep_until(next);
    return next;
}

constexpr int kTries = 3;
constexpr int kSettleMs = 20000;

// Started in the same second on one machine, the two programs' takeover delays end at the same
// second change and their takeover notices cross.
TEST(E2eDuplexInStep, PairsStartedInTheSameSecondSettleOnOneActivePanel) {
    e2e::ModbusSimProcess sim;
    ASSERT_TRUE(sim.Start({"--period", "100"}));
    Pairs pairs = MakePairs(kTries, sim.port(), false);
    ASSERT_EQ(pairs.size(), static_cast<size_t>(kTries));
    AtSecondChange();
    for (auto& p : pairs) {
        ASSERT_TRUE(p->a().Start());
        ASSERT_TRUE(p->b().Start());
    }
    ASSERT_TRUE(e2e::WaitUntil([&] { return All(pairs, &DuplexPair::Ready); }));
    ASSERT_NO_FATAL_FAILURE(ExpectEverySettles(pairs, kSettleMs));
}

// Pairs started 2 s apart settle at once and send their status messages in the same second. A
// cut link makes both active; when it heals, both see the conflict in the same second.
TEST(E2eDuplexInStep, PairsWhoseCutLinkHealsSettleOnOneActivePanel) {
    e2e::ModbusSimProcess sim;
    ASSERT_TRUE(sim.Start({"--period", "100"}));
    Pairs pairs = MakePairs(kTries, sim.port(), true);
    ASSERT_EQ(pairs.size(), static_cast<size_t>(kTries));
    for (auto& p : pairs) ASSERT_TRUE(p->relayOpen());
    const auto started = AtSecondChange();
    for (auto& p : pairs) ASSERT_TRUE(p->a().Start());
    std::this_thread::sleep_until(started + std::chrono::seconds(2));
    for (auto& p : pairs) ASSERT_TRUE(p->b().Start());
    ASSERT_TRUE(e2e::WaitUntil([&] { return All(pairs, &DuplexPair::Ready); }));
    ASSERT_NO_FATAL_FAILURE(ExpectEverySettles(pairs, kSettleMs));

    // The standby hears nothing for 10 s and takes the port: both are active.
    for (auto& p : pairs) p->Cut(true);
    EXPECT_TRUE(e2e::WaitUntil([&] { return All(pairs, &DuplexPair::BothActive); }));
    for (auto& p : pairs) ASSERT_TRUE(p->BothActive()) << p->Words();
    for (auto& p : pairs) p->Cut(false);
    ExpectEverySettles(pairs, kSettleMs);
}

// Two programs started in the same second on a link that holds every datagram 2.1 s each way (a
// radio or WAN line): their takeover notices cross at once, each panel hears the other's only
// seconds after its own, and they still settle on one active panel that reads the device. The
// relay saw notices of the two cross, so the pair had a tie to break.
TEST(E2eDuplexSlowLink, APairStartedInTheSameSecondSettlesOnOneActivePanel) {
    e2e::ModbusSimProcess sim;
    ASSERT_TRUE(sim.Start({"--period", "100"}));
    Pairs pairs = MakePairs(1, sim.port(), true);
    ASSERT_EQ(pairs.size(), 1u);
    DuplexPair& pair = *pairs[0];
    ASSERT_TRUE(pair.relayOpen());
    pair.Delay(2100);
    AtSecondChange();
    ASSERT_TRUE(pair.a().Start());
    ASSERT_TRUE(pair.b().Start());
    ASSERT_TRUE(e2e::WaitUntil([&] { return pair.Ready(); }));
    ASSERT_NO_FATAL_FAILURE(ExpectEverySettles(pairs, 180000));
    EXPECT_GT(pair.CrossedNotices(), 0) << "the notices never crossed: the pair had no tie to break";
}

// The register writes the simulator took, in order: {register, value} of each request 06h, and
// of each register of a request 10h. Its trace holds one request a line, in hexadecimal pairs.
std::vector<std::pair<int, int>> TracedWrites(const std::string& trace) {
    std::vector<std::pair<int, int>> out;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        std::vector<int> b;
        std::istringstream pairs(line);
        for (std::string pair; pairs >> pair;) b.push_back(std::stoi(pair, nullptr, 16));
        if (b.size() < 12) continue;
        const int function = b[7];
        const int first = b[8] << 8 | b[9];
        if (function == 0x06) {
            out.emplace_back(first, b[10] << 8 | b[11]);
        } else if (function == 0x10 && b.size() >= 13) {
            const int count = b[10] << 8 | b[11];
            for (int i = 0; i < count && 13 + 2 * i + 1 < static_cast<int>(b.size()); ++i) {
                out.emplace_back(first + i, b[13 + 2 * i] << 8 | b[14 + 2 * i]);
            }
        }
    }
    return out;
}

// The address of a write to register n: its decimal digits written as hexadecimal ones.
int32_t RegisterAddress(int n) { return static_cast<int32_t>(std::stoul(std::to_string(n), nullptr, 16)); }

// The standby's partner puts 80 writes 25 ms apart on its ring, and the active panel gets SIGTERM
// after the 30th. The stopping panel carries out or leaves what it was handed (unacknowledged, the
// standby keeps it), the standby takes the port and carries out the rest: the simulator got each
// write once, in the order put.
TEST(E2eDuplexWrites, TheStandbysWritesReachTheDeviceOnceInOrderWhileTheActivePanelStops) {
    vltest::TempDir dir;
    const std::string trace = dir.path() + "/sim-requests.txt";
    e2e::ModbusSimProcess sim;
    ASSERT_TRUE(sim.Start({"--static", "--trace", trace}));
    Pairs pairs = MakePairs(1, sim.port(), true);
    ASSERT_EQ(pairs.size(), 1u);
    DuplexPair& pair = *pairs[0];
    ASSERT_TRUE(pair.relayOpen());
    ASSERT_TRUE(pair.a().Start());
    e2e::PortMemory portA(pair.a(), 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return portA.SystemBit(kActiveBit); })) << pair.a().Log();
    ASSERT_TRUE(pair.b().Start());
    ASSERT_TRUE(e2e::WaitUntil([&] { return pair.Settled(); })) << pair.Words() << "\n" << pair.b().Log();

    e2e::WriteRingProducer ring(pair.b());
    ASSERT_TRUE(ring.Attach());
    std::vector<std::pair<int, int>> put;
    for (int i = 0; i < 80; ++i) {
        put.emplace_back(10 + i, 2000 + i);
        ring.Place(kWriteWord, 0, 1, RegisterAddress(10 + i), "", 2000 + i);
        if (i == 29) ::kill(pair.a().pid(), SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_EQ(pair.a().Stop(), 0) << pair.a().Log();
    EXPECT_EQ(e2e::CleanEndProblems(pair.a().Log()), "");
    EXPECT_TRUE(e2e::WaitUntil([&] { return TracedWrites(trace).size() >= put.size(); }))
        << TracedWrites(trace).size() << " of " << put.size() << "\n" << pair.b().Log();
    std::this_thread::sleep_for(std::chrono::seconds(3));  // a write carried out twice would be there
    EXPECT_EQ(TracedWrites(trace), put) << pair.b().Log();
    EXPECT_TRUE(pair.ActiveMemory().SystemBit(kActiveBit));
}

// Two pairs whose link was cut until both panels were active; then it works one way only for
// 60 s, one pair each way. The panel that hears the other steps down within 15 s and stays
// standby, reading nothing, for the whole minute: a step-down that did not hold would show. Once
// the link heals, each pair settles.
TEST(E2eDuplexOneWay, ALinkThatWorksOneWayLeavesOnePanelActiveWithin15s) {
    e2e::ModbusSimProcess sim;
    ASSERT_TRUE(sim.Start({"--period", "100"}));
    Pairs pairs = MakePairs(2, sim.port(), true);
    ASSERT_EQ(pairs.size(), 2u);
    for (auto& p : pairs) ASSERT_TRUE(p->relayOpen());
    for (auto& p : pairs) ASSERT_TRUE(p->a().Start());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    for (auto& p : pairs) ASSERT_TRUE(p->b().Start());
    ASSERT_TRUE(e2e::WaitUntil([&] { return All(pairs, &DuplexPair::Ready); }));
    ASSERT_NO_FATAL_FAILURE(ExpectEverySettles(pairs, kSettleMs));

    for (auto& p : pairs) p->Cut(true);
    ASSERT_TRUE(e2e::WaitUntil([&] { return All(pairs, &DuplexPair::BothActive); }))
        << pairs[0]->Words() << " " << pairs[1]->Words();
    for (int side = 0; side < 2; ++side) pairs[side]->CutFrom(side, true);
    for (auto& p : pairs) p->Cut(false);
    const auto oneWay = std::chrono::steady_clock::now();
    EXPECT_TRUE(e2e::WaitUntil([&] { return All(pairs, &DuplexPair::OneActive); }, 15000))
        << pairs[0]->Words() << " " << pairs[1]->Words();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::vector<uint32_t> standbyReads;
    for (auto& p : pairs) standbyReads.push_back(p->StandbyMemory().SystemCounter(kSysReadTries));
    while (std::chrono::steady_clock::now() - oneWay < std::chrono::seconds(60)) {
        for (auto& p : pairs) ASSERT_TRUE(p->OneActive()) << p->Words();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    for (size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(pairs[i]->StandbyMemory().SystemCounter(kSysReadTries), standbyReads[i]) << pairs[i]->Words();
    }
    for (int side = 0; side < 2; ++side) pairs[side]->CutFrom(side, false);
    ExpectEverySettles(pairs, kSettleMs);
}

}  // namespace
