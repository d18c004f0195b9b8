// NDL frame receiver (pdrv215) through the real plug-in: frames heard and queued as word writes
// on the option's target port, the frames that are dropped, a frame over two reads, and the
// refused writes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv215";

// "NDL" "E", station, address, extra, value, the byte sum high first, one more byte.
std::string Frame(uint8_t station, uint8_t address, uint8_t extra, uint8_t value, int sumOffset = 0,
                  uint8_t kind = 'E') {
    Bytes b = {'N', 'D', 'L', kind, station, address, extra, value};
    unsigned sum = sumOffset;
    for (uint8_t c : b) sum += c;
    b.push_back(static_cast<uint8_t>(sum >> 8));
    b.push_back(static_cast<uint8_t>(sum));
    b.push_back(0x77);
    return ToHex(b);
}

Case Heard(const char* name, const std::string& bytes, std::vector<QueuedExpect> queued) {
    Case c{name, Method().Station(1), {{"", {bytes}}}, PROTOCOL_OK};
    c.option = "5,12";
    c.queued = std::move(queued);
    return c;
}

TEST(NdlReceiver, Frames) {
    const QueuedExpect write{false, 0, 16, "", 2, 100, 12};
    const Case cases[] = {
        Heard("station 5, address 16, extra 2, value 100 queued on port 12",
              "4E 44 4C 45 05 10 02 64 01 9E 00", {write}),
        Heard("another station", Frame(6, 0x10, 2, 100), {}),
        Heard("another kind", Frame(5, 0x10, 2, 100, 0, 'F'), {}),
        Heard("a wrong sum", Frame(5, 0x10, 2, 100, 1), {}),
        Heard("a second N loses the frame", "4E " + Frame(5, 0x10, 2, 100), {}),
        Heard("bytes before a frame are dropped; two frames in one read",
              "00 4E 44 00 " + Frame(5, 0x10, 2, 100) + " " + Frame(5, 1, 0, 255),
              {write, {false, 0, 1, "", 0, 255, 12}}),
        {"a quiet read answers 1", Method().Station(1), {}, PROTOCOL_OK, {}, "", "5,12"},
        {"bit writes", WriteBit(1, 1, 1), {}, PROTOCOL_DRIVER_ERROR, {},
         "NDL Receive Protocol은 Write Bit 명령어가 없습니다."},
        {"word writes", WriteWord(1, 1, 1), {}, PROTOCOL_DRIVER_ERROR, {},
         "NDL Receive Protocol은 Write Word 명령어가 없습니다."},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A listening port bound to the plug-in with its option text; the device sends the chunks, one
// a read.
struct Listener {
    KitPort port;
    std::unique_ptr<DriverUnderTest> driver;
    Listener(const char* option, std::vector<Bytes> chunks, int number = -1) : port(number) {
        port.AddMethod(Method().Station(1));
        port.Device().Expect({}, std::move(chunks));
        BindOptions options;
        options.optionText = option;
        driver = std::make_unique<DriverUnderTest>(kPlugin, port, options);
    }
    int32_t Read() { return driver->ReadStep(0); }
};

TEST(NdlReceiver, FrameOverTwoReads) {
    const Bytes frame = Hex(Frame(4, 7, 1, 9));
    Listener ndl("4,3", {Bytes(frame.begin(), frame.begin() + 5), Bytes(frame.begin() + 5, frame.end())});
    ASSERT_TRUE(ndl.driver->Bound());
    ClearHostLogs();
    EXPECT_EQ(ndl.Read(), PROTOCOL_OK);
    EXPECT_TRUE(QueuedWrites().empty());
    EXPECT_EQ(ndl.Read(), PROTOCOL_OK);
    const auto queued = QueuedWrites();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].port, 3);
    EXPECT_EQ(queued[0].address, 7);
    EXPECT_EQ(queued[0].extra2, 1);
    EXPECT_EQ(queued[0].value, 9);
}

// One read takes at most 2000 bytes: of 200 frames waiting, 181 are queued and the 182nd is
// held at its ninth byte; the next read takes the rest.
TEST(NdlReceiver, AReadTakesAtMost2000Bytes) {
    std::string frames;
    for (int i = 0; i < 200; ++i) frames += Frame(4, static_cast<uint8_t>(i), 0, 1) + " ";
    Listener ndl("4,3", {Hex(frames)});
    ASSERT_TRUE(ndl.driver->Bound());
    ClearHostLogs();
    EXPECT_EQ(ndl.Read(), PROTOCOL_OK);
    EXPECT_EQ(QueuedWrites().size(), 181u);
    EXPECT_EQ(ndl.Read(), PROTOCOL_OK);
    const auto queued = QueuedWrites();
    ASSERT_EQ(queued.size(), 200u);
    EXPECT_EQ(queued[181].address, 181);
    EXPECT_EQ(queued[199].address, 199);
}

// Two listening ports of the plug-in each keep their own station and target: the port opened
// last does not take over the first one's option text.
TEST(NdlReceiver, EachPortKeepsItsOwnOption) {
    Listener one("5,12", {Hex(Frame(5, 16, 2, 100))}, 1);
    Listener two("6,13", {Hex(Frame(6, 17, 0, 7))}, 2);
    ASSERT_TRUE(one.driver->Bound() && two.driver->Bound());
    ClearHostLogs();
    EXPECT_EQ(one.Read(), PROTOCOL_OK);
    EXPECT_EQ(two.Read(), PROTOCOL_OK);
    const auto queued = QueuedWrites();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].port, 12);
    EXPECT_EQ(queued[0].address, 16);
    EXPECT_EQ(queued[1].port, 13);
    EXPECT_EQ(queued[1].address, 17);
}

TEST(NdlReceiver, TitleAndRow) {
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "NDL Receiver");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 1u);
    EXPECT_EQ(title.Calls()[0].text, "Only One Read, need");
    port.AddMethod(Method().Station(2).Type("R").Start(0x12, true).Buffer(5).Size(1));
    RecordingDraw row;  // unit 9
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    const char* const cells[] = {"  2", "R", " 18", "  5", "  1"};  // the start in decimal, written in hex
    const int32_t xs[] = {0, 4, 7, 11, 15};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(row.Calls()[i].text, cells[i]) << i;
        EXPECT_EQ(row.Calls()[i].x, xs[i] * 9) << i;
    }
}

}  // namespace
