// HICM860 PLUS (pdrv005) through the real plug-in: data blocks packed here with liblzo2 and
// checked with their own CRC, gathered in pieces, checked, unpacked and stored; and the
// controller link against a loopback controller of the test's own (announcement, registration,
// table download from side files, clock and control commands), its failures, and the reconnect
// after repeated read time-outs.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cmath>
#include <lzo/lzo1x.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/checksum.h"
#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"
#include "platform/registry.h"

namespace fs = std::filesystem;

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv005";

// ---- Sockets of the test ------------------------------------------------------------------------

int BindUdp(uint32_t address, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// A port number p with p and p + 1 both free for datagrams.
uint16_t FreePortPair(uint16_t avoid) {
    std::mt19937 random(static_cast<unsigned>(getpid()) * 7919u + avoid);
    for (int i = 0; i < 200; ++i) {
        const auto p = static_cast<uint16_t>(20000 + random() % 40000);
        if (p == avoid || p + 1 == avoid || p == avoid + 1) continue;
        const int a = BindUdp(INADDR_ANY, p), b = BindUdp(INADDR_ANY, static_cast<uint16_t>(p + 1));
        if (a >= 0) ::close(a);
        if (b >= 0) ::close(b);
        if (a >= 0 && b >= 0) return p;
    }
    return 0;
}

uint16_t gLocalPort = 0;       // the driver's announcement port; the download port is the next
uint16_t gControllerPort = 0;  // the controller's

// ---- The project folder and the settings, before any binding --------------------------------------

fs::path Base() { return fs::temp_directory_path() / ("vl-hicm-" + std::to_string(getpid())); }
fs::path ScanFolder() { return Base() / "NandFlash" / "Drovanique" / "Project" / "scan"; }

void WriteFile(const std::string& name, const std::string& text) { std::ofstream(ScanFolder() / name) << text; }

std::string IocFile(int declared, int lines) {
    std::string text = std::to_string(declared) + "\r\n";
    for (int i = 0; i < lines; ++i) text += std::to_string(i) + ",-1,2\r\n";
    return text;
}

class Setup : public testing::Environment {
public:
    void SetUp() override {
        fs::create_directories(ScanFolder());
        // Port 7: both tables. 8: no resource file. 9: an IOC count of 0. 10: 40 declared, 32 there.
        // 11: 3 declared, 2 there.
        WriteFile("resource_007.ini", "PCM_TAG_NAME_LONGER,Main station,3,1,PRIM,10.0.0.2,,SEC,10.0.0.3,x\r\n");
        std::string ioc = "2\r\n1,2,3\r\n";
        for (int i = 1; i <= 38; ++i) ioc += std::to_string(i) + (i < 38 ? "," : "\r\n");
        WriteFile("ioc_007.ini", ioc);
        WriteFile("resource_009.ini", "A\r\n");
        WriteFile("ioc_009.ini", "0\r\n");
        WriteFile("resource_010.ini", "A\r\n");
        WriteFile("ioc_010.ini", IocFile(40, 32));
        WriteFile("resource_011.ini", "A\r\n");
        WriteFile("ioc_011.ini", IocFile(3, 2));
        setenv("VANTORELISK_BASE", Base().c_str(), 1);
        gLocalPort = FreePortPair(0);
        gControllerPort = FreePortPair(gLocalPort);
        ASSERT_NE(gLocalPort, 0);
        ASSERT_NE(gControllerPort, 0);
        const char* key = "Software\\Halvoren\\HICM860 PLUS";
        plat::Registry().SetDword(key, "LocalPort", gLocalPort);
        plat::Registry().SetDword(key, "ControllerPort", gControllerPort);
        ASSERT_TRUE(plat::Registry().Flush());
        ASSERT_EQ(lzo_init(), LZO_E_OK);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(Base(), ec);
    }
};
const testing::Environment* const kSetup = testing::AddGlobalTestEnvironment(new Setup);

// ---- Data blocks ------------------------------------------------------------------------------------

Bytes Pack(const std::string& text) {
    std::vector<uint8_t> work(LZO1X_1_MEM_COMPRESS);
    Bytes out(text.size() + text.size() / 16 + 64 + 3);
    lzo_uint n = 0;
    lzo1x_1_compress(reinterpret_cast<const uint8_t*>(text.data()), text.size(), out.data(), &n, work.data());
    out.resize(n);
    return out;
}

// An LZO1X decoder of the test's own, written from the stream format rather than taken from the
// library the driver packs with, so what the driver sends is checked by a second reading. Empty
// when the stream is malformed.
Bytes Unpack(const Bytes& in) {
    Bytes out;
    size_t i = 0;
    bool bad = false;
    auto next = [&]() -> unsigned {
        if (i >= in.size()) {
            bad = true;
            return 0;
        }
        return in[i++];
    };
    auto literals = [&](size_t n) {
        for (size_t k = 0; k < n && !bad; ++k) out.push_back(static_cast<uint8_t>(next()));
    };
    auto copy = [&](size_t distance, size_t length) {
        if (distance == 0 || distance > out.size()) {
            bad = true;
            return;
        }
        for (size_t k = 0; k < length; ++k) out.push_back(out[out.size() - distance]);
    };
    // A length of `bits` whose zero value continues in zero bytes (255 each) and a last byte.
    auto longLength = [&](unsigned value, unsigned base) -> size_t {
        if (value) return value;
        size_t n = base;
        unsigned b;
        while (!bad && (b = next()) == 0) n += 255;
        return n + b;
    };
    unsigned state = 0;
    unsigned t = next();
    if (t > 17) {
        literals(t - 17);
        state = t - 17 < 4 ? t - 17 : 4;
        t = next();
    }
    while (!bad) {
        unsigned s = 0;
        if (t < 16) {
            if (state == 0) {
                literals(3 + longLength(t, 15));
                state = 4;
                t = next();
                continue;
            }
            const unsigned h = next();
            s = t & 3;
            if (state == 4) copy((h << 2) + ((t >> 2) & 3) + 2049, 3);
            else copy((h << 2) + ((t >> 2) & 3) + 1, 2);
        } else if (t < 32) {
            const size_t length = 2 + longLength(t & 7, 7);
            const unsigned v = next() | next() << 8;
            const size_t distance = 16384 + ((t & 8) << 11) + (v >> 2);
            if (distance == 16384) return bad || i != in.size() ? Bytes{} : out;  // the end
            s = v & 3;
            copy(distance, length);
        } else if (t < 64) {
            const size_t length = 2 + longLength(t & 31, 31);
            const unsigned v = next() | next() << 8;
            s = v & 3;
            copy((v >> 2) + 1, length);
        } else {
            const unsigned h = next();
            s = t & 3;
            copy((h << 3) + ((t >> 2) & 7) + 1, t < 128 ? 3 + ((t >> 5) & 1) : 5 + ((t >> 5) & 3));
        }
        literals(s);
        state = s;
        t = next();
    }
    return {};
}

// The packed text, its CRC low byte first and a trailing byte.
std::string Block(const std::string& text, uint8_t trailing = 0x0D) {
    Bytes b = Pack(text);
    const uint16_t crc = Crc16Modbus(b.data(), static_cast<int>(b.size()));
    b.push_back(static_cast<uint8_t>(crc));
    b.push_back(static_cast<uint8_t>(crc >> 8));
    b.push_back(trailing);
    return ToHex(b);
}

// A value record of 55 bytes: values 0-3 are 1-4, 4 is -1, 5-7 are 100000 + k, 8-13 are 8 + k,
// 14 and 15 are 0FEh and 0FFh, 16-18 are 65535, 19 is -70000.
std::string ValueRecord(int number, int length = 55) {
    std::string r(static_cast<size_t>(length), '\0');
    auto put = [&](size_t at, int64_t v, int width) {
        for (int i = 0; i < width && at + i < r.size(); ++i) r[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    for (int k = 0; k < 4; ++k) put(3 + 2 * k, k + 1, 2);
    put(11, -1, 4);
    for (int k = 5; k < 8; ++k) put(11 + 4 * (k - 4), 100000 + k, 4);
    put(27, 16, 2);
    put(29, 17, 2);
    put(31, 18, 4);
    put(35, 19, 4);
    put(39, 20, 2);
    put(41, 21, 2);
    put(43, 0xFE, 1);
    put(44, 0xFF, 1);
    for (int k = 0; k < 3; ++k) put(45 + 2 * k, 65535, 2);
    put(51, -70000, 4);
    return std::to_string(number) + " " + std::to_string(length) + "\n" + r;
}
const double kRecordValues[20] = {1, 2, 3, 4, -1, 100005, 100006, 100007, 16, 17,
                                  18, 19, 20, 21, 254, 255, 65535, 65535, 65535, -70000};

std::vector<StoreExpect> RecordStores(int firstCell) {
    std::vector<StoreExpect> out;
    for (int k = 0; k < 20; ++k) {
        for (const StoreExpect& s : WordDwordFloat(firstCell + k, kRecordValues[k])) out.push_back(s);
    }
    return out;
}
std::vector<StoreExpect> operator+(std::vector<StoreExpect> a, const std::vector<StoreExpect>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Method kListen = Method().Station(1).Type("ANY").Size(20);

// A whole block (record 3 and filler the header does not count) whose bytes hold a false end: at
// some length short of the whole, the two bytes before the last happen to be the CRC-16/MODBUS of
// the bytes before them, as packed data does about once in 65,536 positions. Found by trying
// fillers from a fixed seed, so the block is the same in every run.
std::string BlockWithFalseEnd() {
    std::mt19937 random(860);
    for (int attempt = 0; attempt < 20000; ++attempt) {
        std::string filler(2000, '\0');
        for (char& c : filler) c = static_cast<char>(random());
        const Bytes b = Hex(Block("X 1\n" + ValueRecord(3) + filler));
        uint16_t crc = 0xFFFF;
        for (size_t end = 4; end < b.size(); ++end) {  // a prefix of `end` bytes ending in CRC and one byte
            crc ^= b[end - 4];
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
            if (b[end - 3] == (crc & 0xFF) && b[end - 2] == (crc >> 8)) return ToHex(b);
        }
    }
    return {};
}

TEST(Hicm860Plus, DataBlocks) {
    Bytes swapped = Hex(Block("X 0\n"));
    const size_t n = swapped.size();
    std::swap(swapped[n - 3], swapped[n - 2]);
    char crcText[96];
    std::snprintf(crcText, sizeof crcText, "Read Data Crc Error - Need Crc = %04X, Read Crc = %04X",
                  swapped[n - 2] | swapped[n - 3] << 8, swapped[n - 3] | swapped[n - 2] << 8);
    // Packed bytes with a good CRC that do not unpack: the decompressor's own code is shown.
    Bytes junk = Hex("FF 01 02 03 04");
    Bytes unpacked(20499);  // the driver's room
    lzo_uint room = unpacked.size();
    const int code = lzo1x_decompress_safe(junk.data(), junk.size(), unpacked.data(), &room, nullptr);
    const uint16_t junkCrc = Crc16Modbus(junk.data(), static_cast<int>(junk.size()));
    junk.insert(junk.end(), {static_cast<uint8_t>(junkCrc), static_cast<uint8_t>(junkCrc >> 8), 0x00});
    const std::string junkText = "Data Decompressor error - Error Code : " + std::to_string(code);
    const std::string one = Block("TEST_RS 1\n" + ValueRecord(3));
    const std::string falseEnd = BlockWithFalseEnd();
    ASSERT_FALSE(falseEnd.empty());
    const size_t half = one.size() / 2 - (one.size() / 2) % 3;
    const Case cases[] = {
        {"record 3 fills cells 60 to 79 of the three memories", kListen, {{"", {one}}}, PROTOCOL_OK, RecordStores(60)},
        {.name = "a block in three pieces is gathered, one line in the code view",
         .call = kListen,
         .exchanges = {{"", {one.substr(0, half), one.substr(half, 6), one.substr(half + 6)}}},
         .result = PROTOCOL_OK,
         .stores = RecordStores(60),
         .lineEnds = "R"},
        {"a whole block is not cut at a false end inside it", kListen, {{"", {falseEnd}}}, PROTOCOL_OK,
         RecordStores(60)},
        {"any trailing byte", kListen, {{"", {Block("TEST_RS 1\n" + ValueRecord(0), 0xFF)}}}, PROTOCOL_OK,
         RecordStores(0)},
        {"a one-word header is the count", kListen, {{"", {Block("2\n" + ValueRecord(1) + ValueRecord(2))}}},
         PROTOCOL_OK, RecordStores(20) + RecordStores(40)},
        {"records of 54 and 56 bytes are skipped by their length", kListen,
         {{"", {Block("X 3\n" + ValueRecord(1, 54) + ValueRecord(2, 56) + ValueRecord(4))}}}, PROTOCOL_OK,
         RecordStores(80)},
        {"a count short of the records stores only the counted", kListen,
         {{"", {Block("X 1\n" + ValueRecord(1) + ValueRecord(2))}}}, PROTOCOL_OK, RecordStores(20)},
        {"a record cut short is not stored", kListen,
         {{"", {Block("X 1\n" + ValueRecord(1).substr(0, 40))}}}, PROTOCOL_OK, {}},
        {"a record past the memories stores nothing", kListen, {{"", {Block("X 1\n" + ValueRecord(60))}}},
         PROTOCOL_OK, {}},
        {"no records", kListen, {{"", {Block("X 0\n")}}}, PROTOCOL_OK, {}},
        {.name = "station name checked: one leading character allowed",
         .call = kListen,
         .exchanges = {{"", {Block("#TEST_RS 1\n" + ValueRecord(0))}}},
         .result = PROTOCOL_OK,
         .stores = RecordStores(0),
         .option = "1,3,1"},
        {.name = "station name checked: a longer word",
         .call = kListen,
         .exchanges = {{"", {Block("TEST_RS2 1\n" + ValueRecord(0))}}},
         .result = PROTOCOL_OK,
         .stores = RecordStores(0),
         .option = "1,3,1"},
        {.name = "station name checked: TEST is refused",
         .call = kListen,
         .exchanges = {{"", {Block("TEST 1\n" + ValueRecord(0))}}},
         .result = PROTOCOL_OK,
         .option = "1,3,1"},
        {.name = "station name checked: a count alone is refused",
         .call = kListen,
         .exchanges = {{"", {Block("2\n" + ValueRecord(0))}}},
         .result = PROTOCOL_OK,
         .option = "1,3,1"},
        {.name = "a name of the options",
         .call = kListen,
         .exchanges = {{"", {Block("PLANT9 1\n" + ValueRecord(0))}}},
         .result = PROTOCOL_OK,
         .stores = RecordStores(0),
         .option = "1,3,1,20,10.0.0.1,127.0.0.1,PLANT"},
        {.name = "ten values per record overlap the next record",
         .call = kListen,
         .exchanges = {{"", {Block("X 1\n" + ValueRecord(3))}}},
         .result = PROTOCOL_OK,
         .stores = RecordStores(30),
         .option = "1,3,0,10"},
        {.name = "options out of range keep 20 values per record",
         .call = kListen,
         .exchanges = {{"", {Block("X 1\n" + ValueRecord(1))}}},
         .result = PROTOCOL_OK,
         .stores = RecordStores(20),
         .option = ",600,,0"},
        // Bytes that never become a whole block may still be arriving: the wait ends in the read
        // time-out, whose text says what the bytes held lack.
        {.name = "three bytes, then silence",
         .call = kListen,
         .exchanges = {{"", {"01 02 03"}}},
         .result = PROTOCOL_TIMEOUT,
         .errorText = "Read Data Size Error - Data Size = 3",
         .lineEnds = "R"},
        {.name = "the checksum bytes swapped, then silence",
         .call = kListen,
         .exchanges = {{"", {ToHex(swapped)}}},
         .result = PROTOCOL_TIMEOUT,
         .errorText = crcText},
        {"half a block, then silence", kListen, {{"", {one.substr(0, half)}}}, PROTOCOL_TIMEOUT},
        {"a good CRC over bytes that do not unpack", kListen, {{"", {ToHex(junk)}}}, PROTOCOL_DRIVER_ERROR, {},
         junkText},
        {"silence", kListen, {}, PROTOCOL_TIMEOUT},
        {"a full area", kListen, {{"", {Repeat(0x11, 20000)}}}, PROTOCOL_SIZE_TOO_BIG},  // no CRC in it
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Hicm860Plus, Refusals) {
    const Case cases[] = {
        {"down in lower case", WriteWord(1, 0, 0, "down"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Error. Command : DOWN = Configuration Data Download, CONT, SYNC."},
        {"a bit write of another text", WriteBit(1, 0, 1, "RUN"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Error. Command : DOWN = Configuration Data Download, CONT, SYNC."},
        {"CONT with NaN has no 16 bits to send: refused before the socket opens", WriteWord(7, 0, std::nan(""), "CONT"),
         {}, PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"a block", WriteBlock(1, 0, Hex("01 02 03 04"), 6, "CONT"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Block Write Array Type Input Error. Use Byte or String Array. \n(Input Array type = uint)"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// ---- The loopback controller ----------------------------------------------------------------------

// Binds the controller's two ports on 127.0.0.1, records every datagram and answers "OK" (or as
// told); while announcing it sends the announcement text to the driver's announcement port.
class Controller {
public:
    enum class Answer { Ok, SplitOk, Nothing };

    explicit Controller(Answer answer = Answer::Ok) : answer_(answer) {
        fds_[0] = BindUdp(INADDR_LOOPBACK, gControllerPort);
        fds_[1] = BindUdp(INADDR_LOOPBACK, static_cast<uint16_t>(gControllerPort + 1));
        thread_ = std::thread([this] { Run(); });
    }
    ~Controller() {
        stop_ = true;
        thread_.join();
        for (int fd : fds_) ::close(fd);
    }
    bool Bound() const { return fds_[0] >= 0 && fds_[1] >= 0; }
    void Announce(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        announcement_ = text;
    }
    std::vector<Bytes> Received(int link) {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_[link];
    }

private:
    void Send(int fd, uint16_t port, const std::string& text) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        ::sendto(fd, text.data(), text.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    void Run() {
        auto next = std::chrono::steady_clock::now();
        while (!stop_) {
            pollfd p[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
            ::poll(p, 2, 2);
            for (int link = 0; link < 2; ++link) {
                if (!(p[link].revents & POLLIN)) continue;
                uint8_t buffer[65536];
                sockaddr_in from{};
                socklen_t size = sizeof from;
                const ssize_t n = ::recvfrom(fds_[link], buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
                if (n < 0) continue;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    received_[link].emplace_back(buffer, buffer + n);
                }
                const uint16_t back = ntohs(from.sin_port);
                if (answer_ == Answer::Ok) Send(fds_[link], back, "..OK..");
                if (answer_ == Answer::SplitOk) {
                    Send(fds_[link], back, "xO");
                    Send(fds_[link], back, "Ky");
                }
            }
            std::string announcement;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                announcement = announcement_;
            }
            if (!announcement.empty() && std::chrono::steady_clock::now() >= next) {
                Send(fds_[0], gLocalPort, announcement);
                next = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
            }
        }
    }

    Answer answer_;
    int fds_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string announcement_;
    std::vector<Bytes> received_[2];
    std::thread thread_;
};

// A datagram of the download port: its CRC checked and its packed bytes unpacked.
Bytes Message(const Bytes& datagram) {
    if (datagram.size() < 3) return {};
    const Bytes packed(datagram.begin(), datagram.end() - 2);
    const uint16_t crc = Crc16Modbus(packed.data(), static_cast<int>(packed.size()));
    if (datagram[datagram.size() - 2] != (crc & 0xFF) || datagram.back() != (crc >> 8)) return {};
    return Unpack(packed);
}

uint32_t BigEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

std::string Text(const Bytes& b, size_t from, size_t n) { return std::string(b.begin() + from, b.begin() + from + n); }

// A port bound to the real plug-in, its controller at 127.0.0.1 and its announced address
// 10.0.0.1, with a write time-out of two seconds. The waits count whole seconds: a wait of one
// second ends at the next change of the second, which may come a millisecond after it started,
// before the loopback controller has answered; one of two seconds lasts at least a second.
struct LinkPort {
    explicit LinkPort(int number, const char* option = "1,3,0,20,10.0.0.1,127.0.0.1", int32_t writeSec = 2)
        : port(number), driver((port.SetTimeouts(Timeouts{1, writeSec, 1000, 1000}), kPlugin), port,
                               BindOptions{.optionText = option}) {}
    KitPort port;
    DriverUnderTest driver;
};

TEST(Hicm860PlusLink, ControlCommands) {
    Controller controller;
    ASSERT_TRUE(controller.Bound());
    LinkPort link(7);
    EXPECT_EQ(link.driver.WriteWord(7, 0, 0, "CONT"), PROTOCOL_OK);
    EXPECT_EQ(link.driver.WriteBit(300, 0, 1, "CONTROL"), PROTOCOL_OK);
    const auto got = controller.Received(1);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(ToHex(Message(got[0])), "00 00 8F 00 00 00 00 07 00 00 00 01");
    EXPECT_EQ(ToHex(Message(got[1])), "00 00 8F 00 00 00 01 2C 00 00 00 81");
    EXPECT_TRUE(controller.Received(0).empty());
}

TEST(Hicm860PlusLink, ClockAndOkSplitOverTwoDatagrams) {
    Controller controller(Controller::Answer::SplitOk);
    LinkPort link(7);
    const auto before = static_cast<uint32_t>(std::time(nullptr));
    EXPECT_EQ(link.driver.WriteWord(1, 0, 0, "SYNCHRO"), PROTOCOL_OK);
    EXPECT_EQ(link.driver.WriteWord(1, 0, 0, "TIME"), PROTOCOL_OK);
    const auto got = controller.Received(1);
    ASSERT_EQ(got.size(), 2u);
    const Bytes m = Message(got[0]);
    ASSERT_EQ(m.size(), 12u);
    EXPECT_EQ(ToHex(Bytes(m.begin(), m.begin() + 4)), "00 00 FF FE");
    const uint32_t seconds = BigEndian32(m.data() + 4);
    EXPECT_LE(before - 1, seconds);
    EXPECT_LE(seconds, before + 5);
    EXPECT_EQ(ToHex(Bytes(m.begin() + 8, m.end())), "CC CC CC CC");
}

TEST(Hicm860PlusLink, DownloadOfTheTables) {
    Controller controller;
    controller.Announce("PCM I 3 255.255.255.0\n");
    LinkPort link(7);
    ASSERT_EQ(link.driver.WriteWord(1, 0, 0, "DOWNLOAD"), PROTOCOL_OK);

    const auto reg = controller.Received(0);
    ASSERT_EQ(reg.size(), 1u);
    EXPECT_EQ(ToHex(reg[0]), WithCrc(ToHex(Bytes{'1', '\n'}) + " " + ToHex(Hex("'167772161 0' 0A"))));

    const auto got = controller.Received(1);
    ASSERT_EQ(got.size(), 6u);
    std::vector<Bytes> m;
    for (const Bytes& d : got) m.push_back(Message(d));

    ASSERT_EQ(m[0].size(), 8u + 10 * 32);
    EXPECT_EQ(ToHex(Bytes(m[0].begin(), m[0].begin() + 8)), "00 00 0F 00 00 00 00 0A");
    // The third field: "PORT", a zero, CCh to byte 10, N, offset 49, width 11, 0, CCh.
    EXPECT_EQ(ToHex(Bytes(m[0].begin() + 8 + 64, m[0].begin() + 8 + 96)),
              "50 4F 52 54 00 CC CC CC CC CC CC 4E 00 00 00 31 0B 00 CC CC CC CC CC CC CC CC CC CC CC CC CC CC");
    EXPECT_EQ(Text(m[0], 8 + 5 * 32, 11), std::string("PRI_IPADDR") + '\0');

    ASSERT_EQ(m[1].size(), 12u + 168);
    EXPECT_EQ(ToHex(Bytes(m[1].begin(), m[1].begin() + 12)), "00 00 00 00 00 00 00 01 00 00 00 A8");
    const std::string record = Text(m[1], 12, 168);
    EXPECT_EQ(record.substr(0, 16), "PCM_TAG_NAME_LON");
    EXPECT_EQ(record.substr(16, 33), "Main station" + std::string(21, ' '));
    EXPECT_EQ(record.substr(49, 22), "          3          1");
    EXPECT_EQ(record.substr(103, 16), std::string(16, ' '));  // an empty seventh field
    EXPECT_EQ(record.substr(151, 17), "x" + std::string(16, ' '));

    ASSERT_EQ(m[2].size(), 8u + 36 * 32);
    EXPECT_EQ(ToHex(Bytes(m[2].begin(), m[2].begin() + 8)), "00 00 0F FA 00 00 00 24");
    EXPECT_EQ(Text(m[2], 8 + 35 * 32, 9), std::string("S15_ADDR") + '\0');
    EXPECT_EQ(BigEndian32(m[2].data() + 8 + 35 * 32 + 12), 385u);

    ASSERT_EQ(m[3].size(), 12u + 34 + 397);
    EXPECT_EQ(ToHex(Bytes(m[3].begin(), m[3].begin() + 12)), "00 00 00 FA 00 00 00 02 00 00 01 8D");
    EXPECT_EQ(Text(m[3], 12, 34), "          1          2          3 ");
    EXPECT_EQ(Text(m[3], 12 + 34 + 385, 12), "         36 ");  // the 37th and 38th values left out

    EXPECT_EQ(ToHex(m[4]), "00 00 FF FF");
    EXPECT_EQ(m[5].size(), 12u);
}

TEST(Hicm860PlusLink, DownloadFailures) {
    struct Row {
        const char* name;
        int portNumber;
        size_t messages;  // download messages sent before the failure
        std::string text;
    };
    const Row rows[] = {
        {"no resource file", 8, 1,
         "Record SaveData File Open Error - filename = \\NandFlash\\Drovanique\\Project\\scan\\resource_008.ini"},
        {"an IOC count of 0", 9, 3, "IOC Record Size Input Error. Record Size = 0"},
        {"fewer IOC lines than counted", 11, 3, "IOC Data Write Error. Total Size != Real Size"},
    };
    Controller controller;
    controller.Announce("I 3 255");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const size_t before = controller.Received(1).size();
        LinkPort link(row.portNumber);
        EXPECT_EQ(link.driver.WriteWord(1, 0, 0, "DOWN"), PROTOCOL_DRIVER_ERROR);
        EXPECT_EQ(link.driver.ErrorText(), row.text);
        EXPECT_EQ(controller.Received(1).size() - before, row.messages);
    }
    LinkPort forty(10);
    EXPECT_EQ(forty.driver.WriteWord(1, 0, 0, "DOWN"), PROTOCOL_OK);
    const Bytes ioc = Message(controller.Received(1).end()[-3]);
    ASSERT_GE(ioc.size(), 12u);
    EXPECT_EQ(BigEndian32(ioc.data() + 4), 32u);
    EXPECT_EQ(ioc.size(), 12u + 32 * (3 * 11 + 1));
    EXPECT_EQ(Text(ioc, 12 + 11, 11), "      65535");  // -1 taken as 16 bits
}

TEST(Hicm860PlusLink, LinkFailures) {
    {
        SCOPED_TRACE("the download port held by another");
        Controller controller;
        const int holder = BindUdp(INADDR_ANY, static_cast<uint16_t>(gLocalPort + 1));
        ASSERT_GE(holder, 0);
        LinkPort link(7);
        EXPECT_EQ(link.driver.WriteWord(1, 0, 0, "CONT"), PROTOCOL_DRIVER_ERROR);
        EXPECT_EQ(link.driver.ErrorText(), "Port Oppen error - Port No : " + std::to_string(gLocalPort + 1));
        ::close(holder);
        EXPECT_TRUE(controller.Received(1).empty());
    }
    {
        SCOPED_TRACE("no answer");
        Controller controller(Controller::Answer::Nothing);
        LinkPort link(7);
        EXPECT_EQ(link.driver.WriteWord(1, 0, 0, "CONT"), PROTOCOL_DRIVER_ERROR);
        EXPECT_EQ(link.driver.ErrorText(), "Needed Data Read Error. Port No = " + std::to_string(gLocalPort + 1));
        EXPECT_EQ(controller.Received(1).size(), 1u);
    }
    for (const char* wrong : {"I 3 254", "I3 255"}) {
        SCOPED_TRACE(wrong);
        Controller controller;
        controller.Announce(wrong);
        LinkPort link(7);
        EXPECT_EQ(link.driver.WriteWord(1, 0, 0, "DOWN"), PROTOCOL_DRIVER_ERROR);
        EXPECT_EQ(link.driver.ErrorText(), "Read PCM Name Error from HICM860. Port = 5800");
        EXPECT_TRUE(controller.Received(0).empty());
    }
    {
        SCOPED_TRACE("a negative announced address");
        Controller controller;
        controller.Announce("I 3 255");
        LinkPort link(8, "1,3,0,20,200.1.2.3,127.0.0.1");
        link.driver.WriteWord(1, 0, 0, "DOWN");
        const auto reg = controller.Received(0);
        ASSERT_FALSE(reg.empty());
        EXPECT_EQ(Text(reg[0], 0, 15), "1\n-939458045 0\n");
    }
}

// The reconnect after read time-outs: with 3 time-outs before a reconnect the fourth since the
// last attempt listens for the announcement and downloads. A good block between them does not
// start the count again, and a time-out with part of a block held counts like silence.
TEST(Hicm860PlusLink, ReconnectAfterTimeOuts) {
    plat::ScopedFakeClock clock;
    clock->SetRealSleep(true);
    Controller controller;
    controller.Announce("I 3 255");
    LinkPort link(7);
    const int m = link.port.AddMethod(kListen);
    auto timeOut = [&] { EXPECT_EQ(link.driver.Read(m).back(), PROTOCOL_TIMEOUT); };
    timeOut();
    link.driver.ReadStep(m);
    link.port.Device().Feed(Hex("01 02 03 04 05"));  // part of a block, never completed
    timeOut();
    link.driver.ReadStep(m);
    link.port.Device().Feed(Hex(Block("X 0\n")));
    EXPECT_EQ(link.driver.Read(m).back(), PROTOCOL_OK);
    timeOut();
    EXPECT_TRUE(controller.Received(0).empty());
    timeOut();
    EXPECT_EQ(controller.Received(0).size(), 1u);  // the registration
    EXPECT_EQ(controller.Received(1).size(), 6u);  // the tables, the end and the clock
    for (int i = 0; i < 3; ++i) timeOut();         // counted afresh from the attempt
    EXPECT_EQ(controller.Received(0).size(), 1u);
}

TEST(Hicm860PlusLink, NoReconnectWhenSwitchedOff) {
    plat::ScopedFakeClock clock;
    clock->SetRealSleep(true);
    Controller controller;
    controller.Announce("I 3 255");
    LinkPort link(7, "0,0");
    const int m = link.port.AddMethod(kListen);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(link.driver.Read(m).back(), PROTOCOL_TIMEOUT);
    EXPECT_TRUE(controller.Received(0).empty());
}

TEST(Hicm860Plus, TitleAndList) {
    KitPort port;
    const int m = port.AddMethod(Method().Station(1, "1").Type("ANY").Start(0x10, true).Buffer(5).Size(20));
    const int d = port.AddMethod(Method().Station(1, "1").Type("ANY").Data(DATA_TYPE_DWORD));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "HICM860 PLUS");
    EXPECT_EQ(driver.MinorVersion(), 9);
    RecordingDraw draw;  // unit 9
    driver.DrawTitle(draw);
    driver.DrawMethod(draw, m);
    driver.DrawMethod(draw, d);
    ASSERT_EQ(draw.Calls().size(), 15u);
    const char* texts[] = {"Station,", "Data Type,", "Start Address,", "buf address,", "read size (HICM860 PLUS)",
                           "1",        "ANY",        " 10h",           "  5",          " 20"};
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(draw.Calls()[i].text, texts[i]);
    EXPECT_EQ(draw.Calls()[10].rect.left, 54);  // a DWORD row starts 6 units right
}

}  // namespace
