#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "scanner/builtin/builtin_protocols.h"
#include "scanner/builtin/tests/fake_host.h"

using namespace builtin_test;

namespace {

// A drawing context that records what is drawn where.
struct RecordingDc {
    struct Text {
        int x, y;
        std::string text;
    };
    VlDrawContext dc{&kOps};
    std::vector<Text> texts;

    static int Metrics(VlDrawContext*, VL_TEXT_METRICS* out) {
        *out = VL_TEXT_METRICS{};
        out->height = 14;
        out->externalLeading = 3;  // u = (14 + 3) / 2 = 8
        return 1;
    }
    static int TextOut(VlDrawContext* dc, int32_t x, int32_t y, const char* text, int32_t length) {
        auto* self = reinterpret_cast<RecordingDc*>(dc);
        self->texts.push_back({x, y, std::string(text, static_cast<size_t>(length))});
        return 1;
    }
    static constexpr VlDrawOps kOps{Metrics, TextOut, nullptr, nullptr, nullptr};
};

TEST(BuiltinProtocols, TitlesByProtocolType) {
    const char* titles[] = {
        "ADR, type, register address, buf address, word number",
        "station, type, address, buf address, read size (MF2)",
        "station, type(AI,DI,CT), card address, buf address",
        "station, type, slot address, buf address, (LA250)",
        "READ, (BL2300)",
        "ADR, type, register address, buf address, word number",
        "id, type, address, buf address, read size (TMTC)",
        "unit NO, type, address, buf address, read size (OMRON)",
        "station, type, address, buf address, read size (PM_B)",
        "station, type, address, buf address, read size (PT_L)",
        "station, type, address, buf address (SP30)",
        "station, type, address, buf address, read size (PCD)",
        "station, type, address, buf address, read size (Master-K10/60/200)",
        "station, type, address, buf address, read size (Master-K30/50)",
    };
    for (int type = 1; type <= 14; ++type) {
        RecordingDc rec;
        BuiltinDrawMethodTitle(type, &rec.dc, 5, 9);
        ASSERT_EQ(rec.texts.size(), 1u) << type;
        EXPECT_EQ(rec.texts[0].text, titles[type - 1]) << type;
        EXPECT_EQ(rec.texts[0].x, 5);
        EXPECT_TRUE(IsBuiltinProtocol(type));
    }
    RecordingDc none;
    BuiltinDrawMethodTitle(15, &none.dc, 0, 0);
    EXPECT_TRUE(none.texts.empty());
    EXPECT_FALSE(IsBuiltinProtocol(15));
}

TEST(BuiltinProtocols, RowsInFontColumnsWithoutClipping) {
    SCAN_METHOD_STRUCT m{};
    m.station = 7;
    // A type text that fills its whole field with no zero byte runs on, whole, into the next column.
    std::memset(m.typeText, 'T', sizeof m.typeText);
    m.startAddress = 1234;
    m.bufferAddress = 56;
    m.readSize = 3;

    RecordingDc five;
    BuiltinDrawMethod(PROTOCOL_TYPE_GANTNER, &five.dc, 10, 20, &m);
    ASSERT_EQ(five.texts.size(), 5u);
    const int xs[] = {10, 42, 66, 98, 130};
    const std::string cells[] = {"  7", std::string(40, 'T'), "1234", " 56", "  3"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(five.texts[static_cast<size_t>(i)].x, xs[i]);
        EXPECT_EQ(five.texts[static_cast<size_t>(i)].y, 20);
        EXPECT_EQ(five.texts[static_cast<size_t>(i)].text, cells[i]);
    }
    for (int type : {PROTOCOL_TYPE_LA250, PROTOCOL_TYPE_SP30}) {
        RecordingDc four;
        BuiltinDrawMethod(type, &four.dc, 10, 20, &m);
        EXPECT_EQ(four.texts.size(), 4u) << type;
    }
}

TEST(BuiltinProtocols, UnknownTypesAnswerUndefinedProtocol) {
    TestPort port;
    for (int type : {0, 15, 16, 17}) {
        EXPECT_EQ(BuiltinRead(type, port.get(), 0), PROTOCOL_UNDEFINED_PROTOCOL);
        EXPECT_EQ(BuiltinWriteWord(type, port.get(), 1, 1, 1.0, "D", 0), PROTOCOL_UNDEFINED_PROTOCOL);
        EXPECT_EQ(BuiltinWriteBit(type, port.get(), 1, 1, 1, "D"), PROTOCOL_UNDEFINED_PROTOCOL);
    }
    // A read-method index outside the port's list reads nothing.
    EXPECT_EQ(BuiltinRead(PROTOCOL_TYPE_GANTNER, port.get(), 0), PROTOCOL_MEMORY_MISSING);
    EXPECT_EQ(BuiltinWriteWord(PROTOCOL_TYPE_BL2300, port.get(), 1, 1, 1.0, "", 0), PROTOCOL_NOT_IMPLEMENTED);
    EXPECT_TRUE(port.device().Sent().empty());
}

TEST(BuiltinProtocols, WordValuesAreHeldAtTheEndsOfTheProtocolsRange) {
    plat::ScopedFakeClock clock;
    TestPort port;
    struct Case {
        double value;
        int high, low;
    } cases[] = {{70000.0, 0xFF, 0xFF}, {-1.0, 0, 0}, {1234.9, 0x04, 0xD2}, {std::numeric_limits<double>::quiet_NaN(), 0, 0}};
    for (const Case& c : cases) {
        port.device().Expect(WithCrc(B({0x01, 0x06, 0x00, 0x05, c.high, c.low}))).Reply(Bytes(8, '\0'));
        EXPECT_EQ(BuiltinWriteWord(PROTOCOL_TYPE_GANTNER, port.get(), 1, 5, c.value, "", 0), PROTOCOL_OK) << c.value;
    }
    // PM-170E takes the value as a float and keeps the low 16 bits of its unsigned form.
    port.device().Expect(WithCrc(B({0x01, 0x06, 0x00, 0x05, 0x11, 0x70}))).Reply(Bytes(8, '\0'));
    EXPECT_EQ(BuiltinWriteWord(PROTOCOL_TYPE_PM170E, port.get(), 1, 5, 70000.0, "0", 0), PROTOCOL_OK);
    EXPECT_TRUE(port.device().Done());
}

}  // namespace
