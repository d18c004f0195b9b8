// PSDTech data sender through the real plug-in: the tag list file, the tag tree's values, the
// 100-byte frame, the send period and the writes that send at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/other/common/tests/panel_tag_tree.h"
#include "platform/clock.h"

namespace {

namespace fs = std::filesystem;
using namespace vl::testkit;

const char* kPlugin = "pdrv095";

void WriteTagList(const fs::path& scan, int port, const std::string& text) {
    char name[32];
    std::snprintf(name, sizeof name, "sendTag%03d.ini", port);
    other::test::WriteFile(scan / name, text);
}

const testing::Environment* const kPanel =
    testing::AddGlobalTestEnvironment(new other::test::PanelTagTree("psdtech", [](const fs::path& scan) {
        WriteTagList(scan, 201, "alpha\r\n\r\nbeta, second field\r\n  gamma\r\n");
        std::string many;
        for (int i = 0; i < 30; ++i) many += "t" + std::to_string(i) + "\n";
        WriteTagList(scan, 202, many);
        WriteTagList(scan, 204, "big\r\n");
        other::test::SetTag("alpha", "5");
        other::test::SetTag("beta", "25000");
        other::test::SetTag("gamma", "-7 volts");
        other::test::SetTag("big", "70000");
        for (int i = 0; i < 30; ++i) other::test::SetTag("t" + std::to_string(i), std::to_string(i));
    }));

// The frame: the fixed header, the count, then 22 four-digit values (those not given "0000").
Bytes Frame(int count, const std::vector<std::string>& values) {
    Bytes f = Hex("60 00 00 30 00 01 95 45 00 01");
    f.push_back(static_cast<uint8_t>(count >> 8));
    f.push_back(static_cast<uint8_t>(count));
    for (int i = 0; i < 22; ++i) {
        const std::string v = i < static_cast<int>(values.size()) ? values[i] : "0000";
        f.insert(f.end(), v.begin(), v.end());
    }
    return f;
}

struct Bound {
    plat::ScopedFakeClock clock;
    KitPort port;
    int method;
    std::unique_ptr<DriverUnderTest> driver;
    Bound(int number, const char* option) : port(number) {
        method = port.AddMethod(Method());
        driver = std::make_unique<DriverUnderTest>(kPlugin, port, BindOptions{.optionText = option});
    }
    ~Bound() {
        for (const std::string& fault : port.Device().Faults()) ADD_FAILURE() << fault;
    }
    // Reads once a second for the given seconds; answers how many reads sent a frame.
    int ReadFor(int seconds) {
        int sent = 0;
        for (int s = 0; s < seconds; ++s) {
            clock->Advance(1000);
            if (driver->ReadStep(method) == PROTOCOL_OK) ++sent;
        }
        return sent;
    }
};

TEST(PsdtechSender, FirstReadSendsTheTagsAndStoresThem) {
    Bound b(201, "");
    ASSERT_TRUE(b.driver->Bound());
    EXPECT_EQ(b.driver->Title(), "PSDTech Send Data");
    EXPECT_EQ(b.driver->MinorVersion(), 7);
    b.port.Device().Expect(Frame(3, {"0005", "9999", "0000"}));
    EXPECT_EQ(b.driver->ReadStep(b.method), PROTOCOL_OK);
    ExpectStores(b.port, Values(DATA_TYPE_WORD, 0, {5, 25000, 65529}), "first read");
    EXPECT_EQ(b.driver->ReadStep(b.method), PROTOCOL_NOT_COUNTED);  // the period has not run
    // A write sends at once and leaves the schedule alone.
    b.port.Device().Expect(Frame(3, {"0005", "9999", "0000"}));
    EXPECT_EQ(b.driver->WriteWord(1, 0, 0, ""), PROTOCOL_OK);
    b.port.Device().Expect(Frame(3, {"0005", "9999", "0000"}));
    EXPECT_EQ(b.driver->WriteBit(1, 0, 1, ""), PROTOCOL_OK);
    EXPECT_TRUE(b.port.Device().AllRequestsSent());
}

TEST(PsdtechSender, ValuesAreCutToSixteenBitsAndTheListToTwentyTwo) {
    {
        Bound b(204, "");
        b.port.Device().Expect(Frame(1, {"4464"}));
        EXPECT_EQ(b.driver->ReadStep(b.method), PROTOCOL_OK);
        ExpectStores(b.port, Values(DATA_TYPE_WORD, 0, {4464}), "70000");
    }
    {
        Bound b(202, "");
        std::vector<std::string> values;
        for (int i = 0; i < 22; ++i) {
            char v[8];
            std::snprintf(v, sizeof v, "%04d", i);
            values.push_back(v);
        }
        b.port.Device().Expect(Frame(22, values));
        EXPECT_EQ(b.driver->ReadStep(b.method), PROTOCOL_OK);
        EXPECT_EQ(b.port.Stores().size(), 22u);
    }
    {
        Bound b(203, "");  // no tag list
        b.port.Device().Expect(Frame(0, {}));
        EXPECT_EQ(b.driver->ReadStep(b.method), PROTOCOL_OK);
        EXPECT_TRUE(b.port.Stores().empty());
        EXPECT_TRUE(b.port.Device().AllRequestsSent());
    }
}

TEST(PsdtechSender, SendPeriodFromTheOption) {
    const struct {
        const char* option;
        int seconds;
        int sends;  // after the first read's frame
    } rows[] = {
        {"0", 5, 5},        // every read
        {"", 299, 0},       // 300 s by default
        {"", 300, 1},
        {"4000", 300, 1},   // out of range: 300 s
        {"60,1", 180, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("option \"") + row.option + "\" for " + std::to_string(row.seconds) + " s");
        Bound b(203, row.option);
        b.port.Device().AcceptAnyRequest(true);
        EXPECT_EQ(b.driver->ReadStep(b.method), PROTOCOL_OK);
        EXPECT_EQ(b.ReadFor(row.seconds), row.sends);
        EXPECT_EQ(b.port.Device().Writes().size(), static_cast<size_t>(1 + row.sends));
    }
}

}  // namespace
