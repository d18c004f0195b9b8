/*
 * Checks the 16-bit registry helpers against values written through plat::Registry, and the
 * catalogue folder that is built on them. A value lives under "Software\Halvoren\<application>",
 * one level deeper when a section is given. The registry is shared by the tests in this program,
 * so they use separate keys or delete a value before relying on its default.
 */
#include "common/system/registry_settings.h"
#include "common/system/storage.h"
#include "platform/registry.h"
#include "platform/testsupport/scoped_env.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

TEST(RegistrySettings, StringsWithAndWithoutSection) {
    plat::Registry().SetString("Software\\Halvoren\\Work Project", "Directory", "\\NandFlash\\P");
    plat::Registry().SetString("Software\\Halvoren\\App\\Sec", "Directory", "two-level");
    char16_t out[260];
    RegGetString(u"Work Project", nullptr, u"Directory", u"\\Flash Disk\\Drovanique\\Project", out, 260);
    EXPECT_EQ(std::u16string(out), u"\\NandFlash\\P");
    RegGetString(u"Work Project", u"", u"Directory", u"def", out, 260);  // empty section: one level
    EXPECT_EQ(std::u16string(out), u"\\NandFlash\\P");
    RegGetString(u"App", u"Sec", u"Directory", u"def", out, 260);
    EXPECT_EQ(std::u16string(out), u"two-level");
    RegGetString(u"App", u"Other", u"Directory", u"def", out, 260);
    EXPECT_EQ(std::u16string(out), u"def");
    // A null default is accepted and gives an empty text.
    RegGetString(u"App", u"Sec", u"Missing", nullptr, out, 260);
    EXPECT_EQ(std::u16string(out), u"");
}

TEST(RegistrySettings, LongValuesAreCutOrRefused) {
    // 300 characters fit the read buffer but not the caller's 260, so 259 and the terminator
    // arrive. 600 do not fit the read buffer either.
    plat::Registry().SetString("Software\\Halvoren\\App", "Long300", std::string(300, 'a'));
    plat::Registry().SetString("Software\\Halvoren\\App", "Long600", std::string(600, 'b'));
    char16_t out[260];
    RegGetString(u"App", nullptr, u"Long300", u"def", out, 260);
    EXPECT_EQ(std::u16string(out), std::u16string(259, u'a'));
    // Beyond the 512-character read buffer the value cannot be read: the default.
    RegGetString(u"App", nullptr, u"Long600", u"def", out, 260);
    EXPECT_EQ(std::u16string(out), u"def");
    // A default longer than the buffer is cut, never written past it.
    char16_t small[5] = {u'x', u'x', u'x', u'x', u'x'};
    // Size 4 leaves room for "abc" and the terminator; small[4] lies beyond the given size and
    // shows whether the copy stops in time.
    RegGetString(u"App", nullptr, u"Nothing", u"abcdefgh", small, 4);
    EXPECT_EQ(std::u16string(small), u"abc");
    EXPECT_EQ(small[4], u'x');
}

TEST(RegistrySettings, DwordsReadBackAndDefaults) {
    // Differs from the default of 3, so the check proves that the default was written.
    uint32_t v = 1;
    RegGetDword(u"Tarvisk", u"NoSuchSection", u"nRetryCountOnWriteTimeOut", 3, v);
    EXPECT_EQ(v, 3u);
    RegSetDword(u"Tarvisk", u"OnPortTimeOut", u"nRetryCountOnWriteTimeOut", 5);
    // Application, section and value names are found whatever their letter case. The result may be
    // passed by pointer, as here, or by reference, as above.
    RegGetDword(u"tarvisk", u"onporttimeout", u"NRETRYCOUNTONWRITETIMEOUT", 3, &v);
    EXPECT_EQ(v, 5u);
    RegSetDword(u"Tarvisk", nullptr, u"TopLevel", 9);
    RegGetDword(u"Tarvisk", nullptr, u"TopLevel", 0, v);
    EXPECT_EQ(v, 9u);
    // A text value is not a DWORD.
    plat::Registry().SetString("Software\\Halvoren\\Tarvisk", "Text", "12");
    RegGetDword(u"Tarvisk", nullptr, u"Text", 44, v);
    // The default 44 comes back rather than 12: the text is not converted to a number.
    EXPECT_EQ(v, 44u);
    EXPECT_EQ(RegRootKey(), 0x80000002u);
}

TEST(RegistrySettings, CatalogueFolder) {
    vltest::TempDir base;
    vltest::ScopedEnv env("VANTORELISK_BASE", base.path().c_str());
    // This makes "\Flash Disk" the storage root, from which the default folder is built.
    std::filesystem::create_directories(base / "Flash Disk/Drovanique/Project");
    // Without the value GetCatDataFolder must fall back to the storage root plus "\CATDATA".
    plat::Registry().DeleteValue("Software\\Halvoren\\Project\\Line1", "DirData");
    char16_t out[260];
    GetCatDataFolder(u"Line1", out);
    EXPECT_EQ(std::u16string(out), u"\\Flash Disk\\CATDATA");
    plat::Registry().SetString("Software\\Halvoren\\Project\\Line1", "DirData", "\\Storage_Card\\cat");
    GetCatDataFolder(u"Line1", out);
    EXPECT_EQ(std::u16string(out), u"\\Storage_Card\\cat");
    // The project form reads the same "Project\Line1" key that GetCatDataFolder uses.
    RegGetProjectString(u"Line1", u"DirData", u"", out, 260);
    EXPECT_EQ(std::u16string(out), u"\\Storage_Card\\cat");
}

}  // namespace
