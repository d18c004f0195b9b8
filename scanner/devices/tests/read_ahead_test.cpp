// The read-ahead area of the devices: bytes come out in order and whole, however the reads are
// sized and however the device hands them over, with one receive per arrival rather than per byte.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "scanner/devices/read_ahead.h"

namespace {

// A device that has the given arrivals, each handed out by receives of at most their capacity;
// counts the receives.
struct ScriptedDevice {
    std::deque<std::string> arrivals;
    int receives = 0;
    int operator()(uint8_t* into, int capacity) {
        ++receives;
        if (arrivals.empty()) return 0;
        std::string& front = arrivals.front();
        int n = static_cast<int>(front.size()) < capacity ? static_cast<int>(front.size()) : capacity;
        front.copy(reinterpret_cast<char*>(into), static_cast<size_t>(n));
        front.erase(0, static_cast<size_t>(n));
        if (front.empty()) arrivals.pop_front();
        return n;
    }
};

std::string Read(ReadAhead& area, ScriptedDevice& device, int size) {
    std::vector<uint8_t> out(static_cast<size_t>(size));
    int n = area.Read(out.data(), size, device);
    return std::string(out.begin(), out.begin() + (n > 0 ? n : 0));
}

TEST(ReadAhead, ReadsOfAnySizeGiveTheBytesInOrder) {
    const std::string big(3000, 'b');
    struct Case {
        const char* name;
        std::vector<std::string> arrivals;
        std::vector<int> reads;  // sizes asked, in turn
        std::string expected;    // all the reads gave, joined
        int receives;
    };
    const Case cases[] = {
        // A 29-byte reply taken a byte at a time: one receive, then the area serves the rest.
        {"byte reads", {std::string("0123456789abcdefghijklmnopqrs")}, std::vector<int>(29, 1),
         "0123456789abcdefghijklmnopqrs", 1},
        {"held bytes first, one receive for the rest", {"ABCD", "EFGH"}, {1, 6, 4}, "ABCDEFGH", 3},
        {"a read past the area receives straight", {big}, {2000, 2000}, big.substr(0, 2000) + big.substr(2000, 1000), 2},
        {"after a byte read a big read takes the held bytes and receives the rest", {big}, {1, 2000},
         big.substr(0, 2001), 2},
        {"nothing there", {}, {1, 5}, "", 2},
    };
    for (const Case& c : cases) {
        ReadAhead area;
        ScriptedDevice device{{c.arrivals.begin(), c.arrivals.end()}};
        std::string got;
        for (int size : c.reads) got += Read(area, device, size);
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(device.receives, c.receives) << c.name;
    }
}

TEST(ReadAhead, DropLosesWhatIsHeldOnly) {
    ReadAhead area;
    ScriptedDevice device{{"stale", "fresh"}};
    EXPECT_EQ(Read(area, device, 1), "s");
    EXPECT_EQ(area.Held(), 4);
    area.Drop();
    EXPECT_EQ(Read(area, device, 8), "fresh");
}

TEST(ReadAhead, TakeAllHandsOverHeldAndWaitingBytesAcrossFullReceives) {
    ReadAhead area;
    const std::string full(ReadAhead::kCapacity, 'f');
    ScriptedDevice device{{"h1", full + "tail"}};
    EXPECT_EQ(Read(area, device, 1), "h");
    std::string taken;
    int n = area.TakeAll(device, [&taken](uint8_t b) { taken.push_back(static_cast<char>(b)); });
    EXPECT_EQ(taken, "1" + full + "tail");
    EXPECT_EQ(n, static_cast<int>(taken.size()));
    EXPECT_EQ(area.Held(), 0);
    EXPECT_EQ(area.TakeAll(device, [](uint8_t) {}), 0);
}

// A peer that never stops sending: every receive comes back full. Each TakeAll hands over at most
// 64 kB and returns to the port's cycle, and what the calls hand over, joined, is the peer's
// stream in order: frames split between two calls (or two receives) come out whole.
TEST(ReadAhead, TakeAllUnderANeverEndingSenderReturnsWithinItsBoundAndKeepsFramesWhole) {
    // Frames of eight bytes: STX, a six-digit counter, ETX. The flood ends only after 2 MB, so
    // that a receive loop without a bound returns at all.
    struct Flood {
        size_t sent = 0;
        static uint8_t ByteAt(size_t at) {
            const size_t offset = at % 8;
            if (offset == 0) return 0x02;
            if (offset == 7) return 0x03;
            const std::string digits = std::to_string(1000000 + at / 8 % 1000000);
            return static_cast<uint8_t>(digits[offset]);
        }
        int operator()(uint8_t* into, int capacity) {
            if (sent >= (2u << 20)) return 0;
            for (int i = 0; i < capacity; ++i) into[i] = ByteAt(sent++);
            return capacity;
        }
    };
    constexpr int kBound = 64 * 1024;
    Flood flood;
    ReadAhead area;
    uint8_t first = 0;
    ASSERT_EQ(area.Read(&first, 1, flood), 1);  // the rest of that receive is held and comes first
    std::string stream(1, static_cast<char>(first));
    for (int call = 0; call < 8; ++call) {
        const int n = area.TakeAll(flood, [&stream](uint8_t b) { stream.push_back(static_cast<char>(b)); });
        ASSERT_GT(n, 0) << "call " << call;
        ASSERT_LE(n, kBound) << "call " << call;
    }
    ASSERT_EQ(stream.size(), flood.sent) << "nothing lost or held back between the calls";
    size_t frames = 0;
    for (size_t at = 0; at + 8 <= stream.size(); at += 8, ++frames) {
        std::string expected;
        for (size_t i = 0; i < 8; ++i) expected.push_back(static_cast<char>(Flood::ByteAt(at + i)));
        ASSERT_EQ(stream.substr(at, 8), expected) << "frame " << frames;
    }
}

}  // namespace
