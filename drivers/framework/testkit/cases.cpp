#include "drivers/framework/testkit/cases.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "drivers/framework/support/convert.h"
#include "drivers/framework/testkit/driver_under_test.h"
#include "drivers/framework/testkit/fuzz/seed_file.h"
#include "platform/clock.h"

namespace vl::testkit {

std::vector<StoreExpect> WordDwordFloat(int32_t address, double value) {
    return {StoreExpect{DATA_TYPE_WORD, address, static_cast<double>(drv::WrapToU16(value)), {}},
            StoreExpect{DATA_TYPE_DWORD, address, static_cast<double>(drv::WrapToU32(value)), {}},
            StoreExpect{DATA_TYPE_FLOAT, address, value, {}}};
}

std::vector<StoreExpect> Values(int dataType, int32_t first, std::initializer_list<double> values) {
    std::vector<StoreExpect> out;
    for (double v : values) out.push_back(StoreExpect{dataType, first++, v, {}});
    return out;
}

std::vector<StoreExpect> SameValues(int dataType, int32_t first, int count, double value) {
    std::vector<StoreExpect> out;
    for (int i = 0; i < count; ++i) out.push_back(StoreExpect{dataType, first + i, value, {}});
    return out;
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

Call WriteBit(int32_t station, int32_t address, uint16_t value, std::string extra1, uint16_t extra2) {
    Call c = WriteWord(station, address, value, std::move(extra1), extra2);
    c.kind = Call::Kind::WriteBit;
    return c;
}

Call WriteWord(int32_t station, int32_t address, double value, std::string extra1, uint16_t extra2) {
    Call c;
    c.kind = Call::Kind::WriteWord;
    c.station = station;
    c.address = address;
    c.value = value;
    c.extra1 = std::move(extra1);
    c.extra2 = extra2;
    return c;
}

Call WriteBlock(int32_t station, int32_t address, Bytes block, uint8_t blockType, std::string extra1,
                uint16_t extra2) {
    Call c = WriteWord(station, address, 0, std::move(extra1), extra2);
    c.kind = Call::Kind::WriteBlock;
    c.block = std::move(block);
    c.blockType = blockType;
    return c;
}

namespace {

std::vector<Chunk> Chunks(const std::vector<ReplyChunk>& reply) {
    std::vector<Chunk> chunks;
    for (const ReplyChunk& c : reply) chunks.push_back(Chunk{Hex(c.hex), c.afterMs});
    return chunks;
}

std::vector<int32_t> Make(DriverUnderTest& driver, int methodIndex, const Call& c) {
    switch (c.kind) {
        case Call::Kind::Read: return driver.Read(methodIndex);
        case Call::Kind::WriteBit:
            return {driver.WriteBit(c.station, c.address, static_cast<uint16_t>(c.value), c.extra1.c_str(), c.extra2)};
        case Call::Kind::WriteWord:
            return {driver.WriteWord(c.station, c.address, c.value, c.extra1.c_str(), c.extra2)};
        case Call::Kind::WriteBlock:
            return {driver.WriteBlock(c.station, c.address, c.block.data(), static_cast<int16_t>(c.block.size()),
                                      c.blockType, c.extra1.c_str(), c.extra2)};
    }
    return {};
}

std::string LineEnds(const KitPort& port) {
    std::string ends;
    for (const CodeEvent& e : port.Code()) {
        if (e.kind == CodeEvent::SentLineEnd) ends += 'S';
        if (e.kind == CodeEvent::RecvLineEnd) ends += 'R';
    }
    return ends;
}

void ExpectResults(const std::vector<int32_t>& got, const Case& c) {
    if (c.result == kAnyResult && c.results.empty()) ADD_FAILURE() << c.name << ": the case names no result";
    if (!c.results.empty()) {
        EXPECT_EQ(got, c.results) << c.name << ": results of the steps";
    }
    if (c.result != kAnyResult) {
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back(), c.result) << c.name;
    }
}

// The script went as written: nothing sent outside it, every request sent, every reply byte read
// but those the case leaves.
void ExpectScriptKept(KitPort& port, const Case& c) {
    const ScriptedDevice& device = port.Device();
    for (const std::string& f : device.Faults()) ADD_FAILURE() << c.name << ": " << f;
    for (const std::string& unsent : device.Unsent()) ADD_FAILURE() << c.name << ": " << unsent;
    EXPECT_EQ(device.UnreadBytes(), c.unread) << c.name << ": reply bytes left unread: " << ToHex(device.Unread());
}

void ExpectQueued(const std::vector<QueuedWrite>& got, int32_t port, const Case& c) {
    EXPECT_EQ(got.size(), c.queued.size()) << c.name << ": queued writes";
    for (size_t i = 0; i < got.size() && i < c.queued.size(); ++i) {
        const QueuedWrite& g = got[i];
        const QueuedExpect& e = c.queued[i];
        std::string which = c.name + ": queued write " + std::to_string(i);
        EXPECT_EQ(g.bit, e.bit) << which << " bit";
        EXPECT_EQ(g.port, e.port < 0 ? port : e.port) << which << " port";
        EXPECT_EQ(g.station, e.station) << which << " station";
        EXPECT_EQ(g.address, e.address) << which << " address";
        EXPECT_EQ(g.extra1, e.extra1) << which << " extra1";
        EXPECT_EQ(g.extra2, e.extra2) << which << " extra2";
        EXPECT_DOUBLE_EQ(g.value, e.value) << which << " value";
    }
}

// The tables are the reply fuzzer's best seeds: with VL_KIT_SEEDS_OUT naming a folder, every case
// that runs appends its records to <folder>/<plug-in>.txt (scripts/fuzz-drivers --harvest).
void HarvestSeeds(const std::string& plugin, const Case& c) {
    const char* folder = std::getenv("VL_KIT_SEEDS_OUT");
    if (!folder || !*folder) return;
    try {
        std::vector<std::string> records = fuzz::SeedRecordsOf(c);
        std::ofstream out(std::string(folder) + "/" + std::filesystem::path(plugin).stem().string() + ".txt",
                          std::ios::app);
        for (const std::string& r : records) out << r << '\n';
    } catch (const std::invalid_argument&) {
        // A malformed frame text fails the case itself below.
    }
}

}  // namespace

void ScriptExchanges(KitPort& port, const std::vector<Exchange>& exchanges) {
    for (const Exchange& e : exchanges) port.Device().Expect(Hex(e.request), Chunks(e.reply));
}

void RunCase(const std::string& plugin, const Case& c) {
    SCOPED_TRACE(c.name);
    HarvestSeeds(plugin, c);
    plat::ScopedFakeClock clock;
    KitPort port(-1, c.sizes);
    port.SetTimeouts(c.timeouts);
    for (const CellValue& cell : c.preload) {
        EXPECT_TRUE(port.Preload(cell)) << c.name << ": preloaded cell " << cell.address << " is outside memory";
    }
    int methodIndex = c.call.kind == Call::Kind::Read ? port.AddMethod(c.call.method) : -1;
    BindOptions options;
    options.optionText = c.option.c_str();
    DriverUnderTest driver(plugin, port, options);
    ASSERT_TRUE(driver.Bound()) << c.name;
    port.ClearLogs();
    size_t firstMessage = Messages().size();
    size_t firstQueued = QueuedWrites().size();
    ScriptExchanges(port, c.exchanges);

    std::vector<int32_t> results = Make(driver, methodIndex, c.call);

    ExpectResults(results, c);
    ExpectScriptKept(port, c);
    ExpectStores(port, c.stores, c.name);
    if (!c.errorText.empty()) {
        EXPECT_EQ(driver.ErrorText(), c.errorText) << c.name;
    }
    if (c.noErrorText) {
        EXPECT_EQ(driver.ErrorText(), "") << c.name << ": a failure text where none was expected";
    }
    if (!c.messages.empty()) {
        std::vector<std::string> all = Messages();
        std::vector<std::string> shown(all.begin() + static_cast<long>(std::min(firstMessage, all.size())), all.end());
        EXPECT_EQ(shown, c.messages) << c.name << ": messages";
    }
    if (!c.queued.empty()) {
        std::vector<QueuedWrite> all = QueuedWrites();
        ExpectQueued({all.begin() + static_cast<long>(std::min(firstQueued, all.size())), all.end()}, port.Number(), c);
    }
    if (!c.lineEnds.empty()) {
        EXPECT_EQ(LineEnds(port), c.lineEnds) << c.name << ": code-view line ends";
    }
}

}  // namespace vl::testkit
