#include <gtest/gtest.h>

#include "drivers/framework/support/convert.h"
#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace vl::testkit {

std::vector<StoreExpect> WordDwordFloat(int32_t address, double value) {
    return {StoreExpect{DATA_TYPE_WORD, address, static_cast<double>(drv::WrapToU16(value)), {}},
            StoreExpect{DATA_TYPE_DWORD, address, static_cast<double>(drv::WrapToU32(value)), {}},
            StoreExpect{DATA_TYPE_FLOAT, address, value, {}}};
}

void ExpectStores(const KitPort& port, const std::vector<StoreExpect>& expected, const std::string& label) {
    const std::vector<Store>& got = port.Stores();
    EXPECT_EQ(got.size(), expected.size()) << label << ": number of stores";
    for (size_t i = 0; i < got.size() && i < expected.size(); ++i) {
        const Store& g = got[i];
        const StoreExpect& e = expected[i];
        EXPECT_EQ(g.dataType, e.dataType) << label << ": store " << i << " memory";
        EXPECT_EQ(g.address, e.address) << label << ": store " << i << " address";
        switch (e.dataType) {
            case DATA_TYPE_STRING: EXPECT_EQ(g.text, e.text) << label << ": store " << i; break;
            case DATA_TYPE_FLOAT:
                EXPECT_FLOAT_EQ(static_cast<float>(g.number), static_cast<float>(e.number)) << label << ": store " << i;
                break;
            case DATA_TYPE_DOUBLE: EXPECT_DOUBLE_EQ(g.number, e.number) << label << ": store " << i; break;
            default: EXPECT_EQ(g.integer, static_cast<int64_t>(e.number)) << label << ": store " << i; break;
        }
    }
}

namespace {

std::vector<Bytes> Chunks(const std::vector<std::string>& reply) {
    std::vector<Bytes> chunks;
    for (const std::string& c : reply) chunks.push_back(Hex(c));
    return chunks;
}

void ExpectScript(const KitPort& port, const std::string& label) {
    KitPort& p = const_cast<KitPort&>(port);
    for (const std::string& f : p.Device().Faults()) ADD_FAILURE() << label << ": " << f;
}

}  // namespace

void RunReadCase(const std::string& plugin, const ReadCase& c) {
    SCOPED_TRACE(c.name);
    plat::ScopedFakeClock clock;
    KitPort port;
    int index = port.AddMethod(c.method);
    BindOptions options;
    options.optionText = c.option.c_str();
    DriverUnderTest driver(plugin, port, options);
    ASSERT_TRUE(driver.Bound()) << c.name;
    port.ClearLogs();
    port.Device().Expect(Hex(c.request), Chunks(c.reply));

    std::vector<int32_t> results = driver.Read(index);
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.back(), c.result) << c.name;
    ExpectScript(port, c.name);
    EXPECT_EQ(port.Device().Writes().size(), 1u) << c.name << ": one request";
    ExpectStores(port, c.stores, c.name);
    if (!c.errorText.empty()) {
        EXPECT_EQ(driver.ErrorText(), c.errorText) << c.name;
    }
}

void RunWriteCase(const std::string& plugin, const WriteCase& c) {
    SCOPED_TRACE(c.name);
    plat::ScopedFakeClock clock;
    KitPort port;
    BindOptions options;
    options.optionText = c.option.c_str();
    DriverUnderTest driver(plugin, port, options);
    ASSERT_TRUE(driver.Bound()) << c.name;
    port.ClearLogs();
    if (!c.request.empty()) port.Device().Expect(Hex(c.request), Chunks(c.reply));

    int32_t r = c.bit ? driver.WriteBit(c.station, c.address, static_cast<uint16_t>(c.value), c.extra1.c_str(),
                                        c.extra2)
                      : driver.WriteWord(c.station, c.address, c.value, c.extra1.c_str(), c.extra2);
    EXPECT_EQ(r, c.result) << c.name;
    ExpectScript(port, c.name);
    EXPECT_EQ(port.Device().Writes().size(), c.request.empty() ? 0u : 1u) << c.name << ": requests sent";
    ExpectStores(port, c.stores, c.name);
    if (!c.errorText.empty()) {
        EXPECT_EQ(driver.ErrorText(), c.errorText) << c.name;
    }
}

}  // namespace vl::testkit
