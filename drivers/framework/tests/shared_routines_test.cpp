// The small routines many drivers carry: settings text, the alarming tokenizer, the probed
// project folder and the four-way store of one double.
#include <gtest/gtest.h>

#include <string>

#include "common/heap.h"
#include "common/system/registry_settings.h"
#include "drivers/framework/driver.h"
#include "drivers/framework/support/alarming_tokenizer.h"
#include "drivers/framework/support/registry_text.h"
#include "drivers/framework/tests/in_process_host.h"

namespace {

std::u16string Read(const char16_t* app, const char16_t* section, const char16_t* name) {
    char16_t out[260];
    RegGetString(app, section, name, u"<none>", out, 260);
    return out;
}

TEST(RegSetString, OneOrTwoPartKeysAndTheStoredValueWinsOverTheProbe) {
    RegSetString(u"Lights", nullptr, u"Mode", u"auto");
    RegSetString(u"Lights", u"Hall", u"Mode", u"manual");
    EXPECT_EQ(Read(u"Lights", nullptr, u"Mode"), u"auto");
    EXPECT_EQ(Read(u"Lights", u"Hall", u"Mode"), u"manual");
    RegSetString(u"Lights", nullptr, u"Mode", nullptr);  // no text: nothing stored
    EXPECT_EQ(Read(u"Lights", nullptr, u"Mode"), u"auto");

    // A "Directory" value wins over whatever folders the probe finds.
    RegSetString(u"Work Project", nullptr, u"Directory", u"\\Data\\Mine");
    EXPECT_EQ(drv::ProjectFolder(drv::ProjectFolderRule::RegistryProbedThreeLevel), "\\Data\\Mine");
}

TEST(AlarmingCommaBlockString, EmptyWhenTheCopyCannotBeHad) {
    AlarmingCommaBlockString none;
    EXPECT_TRUE(none.IsEnd());
    AlarmingCommaBlockString line("5,C0.A8");
    int16_t n = 0;
    line.GetShort(n);
    EXPECT_EQ(n, 5);
    CommonHeapFailNextAllocations(1);
    AlarmingCommaBlockString failed("7,8");
    CommonHeapFailNextAllocations(0);
    EXPECT_TRUE(failed.IsEnd());
    char field[8] = {'x'};
    failed.GetToken(field, sizeof field);
    EXPECT_EQ(std::string(field), "");
}

TEST(MultiStore, WordDwordFloatDoubleOfOneDouble) {
    ScopedHost host;
    vl::testkit::KitPort port;
    PokeWordDwordFloatDoubleFromDouble(&port.Record(), 3, -1.7);
    PokeWordDwordFloatDoubleFromDouble(&port.Record(), 4, 70000.0);
    EXPECT_EQ(port.Word(3), 0xFFFF);
    EXPECT_EQ(port.Dword(3), 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(port.Float(3), -1.7f);
    EXPECT_DOUBLE_EQ(port.Double(3), -1.7);
    EXPECT_EQ(port.Word(4), 4464);  // 70000 modulo 65536
    EXPECT_EQ(port.Dword(4), 70000u);
}

}  // namespace
