#include "drivers/framework/testkit/fuzz/reply_fuzzer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>

#include "drivers/framework/support/convert.h"
#include "drivers/framework/testkit/driver_under_test.h"
#include "drivers/framework/testkit/fuzz/reply_mutator.h"
#include "drivers/framework/testkit/fuzz/udp_peers.h"
#include "platform/clock.h"
#include "platform/registry.h"

namespace vl::testkit::fuzz {

namespace {

// Memory the methods are placed well inside of: a store beyond it was computed, not given. Every
// memory has as many cells: drivers store texts and numbers of one method in several memories.
constexpr int32_t kCells = 2000;
constexpr PortSizes kSizes{kCells, kCells, kCells, kCells, kCells, kCells};
// The host's block: a write entry's 512 bytes.
constexpr size_t kBlockBytes = 512;
// A read that has not ended after this much fake time waits for ever.
constexpr uint32_t kPendingLimitMs = 30 * 60 * 1000;

const char* const kTypeTexts[] = {"",   "0",  "1",  "2",  "3",    "4",     "5",   "6",   "15",  "16",  "D",
                                  "DW", "M",  "R",  "W",  "X",    "Y",     "%MW", "3F",  "3D",  "1X",  "HR",
                                  "IR", "A",  "B",  "S",  "T",    "C",     "ZR",  "5-12", "1-2-3", ",",  "40001",
                                  "3s", "3U", "4d", "1Xb", "D100", "READ", "ALL", "?",   "-1",  "99999999999"};
const char* const kOptions[] = {"", "0", "1", "0,0", "1,1", "9,1", "1,65280,0,0,1", "2,0,0", "-1", ",,,"};

uint64_t SplitMix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// A fake clock whose tick also creeps on while a driver polls it, as time does: a driver that
// waits for a time-out by polling the tick without sleeping still ends, and still deterministically.
// Whenever its time moves within a driver's call, `moved` runs: the UDP peers answer there what a
// driver waiting inside one call has sent them.
class CreepingClock : public plat::FakeClock {
public:
    uint32_t Tick() override {
        if (++polls_ % 64 == 0) {
            Advance(1);
            if (moved) moved();
        }
        return FakeClock::Tick();
    }
    void Sleep(uint32_t ms) override {
        FakeClock::Sleep(ms);
        if (moved) moved();
    }
    std::function<void()> moved;

private:
    uint64_t polls_ = 0;
};

// The clock of the round running, which a plug-in setting the panel's clock sets.
plat::FakeClock* g_roundClock = nullptr;

class ScopedClock {
public:
    explicit ScopedClock(plat::FakeClock* c) {
        plat::SetClockSource(c);
        g_roundClock = c;
    }
    ~ScopedClock() {
        g_roundClock = nullptr;
        plat::SetClockSource(nullptr);
    }
};

std::string Brief(const Bytes& bytes) {
    constexpr size_t kShown = 96;
    if (bytes.size() <= kShown) return ToHex(bytes);
    return ToHex(Bytes(bytes.begin(), bytes.begin() + kShown)) + " ... (" + std::to_string(bytes.size()) + " bytes)";
}

const char* MemoryName(int dataType) {
    static const char* const kNames[] = {"WORD", "FLOAT", "DWORD", "STRING", "DOUBLE", "INT64"};
    return dataType >= 0 && dataType < 6 ? kNames[dataType] : "unknown";
}

class Round {
public:
    Round(const std::string& plugin, const Seeds& seeds, Random& random, FuzzStats& stats, const FuzzOptions& options,
          const FuzzProgress& progress)
        : plugin_(plugin), seeds_(seeds), random_(random), stats_(stats), options_(options), progress_(progress) {}

    // The failure, if the round met one.
    std::optional<std::string> Run();
    std::vector<std::string> trace;
    // A call of this round answered 1 or 3: the driver took a reply (or its write) as good.
    bool reachedGood = false;

private:
    void Trace(std::string line);
    std::string RecordOf(const Call& call);
    std::string TypeText();
    std::string MutatedText(std::string text);
    Method MakeMethod();
    Call MakeWrite();
    std::string MakeOption();
    Bytes MakeReply(const Bytes& request);
    std::vector<Chunk> Answer(const Bytes& request);
    std::vector<Chunk> Reply(const Bytes& request, const std::string& where);
    void OpenUdpPeers();
    void PumpUdpPeers();
    void SpeakUnasked();
    std::optional<std::string> Read(int index);
    std::optional<std::string> Write(const Call& call);
    std::optional<std::string> CheckResult(int32_t result, const std::string& what);
    std::optional<std::string> CheckStores(const SCAN_METHOD_STRUCT* method);

    const std::string& plugin_;
    const Seeds& seeds_;
    Random& random_;
    FuzzStats& stats_;
    const FuzzOptions& options_;
    const FuzzProgress& progress_;
    CreepingClock clock_;
    KitPort* port_ = nullptr;
    DriverUnderTest* driver_ = nullptr;
    size_t storesSeen_ = 0;

    // The seeds' UDP peers (one socket each, null where it could not be bound) and the pieces of
    // their answers still to go, each at its time of the fake clock.
    struct Datagram {
        uint32_t due;
        size_t peer;
        UdpEndpoint to;
        Bytes bytes;
    };
    std::vector<std::unique_ptr<UdpPeer>> peers_;
    std::vector<Datagram> datagrams_;
    bool pumping_ = false;
};

void Round::Trace(std::string line) {
    if (options_.verbose) std::fprintf(stderr, "  %s\n", line.c_str());
    trace.push_back(std::move(line));
}

std::string Round::RecordOf(const Call& call) {
    Case c;
    c.call = call;
    std::vector<std::string> records = SeedRecordsOf(c);
    return records.empty() ? std::string() : records.front();
}

std::string Round::MutatedText(std::string text) {
    switch (Below(random_, 4)) {
        case 0:
            if (!text.empty()) text[Below(random_, text.size())] = static_cast<char>(0x20 + Below(random_, 95));
            break;
        case 1: text += static_cast<char>(0x20 + Below(random_, 95)); break;
        case 2: text.resize(Below(random_, text.size() + 1)); break;
        default: text += kTypeTexts[Below(random_, std::size(kTypeTexts))]; break;
    }
    return text;
}

std::string Round::TypeText() {
    std::string text;
    if (!seeds_.reads.empty() && Chance(random_, 40)) {
        const SCAN_METHOD_STRUCT& m = seeds_.reads[Below(random_, seeds_.reads.size())].m;
        text = MutatedText(std::string(m.typeText, strnlen(m.typeText, sizeof m.typeText)));
    } else if (Chance(random_, 15)) {
        for (size_t n = Below(random_, 40); n > 0; --n) text += static_cast<char>(0x21 + Below(random_, 94));
    } else {
        text = kTypeTexts[Below(random_, std::size(kTypeTexts))];
    }
    // The scan file's field holds at most 39 characters and a zero byte.
    if (text.size() > 39) text.resize(39);
    return text;
}

Method Round::MakeMethod() {
    auto placeCells = [&](Method& m) {
        // Well inside the memory, with room for four cells a value.
        int buffer = static_cast<int>(Below(random_, kCells / 2));
        int size = 1 + static_cast<int>(Below(random_, std::min<int32_t>(250, (kCells - buffer) / 4)));
        m.Buffer(buffer).Size(Chance(random_, 50) ? std::min(size, 1 + static_cast<int>(Below(random_, 10))) : size);
    };
    if (!seeds_.reads.empty() && Chance(random_, 80)) {
        Method m = seeds_.reads[Below(random_, seeds_.reads.size())];
        if (Chance(random_, 30)) {
            switch (Below(random_, 5)) {
                case 0: m.Station(static_cast<int>(Below(random_, 256))); break;
                case 1: m.Type(TypeText().c_str()); break;
                case 2: m.Start(static_cast<int32_t>(Below(random_, 70000)), m.m.hexFlags[1] != 0); break;
                case 3: m.Data(static_cast<int>(Below(random_, 6))); placeCells(m); break;
                default: placeCells(m); break;
            }
        }
        return m;
    }
    Method m;
    m.Station(static_cast<int>(Below(random_, Chance(random_, 80) ? 32 : 256)));
    m.Type(TypeText().c_str());
    m.Start(static_cast<int32_t>(Below(random_, Chance(random_, 70) ? 100 : 70000)), Chance(random_, 20));
    m.Data(static_cast<int>(Below(random_, 6)));
    placeCells(m);
    return m;
}

Call Round::MakeWrite() {
    auto value = [&]() -> double {
        // Besides everyday values, the values no integer holds that a network client's "Value="
        // text (strtod takes "inf", "nan", "1e400") or a ring entry's eight bytes can carry, and
        // values just past the 32- and 64-bit ranges, where a plain cast to an integer is undefined.
        static const double kEdges[] = {1e300,
                                        -1e300,
                                        std::numeric_limits<double>::quiet_NaN(),
                                        -std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::infinity(),
                                        -std::numeric_limits<double>::infinity(),
                                        2147483648.0,           // 2^31
                                        -2147483649.0,          // -2^31 - 1
                                        4294967296.0,           // 2^32
                                        4294967296.5,
                                        -4294967297.0,
                                        9223372036854775808.0,  // 2^63
                                        -9223372036854777856.0, // the next double below -2^63
                                        18446744073709551616.0, // 2^64
                                        1e19,
                                        -1e19};
        switch (Below(random_, 9)) {
            case 0: return 0;
            case 1: return 1;
            case 2: return -1.0 * static_cast<double>(Below(random_, 70000));
            case 3: return static_cast<double>(Below(random_, 70000)) + 0.5;
            case 4: return std::ldexp(Chance(random_, 20) ? -1.0 : 1.0, static_cast<int>(Below(random_, 70)));
            case 5:
            case 6: return kEdges[Below(random_, std::size(kEdges))];
            default: return static_cast<double>(Below(random_, 65536));
        }
    };
    if (!seeds_.writes.empty() && Chance(random_, 80)) {
        Call w = seeds_.writes[Below(random_, seeds_.writes.size())];
        // A seeded write reaches the driver's value conversions: its value, or one float or double
        // of a block, becomes another, often one no integer holds.
        if (Chance(random_, 25)) {
            if (w.kind == Call::Kind::WriteBlock) {
                const auto element = static_cast<size_t>(BlockWriteElementBytes(w.blockType));
                if ((w.blockType == BLOCK_WRITE_FLOAT || w.blockType == BLOCK_WRITE_DOUBLE) &&
                    w.block.size() >= element) {
                    const double v = value();
                    uint8_t bytes[8];
                    if (w.blockType == BLOCK_WRITE_FLOAT) {
                        // Past the float range a double has no float to become: its infinity.
                        const float inf = std::numeric_limits<float>::infinity();
                        const float f = std::isnan(v) || std::fabs(v) <= std::numeric_limits<float>::max()
                                            ? static_cast<float>(v)
                                            : (v > 0 ? inf : -inf);
                        std::memcpy(bytes, &f, sizeof f);
                    } else {
                        std::memcpy(bytes, &v, sizeof v);
                    }
                    std::memcpy(&w.block[Below(random_, w.block.size() / element) * element], bytes, element);
                }
            } else if (w.kind == Call::Kind::WriteWord) {
                w.value = value();
            }
        }
        if (Chance(random_, 40)) {
            switch (Below(random_, 3)) {
                case 0: w.extra1 = MutatedText(w.extra1); break;
                case 1: w.address = static_cast<int32_t>(Below(random_, 0x20000)); break;
                default: w.station = static_cast<int32_t>(Below(random_, 256)); break;
            }
        }
        return w;
    }
    int32_t station = static_cast<int32_t>(Below(random_, Chance(random_, 80) ? 32 : 256));
    int32_t address = static_cast<int32_t>(Below(random_, Chance(random_, 70) ? 100 : 0x20000));
    std::string extra1 = TypeText();
    uint16_t extra2 = static_cast<uint16_t>(Chance(random_, 70) ? 0 : Below(random_, 65536));
    switch (Below(random_, 3)) {
        case 0: return WriteBit(station, address, static_cast<uint16_t>(Below(random_, 3)), extra1, extra2);
        case 1: return WriteWord(station, address, value(), extra1, extra2);
        default: {
            const uint8_t types[] = {BLOCK_WRITE_BYTE,  BLOCK_WRITE_USHORT, BLOCK_WRITE_UINT,  BLOCK_WRITE_ULONG,
                                     BLOCK_WRITE_FLOAT, BLOCK_WRITE_DOUBLE, BLOCK_WRITE_STRING};
            uint8_t type = types[Below(random_, std::size(types))];
            const auto element = static_cast<size_t>(BlockWriteElementBytes(type));
            Bytes block(Below(random_, kBlockBytes / element + 1) * element);
            for (uint8_t& b : block) b = static_cast<uint8_t>(random_());
            return WriteBlock(station, address, block, type, extra1, extra2);
        }
    }
}

std::string Round::MakeOption() {
    std::string text;
    if (!seeds_.options.empty() && Chance(random_, 70)) {
        text = seeds_.options[Below(random_, seeds_.options.size())];
        if (Chance(random_, 20)) text = MutatedText(text);
    } else if (Chance(random_, 15)) {
        for (size_t n = Below(random_, 80); n > 0; --n) text += ",0123456789"[Below(random_, 11)];
    } else {
        text = kOptions[Below(random_, std::size(kOptions))];
    }
    if (text.size() > 79) text.resize(79);
    return text;
}

Bytes Round::MakeReply(const Bytes& request) {
    std::vector<const SeedReply*> same;
    for (const SeedReply& r : seeds_.replies) {
        if (r.request == request) same.push_back(&r);
    }
    Bytes base;
    if (!same.empty() && Chance(random_, 75)) {
        base = same[Below(random_, same.size())]->reply;
    } else if (!seeds_.replies.empty() && Chance(random_, 60)) {
        base = seeds_.replies[Below(random_, seeds_.replies.size())].reply;
        // A reply to another request fails at its station or function byte before anything
        // deeper is read: give it the request's leading bytes, and its check code again.
        if (Chance(random_, 60) && !base.empty()) {
            const CheckShape shape = FindCheck(base);
            const size_t n = std::min({base.size(), request.size(), 1 + Below(random_, 3)});
            std::copy_n(request.begin(), n, base.begin());
            FixCheck(base, shape);
        }
    } else if (Chance(random_, 50)) {
        base = request;  // many devices answer with the request's header
    } else {
        return RandomBytes(random_);
    }
    const size_t pick = Below(random_, 100);
    if (pick < 15) return base;
    if (pick < 25) return RandomBytes(random_);
    return Mutate(base, random_);
}

std::vector<Chunk> Round::Answer(const Bytes& request) {
    Trace("request " + Brief(request));
    return Reply(request, "");
}

// One answer to a request (`where` it goes, for the trace): silence, or the pieces of a reply.
std::vector<Chunk> Round::Reply(const Bytes& request, const std::string& where) {
    ++stats_.replies;
    if (progress_.alive) progress_.alive();
    if (Chance(random_, 8)) {
        Trace("  silence" + where);
        return {};
    }
    Bytes reply = MakeReply(request);
    std::vector<Chunk> chunks;
    const size_t pieces = Chance(random_, 60) ? 1 : 2 + Below(random_, 3);
    const uint32_t delays[] = {0, 0, 0, 0, 0, 20, 300, 1500, 4000};
    size_t at = 0;
    for (size_t i = 0; i < pieces && at < reply.size(); ++i) {
        size_t n = i + 1 == pieces ? reply.size() - at : 1 + Below(random_, reply.size() - at);
        chunks.push_back(Chunk{Bytes(reply.begin() + static_cast<long>(at), reply.begin() + static_cast<long>(at + n)),
                               delays[Below(random_, std::size(delays))]});
        at += n;
    }
    std::string line = "  reply" + where + " " + Brief(reply);
    if (chunks.size() > 1 || (!chunks.empty() && chunks[0].afterMs)) {
        line += " in";
        for (const Chunk& c : chunks) line += " " + std::to_string(c.bytes.size()) + "@" + std::to_string(c.afterMs) + "ms";
    }
    Trace(line);
    return chunks;
}

void Round::OpenUdpPeers() {
    for (const SeedUdpPeer& seed : seeds_.udpPeers) {
        auto peer = std::make_unique<UdpPeer>(seed.at);
        if (!peer->Bound()) {
            // Another run may hold the address: that round's requests there go unanswered.
            Trace("udp peer " + EndpointText(seed.at) + " not bound: " + peer->Error());
            peer.reset();
        }
        peers_.push_back(std::move(peer));
    }
}

// Takes what the driver sent its UDP peers and answers it: each piece of a reply is a datagram,
// sent once the fake clock has reached its time (the pieces of one reply in their order).
void Round::PumpUdpPeers() {
    if (pumping_ || peers_.empty()) return;
    pumping_ = true;
    const uint32_t now = clock_.FakeClock::Tick();
    for (size_t i = 0; i < peers_.size(); ++i) {
        if (!peers_[i]) continue;
        const SeedUdpPeer& seed = seeds_.udpPeers[i];
        Bytes request;
        while (peers_[i]->Receive(request)) {
            Trace("request at " + EndpointText(seed.at) + " " + Brief(request));
            for (const UdpEndpoint& to : seed.answers) {
                uint32_t due = now;
                for (Chunk& c : Reply(request, " to " + EndpointText(to))) {
                    due = std::max(due, now + c.afterMs);
                    datagrams_.push_back({due, i, to, std::move(c.bytes)});
                }
            }
        }
    }
    for (auto d = datagrams_.begin(); d != datagrams_.end();) {
        if (static_cast<int32_t>(now - d->due) < 0) {
            ++d;
            continue;
        }
        peers_[d->peer]->SendTo(d->to, d->bytes);
        d = datagrams_.erase(d);
    }
    pumping_ = false;
}

void Round::SpeakUnasked() {
    std::vector<const SeedReply*> unasked;
    for (const SeedReply& r : seeds_.replies) {
        if (r.request.empty()) unasked.push_back(&r);
    }
    Bytes bytes;
    if (!unasked.empty() && Chance(random_, 70)) {
        bytes = Mutate(unasked[Below(random_, unasked.size())]->reply, random_);
    } else if (!seeds_.replies.empty() && Chance(random_, 50)) {
        bytes = Mutate(seeds_.replies[Below(random_, seeds_.replies.size())].reply, random_);
    } else {
        bytes = RandomBytes(random_);
    }
    ++stats_.replies;
    // A driver with UDP peers hears them: the bytes come as a datagram from one of them.
    std::vector<size_t> speakers;
    for (size_t i = 0; i < peers_.size(); ++i) {
        if (peers_[i] && !seeds_.udpPeers[i].answers.empty()) speakers.push_back(i);
    }
    if (!speakers.empty()) {
        const size_t i = speakers[Below(random_, speakers.size())];
        const std::vector<UdpEndpoint>& answers = seeds_.udpPeers[i].answers;
        const UdpEndpoint to = answers[Below(random_, answers.size())];
        Trace("unasked to " + EndpointText(to) + " " + Brief(bytes));
        peers_[i]->SendTo(to, bytes);
        return;
    }
    Trace("unasked " + Brief(bytes));
    port_->Device().Feed(bytes);
}

std::optional<std::string> Round::CheckResult(int32_t result, const std::string& what) {
    ++stats_.results[result];
    if (result == PROTOCOL_OK || result == PROTOCOL_NOT_COUNTED) reachedGood = true;
    // A write may answer 0, the framework's plain failure, which some devices' writes answer by
    // their documentation (the host reports it as an undefined result and drops the write).
    const bool plainWriteFailure = result == 0 && what == "a write";
    if (!KnownResult(result) && !plainWriteFailure) {
        return what + " answered " + std::to_string(result) + ", a result the host does not know";
    }
    if (result != PROTOCOL_OK && result != PROTOCOL_PENDING && result != PROTOCOL_NOT_COUNTED &&
        result != PROTOCOL_WRITE_CONSUMED) {
        // The host fetches the driver's text after every other result.
        Trace("  -> " + std::to_string(result) + " \"" + driver_->ErrorText() + "\"");
    } else if (result != PROTOCOL_PENDING) {
        Trace("  -> " + std::to_string(result));
    }
    return std::nullopt;
}

std::optional<std::string> Round::CheckStores(const SCAN_METHOD_STRUCT* method) {
    const std::vector<Store>& stores = port_->Stores();
    for (; storesSeen_ < stores.size(); ++storesSeen_) {
        const Store& s = stores[storesSeen_];
        if (!port_->InsideMemory(s.dataType, s.address)) {
            const std::string where = std::string(MemoryName(s.dataType)) + " cell " + std::to_string(s.address);
            if (method) return "a store into " + where + ", outside the port's " + std::to_string(kCells) + " cells";
            // A write's cell comes from its caller (the address, extra2), who may name any cell.
            if (stats_.storesOutsideMemoryByWrites++ == 0) stats_.firstStoreOutsideMemoryByWrites = where;
            continue;
        }
        if (method && (s.address < method->bufferAddress || s.address >= method->bufferAddress + method->readSize)) {
            if (stats_.storesOutsideMethod++ == 0) {
                stats_.firstStoreOutsideMethod = std::string(MemoryName(s.dataType)) + " cell " +
                                                 std::to_string(s.address) + " from a method of cells " +
                                                 std::to_string(method->bufferAddress) + ".." +
                                                 std::to_string(method->bufferAddress + method->readSize - 1);
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> Round::Read(int index) {
    const SCAN_METHOD_STRUCT* method = &port_->Record().readMethods[index];
    Trace("read method " + std::to_string(index));
    // Every read is progress, also one that ends at once without asking the device anything.
    if (progress_.alive) progress_.alive();
    const uint32_t stepMs = std::array<uint32_t, 5>{1, 10, 50, 100, 250}[Below(random_, 5)];
    const uint32_t start = clock_.Tick();
    for (int step = 0;; ++step) {
        PumpUdpPeers();
        int32_t r = driver_->ReadStep(index);
        if (auto failure = CheckStores(method)) return failure;
        if (r != PROTOCOL_PENDING) return CheckResult(r, "a read");
        if (clock_.Tick() - start > kPendingLimitMs) {
            return "a read still answers 2 after " + std::to_string(kPendingLimitMs / 60000) + " minutes";
        }
        if (step % 64 == 0 && progress_.alive) progress_.alive();
        // Past the first steps time runs in seconds, so a long time-out ends without many steps.
        clock_.Advance(step < 200 ? stepMs : 1000);
    }
}

std::optional<std::string> Round::Write(const Call& call) {
    Trace(RecordOf(call));
    PumpUdpPeers();
    int32_t r = 0;
    switch (call.kind) {
        case Call::Kind::WriteBit:
            // The host hands a bit write the low 16 bits of the value with its fraction dropped.
            r = driver_->WriteBit(call.station, call.address, drv::WrapToU16(call.value), call.extra1.c_str(),
                                  call.extra2);
            break;
        case Call::Kind::WriteWord:
            r = driver_->WriteWord(call.station, call.address, call.value, call.extra1.c_str(), call.extra2);
            break;
        default: {
            // The host hands the entry's 512 bytes and a count of elements that fits them.
            Bytes block(kBlockBytes);
            std::copy_n(call.block.begin(), std::min(call.block.size(), kBlockBytes), block.begin());
            const size_t most = kBlockBytes / static_cast<size_t>(BlockWriteElementBytes(call.blockType));
            const auto count = static_cast<int16_t>(std::min(call.block.size(), most));
            r = driver_->WriteBlock(call.station, call.address, block.data(), count, call.blockType,
                                    call.extra1.c_str(), call.extra2);
            break;
        }
    }
    if (auto failure = CheckStores(nullptr)) return failure;
    return CheckResult(r, "a write");
}

std::optional<std::string> Round::Run() {
    ScopedClock useClock(&clock_);
    KitPort port(-1, kSizes);
    port_ = &port;
    Timeouts timeouts;
    timeouts.readSec = 1 + static_cast<int32_t>(Below(random_, 5));
    timeouts.writeSec = 1 + static_cast<int32_t>(Below(random_, 5));
    timeouts.readMs = 100 + static_cast<int32_t>(Below(random_, 5000));
    timeouts.writeMs = 100 + static_cast<int32_t>(Below(random_, 5000));
    port.SetTimeouts(timeouts);
    const std::string option = MakeOption();
    Trace("bind option=\"" + option + "\" time-outs " + std::to_string(timeouts.readSec) + "s/" +
          std::to_string(timeouts.writeSec) + "s " + std::to_string(timeouts.readMs) + "ms/" +
          std::to_string(timeouts.writeMs) + "ms");
    const int methods = 1 + static_cast<int>(Below(random_, 4));
    for (int i = 0; i < methods; ++i) {
        Method m = MakeMethod();
        port.AddMethod(m);
        Trace("method " + std::to_string(i) + ": " + RecordOf(Call(m)));
    }
    OpenUdpPeers();
    if (!peers_.empty()) clock_.moved = [this] { PumpUdpPeers(); };
    BindOptions bind;
    bind.optionText = option.c_str();
    DriverUnderTest driver(plugin_, port, bind);
    if (!driver.Bound()) return "the plug-in did not bind";
    driver_ = &driver;
    port.Device().Respond([this](const Bytes& request) { return Answer(request); });
    port.ClearLogs();

    const int calls = 2 + static_cast<int>(Below(random_, 11));
    for (int i = 0; i < calls; ++i) {
        const long repliesBefore = stats_.replies;
        if (Chance(random_, 10)) SpeakUnasked();
        std::optional<std::string> failure;
        if (Chance(random_, 65)) {
            failure = Read(static_cast<int>(Below(random_, methods)));
        } else {
            failure = Write(MakeWrite());
        }
        ++stats_.calls;
        // A call that asked nothing was answered with silence: the budget ends also for a driver
        // that never sends.
        if (stats_.replies == repliesBefore) ++stats_.replies;
        if (failure) return failure;
    }
    PumpUdpPeers();  // the requests of the last call, into the trace
    // The code view and drawing of each method, as the operator's window shows them.
    RecordingDraw draw;
    driver.DrawTitle(draw);
    for (int i = 0; i < methods; ++i) driver.DrawMethod(draw, i);
    return std::nullopt;
}

}  // namespace

bool KnownResult(int32_t r) {
    return r == PROTOCOL_OK || r == PROTOCOL_PENDING || r == PROTOCOL_NOT_COUNTED || r == PROTOCOL_WRITE_CONSUMED ||
           r == PROTOCOL_CODE_BAD || r == PROTOCOL_TIMEOUT || (r >= PROTOCOL_BAD_COMMAND && r <= PROTOCOL_REPLY_TIMEOUT) ||
           r == PROTOCOL_BAD_CONTROLLER || (r >= PROTOCOL_UNDEFINED_DEVICE && r <= PROTOCOL_MEMORY_MISSING);
}

std::optional<Finding> FuzzPlugin(const std::string& plugin, const Seeds& seeds, const FuzzOptions& options,
                                  FuzzStats& stats, const FuzzProgress& progress) {
    // The seeds' settings, where the plug-in reads them (the state folder of the run).
    for (const SeedSetting& setting : seeds.settings) plat::Registry().SetString(setting.key, setting.name, setting.text);
    if (!seeds.settings.empty()) plat::Registry().Flush();
    const auto started = std::chrono::steady_clock::now();
    for (long number = options.onlyRound >= 0 ? options.onlyRound : 0;; ++number) {
        if (options.onlyRound >= 0) {
            if (number != options.onlyRound) break;
        } else {
            if (options.replies > 0 && stats.replies >= options.replies) break;
            std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
            if (options.seconds > 0 && spent.count() >= options.seconds) break;
            if (options.replies <= 0 && options.seconds <= 0) break;
        }
        if (progress.roundStarts) progress.roundStarts(number);
        if (options.verbose) std::fprintf(stderr, "round %ld\n", number);
        Random random(SplitMix(options.seed ^ SplitMix(static_cast<uint64_t>(number))));
        Round round(plugin, seeds, random, stats, options, progress);
        std::optional<std::string> failure = round.Run();
        ++stats.rounds;
        if (round.reachedGood) ++stats.goodRounds;
        ClearHostLogs();  // the kit keeps every message and queued write; a long run would pile them up
        if (failure) return Finding{number, *failure, round.trace};
    }
    return std::nullopt;
}

}  // namespace vl::testkit::fuzz

// A plug-in that takes a device's time for the panel's asks the host for this hook and, without
// it, sets the machine's clock itself: under the fuzzer the round's fake clock is set instead, so a
// spoilt date never reaches the machine the fuzzer runs on.
extern "C" __attribute__((visibility("default"))) void VlHostClockSetLocal(const plat::LocalTime* time) {
    if (time && vl::testkit::fuzz::g_roundClock) vl::testkit::fuzz::g_roundClock->SetLocalTime(*time);
}
