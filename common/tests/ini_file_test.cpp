/*
 * Runs the INI readers and writers against real files in a temporary folder. Tests put raw bytes
 * into a file, call the functions with a UTF-16 path, then compare the returned count or value, or
 * the exact bytes left on disk. Most writes are checked by reading the file again, so the tests
 * also hold readers and writers to the same idea of which line a key names. Narrow and wide forms
 * differ in how they match letter case, and each has its own cases.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/ini_file.h"
#include "platform/utf.h"

namespace {

namespace fs = std::filesystem;

class IniFile : public ::testing::Test {
protected:
    // The test framework builds a new fixture object for each test, so every test starts with its
    // own empty folder and no test.ini in it.
    void SetUp() override {
        // mkdtemp overwrites the six X's in place, so the template has to be a writable string
        // that ends in them.
        std::string templ = (fs::temp_directory_path() / "vl-ini-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        file_ = dir_ + "/test.ini";
    }
    void TearDown() override {
        // The error_code form does not throw, so a folder that cannot be removed does not fail the
        // test.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    static std::u16string W(const std::string& s) { return plat::Utf8ToUtf16(s); }
    // Returns a temporary string: Path().c_str() is good inside the call it is passed to, but must
    // not be kept in a variable.
    std::u16string Path() const { return W(file_); }
    // Replaces whatever the file held, so one test can run several cases in turn. The stream
    // closes on return, which puts the bytes in the file before the next call reads it.
    void Write(const std::string& bytes) const {
        std::ofstream out(file_, std::ios::binary);
        // Streaming a std::string writes its full length, zero bytes included.
        out << bytes;
    }
    std::string Contents() const {
        std::ifstream in(file_, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Reads through the buffer form and also checks that the returned count is the text length
    // without the terminator. "DEF" stands for not found, so a test must not store that value.
    // Values over 127 characters would come back cut.
    std::string Get(const char* section, const char* key, const char* def = "DEF") const {
        char out[128];
        const int n = IniGetString(section, key, def, out, sizeof out, Path().c_str());
        EXPECT_EQ(n, static_cast<int>(std::strlen(out)));
        return out;
    }

    std::string dir_;
    std::string file_;
};

TEST_F(IniFile, ReadsSectionsKeysAndComments) {
    // LF and CRLF line ends are mixed on purpose, as both have to end a line within one file.
    Write("top=before any section\n"
          "[Port]\r\n"
          "; comment=1\r\n"
          "Baud=9600\r\n"
          "Name= spaced value \r\n"
          "key = value\n"
          "\n"
          "no equals sign here\n"
          "Parity=N\n"
          "[Port]\n"
          "Late=1\n"
          "[Other]\n"
          "Baud=19200\n");
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"Port", "Baud", "9600"},               // CR of the Windows line end dropped
        {"Port", "Name", " spaced value "},     // nothing trimmed
        {"Port", "key", "DEF"},                 // the key is "key " with its blank
        {"Port", "key ", " value"},
        {"Port", "Parity", "N"},                // after an empty line and a line without '='
        {"Port", "Late", "DEF"},                // only the first section of a name is searched
        {"Port", "; comment", "DEF"},
        {"Other", "Baud", "19200"},
        {"port", "Baud", "DEF"},                // narrow names match with case
        {"", "top", "DEF"},                     // lines before the first section are never found
        {"Missing", "Baud", "DEF"},
    };
    for (const auto& c : cases) EXPECT_EQ(Get(c.section, c.key), c.expected) << c.section << "/" << c.key;
}

// An empty line must be consumed alone. If the reader took the line after it as well, [B] would go
// unseen and y=2 would be found under A.
TEST_F(IniFile, EmptyLineDoesNotRunIntoTheNextSection) {
    Write("[A]\nx=1\n\n[B]\ny=2\n");
    EXPECT_EQ(Get("A", "y"), "DEF");
    ASSERT_EQ(IniSetString("A", "y", "3", Path().c_str()), 1);
    // The new key goes directly before the next '[', so it lands below the empty line, not above
    // it.
    EXPECT_EQ(Contents(), "[A]\nx=1\n\ny=3\n[B]\ny=2\n");
}

// The count returned is what was stored, without the terminator: size 8 holds all seven letters of
// "default", size 4 holds "def" and its zero.
TEST_F(IniFile, MissingFileGivesTheDefaultCutToTheBuffer) {
    char out[8];
    std::memset(out, 'X', sizeof out);
    EXPECT_EQ(IniGetString("S", "k", "default", out, 8, Path().c_str()), 7);
    EXPECT_STREQ(out, "default");
    std::memset(out, 'X', sizeof out);
    EXPECT_EQ(IniGetString("S", "k", "default", out, 4, Path().c_str()), 3);
    EXPECT_STREQ(out, "def");
    // Index 4 is the first byte past the size that was passed, so it must still hold the fill.
    EXPECT_EQ(out[4], 'X');
    // With size 0 there is no room even for a terminator, and the count is 0.
    EXPECT_EQ(IniGetString("S", "k", "default", out, 0, Path().c_str()), 0);
    EXPECT_EQ(out[4], 'X');
}

TEST_F(IniFile, OversizedValueIsCutNeverOverrun) {
    Write("[S]\nk=" + std::string(500, 'v') + "\n[" + std::string(300, 'n') + "]\n");
    char out[16];
    std::memset(out, 'X', sizeof out);
    // Size 10 leaves room for nine of the 500 letters and the terminator. out[10] is then the
    // first byte that must stay untouched.
    EXPECT_EQ(IniGetString("S", "k", "", out, 10, Path().c_str()), 9);
    EXPECT_EQ(std::string(out), std::string(9, 'v'));
    EXPECT_EQ(out[10], 'X');
    // A section name longer than the buffer neither overruns it nor matches a cut name.
    EXPECT_EQ(IniGetString(std::string(9, 'n').c_str(), "k", "d", out, 10, Path().c_str()), 1);
}

// The string read hands over a value whole however long (a zero byte ends it, as it ends the
// buffer read), and the typed readers read theirs whole: a number behind 45 blanks is still that
// number, not the blank start of it.
TEST_F(IniFile, WholeReadsCutNothing) {
    // Forty entries of 14 characters make a value of 560, far past the 128 bytes that Get could
    // return.
    std::string list;
    for (int i = 0; i < 40; ++i) list += "192.168.1." + std::to_string(100 + i) + ",";
    const std::string blanks(45, ' ');
    // The zero byte is added as a one-character string because a plain literal would end at it
    // when joined.
    Write("[S]\nlist=" + list + "\nzero=ab" + std::string(1, '\0') + "cd\nport=" + blanks + "7100\nrate=" + blanks +
          "2.5\n");
    EXPECT_EQ(IniGetString("S", "list", "d", Path().c_str()), list);
    EXPECT_EQ(IniGetString("S", "zero", "d", Path().c_str()), "ab");
    EXPECT_EQ(IniGetString("S", "missing", "default", Path().c_str()), "default");
    EXPECT_EQ(IniGetInt("S", "port", 0, Path().c_str()), 7100);
    EXPECT_EQ(IniGetInt64("S", "port", 0, Path().c_str()), 7100);
    EXPECT_FLOAT_EQ(IniGetFloat("S", "rate", 0.0f, Path().c_str()), 2.5f);
}

// The end of the file has to end a value just as a line end does, for the narrow reader, the wide
// reader and the writer.
TEST_F(IniFile, LastLineWithoutLineEnd) {
    Write("[S]\nk=last");
    EXPECT_EQ(Get("S", "k"), "last");
    char16_t out[16];
    EXPECT_EQ(IniGetStringW(u"S", u"k", u"D", out, 16, Path().c_str()), 4);
    EXPECT_EQ(std::u16string(out), u"last");
    // The write replaces that value; it does not add a second line the readers never reach.
    ASSERT_EQ(IniSetString("S", "k", "new", Path().c_str()), 1);
    // The rewritten line gains the line end that the old one lacked.
    EXPECT_EQ(Contents(), "[S]\nk=new\n");
    EXPECT_EQ(Get("S", "k"), "new");
}

TEST_F(IniFile, WritesCreateReplaceAndInsert) {
    // Neither file, section nor key exists yet, so this one call has to create all three.
    ASSERT_EQ(IniSetString("Modem", "Init", "ATZ", Path().c_str()), 1);
    EXPECT_EQ(Contents(), "[Modem]\nInit=ATZ\n");

    // The text ends without a line end, which matters for the [C] section appended below: without
    // an added line end it would run into "z=3".
    Write("; head\n[A]\nx=1\n; note\ny=2\n[B]\nz=3");
    // The comment line between x and y belongs to no key and has to survive the replacement of y
    // in place.
    ASSERT_EQ(IniSetString("A", "y", "22", Path().c_str()), 1);
    ASSERT_EQ(IniSetString("A", "w", "4", Path().c_str()), 1);  // before the next section's '['
    ASSERT_EQ(IniSetString("C", "q", "5", Path().c_str()), 1);  // line end added first
    EXPECT_EQ(Contents(), "; head\n[A]\nx=1\n; note\ny=22\nw=4\n[B]\nz=3\n[C]\nq=5\n");

    // "key = value" written by hand is not the key "key": a new line is added.
    Write("[S]\nkey = value\n");
    ASSERT_EQ(IniSetString("S", "key", "v2", Path().c_str()), 1);
    EXPECT_EQ(Contents(), "[S]\nkey = value\nkey=v2\n");
    EXPECT_EQ(Get("S", "key"), "v2");
}

// Checks values through the reader instead of comparing bytes, so it does not fix which line end
// the rewritten line gets.
TEST_F(IniFile, WriteOfAWindowsFileKeepsEveryValue) {
    Write("[S]\r\na=1\r\nb=2\r\n[T]\r\nc=3\r\n");
    ASSERT_EQ(IniSetString("S", "a", "9", Path().c_str()), 1);
    EXPECT_EQ(Get("S", "a"), "9");
    EXPECT_EQ(Get("S", "b"), "2");
    EXPECT_EQ(Get("T", "c"), "3");
}

TEST_F(IniFile, WriteGoesThroughARenameAndKeepsPermissions) {
    Write("[S]\nk=1\n");
    // 0640 is neither the 0600 of a file made by mkstemp nor the common default 0644, so a
    // replacement file that did not take over the old mode would show up here.
    ASSERT_EQ(chmod(file_.c_str(), 0640), 0);
    ASSERT_EQ(IniSetString("S", "k", "2", Path().c_str()), 1);
    struct stat st {};
    ASSERT_EQ(stat(file_.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    int entries = 0;
    for (const auto& e : fs::directory_iterator(dir_)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);  // no temporary file left behind
}

// A write that cannot finish returns 0 and must leave the disk as it was: no new folder, no
// replaced folder, no lost keys.
TEST_F(IniFile, FailedWritesLeaveTheFileAsItWas) {
    const std::u16string noFolder = W(dir_ + "/missing/x.ini");
    EXPECT_EQ(IniSetString("S", "k", "v", noFolder.c_str()), 0);
    EXPECT_FALSE(fs::exists(dir_ + "/missing"));
    // A path that names a folder is not replaced by a file.
    ASSERT_TRUE(fs::create_directory(dir_ + "/folder.ini"));
    const std::u16string folder = W(dir_ + "/folder.ini");
    EXPECT_EQ(IniSetString("S", "k", "v", folder.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(dir_ + "/folder.ini"));
    char out[8];
    // Reading a folder as a file counts as not found: the default "d" comes back with length 1.
    EXPECT_EQ(IniGetString("S", "k", "d", out, sizeof out, folder.c_str()), 1);

    // Stands after the folder cases so that those still run as root. The cases below rely on
    // permission bits, which root bypasses.
    if (geteuid() == 0) GTEST_SKIP() << "root reads and writes regardless of permissions";
    Write("[S]\nk=1\nother=keep\n");
    // A write has to carry over the old contents. If an unreadable file were taken for an empty
    // one, the result would hold only k=2 and other=keep would be lost.
    ASSERT_EQ(chmod(file_.c_str(), 0200), 0);  // writable, not readable
    EXPECT_EQ(IniSetString("S", "k", "2", Path().c_str()), 0);
    // Contents needs read permission again to look at the result.
    ASSERT_EQ(chmod(file_.c_str(), 0600), 0);
    EXPECT_EQ(Contents(), "[S]\nk=1\nother=keep\n");

    // The file itself is still writable here, so the expected failure also shows that the writer
    // does not fall back to overwriting it in place.
    ASSERT_EQ(chmod(dir_.c_str(), 0500), 0);  // folder not writable: no temporary file
    EXPECT_EQ(IniSetString("S", "k", "2", Path().c_str()), 0);
    // Restored before the test ends, since TearDown cannot delete entries from a folder without
    // write permission.
    ASSERT_EQ(chmod(dir_.c_str(), 0700), 0);
    EXPECT_EQ(Contents(), "[S]\nk=1\nother=keep\n");
}

// Windows-style paths must reach existing files on a case-sensitive file system, with '\' as
// separator and letter case ignored.
TEST_F(IniFile, PathsWithBackslashesAndAnyLetterCase) {
    ASSERT_TRUE(fs::create_directory(dir_ + "/scan"));
    {
        std::ofstream out(dir_ + "/scan/modem000.ini", std::ios::binary);
        out << "[Modem]\nInit=ATZ\n";
    }
    // Only scan/modem000.ini exists, so both the folder and the file name have to be matched
    // without case.
    const std::u16string path = W(dir_ + "\\SCAN\\Modem000.INI");
    char out[16];
    IniGetString("Modem", "Init", "", out, sizeof out, path.c_str());
    EXPECT_STREQ(out, "ATZ");
    ASSERT_EQ(IniSetString("Modem", "Dial", "ATD", path.c_str()), 1);
    // Opened under the spelling on disk: had the write made a second file named Modem000.INI, Dial
    // would be missing from this one.
    std::ifstream in(dir_ + "/scan/modem000.ini");
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "[Modem]\nInit=ATZ\nDial=ATD\n");

    // A new file in an existing folder of another spelling lands in that folder.
    const std::u16string fresh = W(dir_ + "\\Scan\\serv0001.ini");
    // The file does not exist, so only the folder part can be matched. The name is then used as
    // given.
    ASSERT_EQ(IniSetString("Server", "Port", "502", fresh.c_str()), 1);
    EXPECT_TRUE(fs::exists(dir_ + "/scan/serv0001.ini"));
}

TEST_F(IniFile, WideFormsMatchWithoutCaseAndKeepOtherBytes) {
    // The value of Name is valid UTF-8 for U+D3EC U+D2B8. The bytes under [Raw] are not valid
    // UTF-8, so they survive a rewrite only if the writer copies other lines as bytes, without
    // converting them to UTF-16 and back.
    Write("[Port]\nBaud=9600\nName=\xED\x8F\xAC\xED\x8A\xB8\n[Raw]\nbytes=\xB1\xE2\xFF\n");
    char16_t out[32];
    EXPECT_EQ(IniGetStringW(u"port", u"BAUD", u"D", out, 32, Path().c_str()), 4);
    EXPECT_EQ(std::u16string(out), u"9600");
    IniGetStringW(u"Port", u"Name", u"D", out, 32, Path().c_str());
    EXPECT_EQ(std::u16string(out), u"\uD3EC\uD2B8");

    // The wide writer finds the key the wide reader finds: no second, unreachable line.
    ASSERT_EQ(IniSetStringW(u"PORT", u"baud", u"19200", Path().c_str()), 1);
    IniGetStringW(u"Port", u"Baud", u"D", out, 32, Path().c_str());
    EXPECT_EQ(std::u16string(out), u"19200");
    // U+1F600 is a surrogate pair in UTF-16. It has to be written as one four-byte sequence, F0 9F
    // 98 80, not as two separate halves.
    ASSERT_EQ(IniSetStringW(u"Port", u"Title", u"\uD3EC\uD2B8 \U0001F600", Path().c_str()), 1);
    // The key keeps its spelling in the file, Baud, although the write asked for baud.
    EXPECT_EQ(Contents(), "[Port]\nBaud=19200\nName=\xED\x8F\xAC\xED\x8A\xB8\nTitle=\xED\x8F\xAC\xED\x8A\xB8 "
                          "\xF0\x9F\x98\x80\n[Raw]\nbytes=\xB1\xE2\xFF\n");

    // The size counts char16_t units, terminator included, not bytes: 3 leaves room for "19" out
    // of "19200".
    char16_t small[3];
    EXPECT_EQ(IniGetStringW(u"Port", u"Baud", u"D", small, 3, Path().c_str()), 2);
    EXPECT_EQ(std::u16string(small), u"19");
}

TEST_F(IniFile, TypedWrappers) {
    IniSetInt("S", "i", -42, Path().c_str());
    EXPECT_EQ(IniGetInt("S", "i", 7, Path().c_str()), -42);
    EXPECT_EQ(IniGetInt("S", "missing", 7, Path().c_str()), 7);

    IniSetFloat("S", "f", 1.5f, Path().c_str());
    // Floats are stored with six decimals whatever the value.
    EXPECT_EQ(Get("S", "f"), "1.500000");
    EXPECT_EQ(IniGetFloat("S", "f", 0, Path().c_str()), 1.5f);
    EXPECT_EQ(IniGetFloat("S", "nf", 2.25f, Path().c_str()), 2.25f);
    // In that form this value takes 47 characters: a sign, 39 digits, the point and six decimals.
    // A short text buffer on either side would change it.
    IniSetFloat("S", "big", -3.4e38f, Path().c_str());
    EXPECT_EQ(IniGetFloat("S", "big", 0, Path().c_str()), -3.4e38f);

    TimeRecord t;
    t.hour = 7;
    t.minute = 5;
    t.second = 3;
    t.hundredths = 50;
    IniSetTime("S", "t", t, Path().c_str());
    // Time fields are padded to two digits and the hundredths are not stored. The date further
    // down is written without padding.
    EXPECT_EQ(Get("S", "t"), "07:05:03");
    TimeRecord back;
    IniGetTime("S", "t", back, Path().c_str());
    EXPECT_EQ(back.hour, 7);
    EXPECT_EQ(back.minute, 5);
    EXPECT_EQ(back.second, 3);

    DateRecord d;
    d.year = 2024;
    d.month = 3;
    d.day = 7;
    IniSetDate("S", "d", d, Path().c_str());
    EXPECT_EQ(Get("S", "d"), "2024-3-7");
    DateRecord dback;
    IniGetDate("S", "d", dback, Path().c_str());
    EXPECT_EQ(dback.year, 2024);
    EXPECT_EQ(dback.month, 3);
    EXPECT_EQ(dback.day, 7);
}

// A number past the int range is held at its end, never cut to its low 32 bits, so a range check
// behind the read refuses it; the wide reader hands over the number as written.
TEST_F(IniFile, IntegersPastTheIntRangeAreHeldNotCut) {
    // 4294988808 is 2^32 + 21512, so its low 32 bits alone would read as a believable port 21512,
    // and those of -4294967295 as 1. The value of small shows that a leading blank is skipped and
    // reading stops at the first character that is not a digit.
    Write("[S]\nport=4294988808\nlow=-4294967295\nhuge=99999999999999999999999\nsmall= -12abc\n");
    struct Case {
        const char* key;
        int narrow;
        int64_t wide;
    } cases[] = {{"port", INT_MAX, INT64_C(4294988808)},
                 {"low", INT_MIN, INT64_C(-4294967295)},
                 {"huge", INT_MAX, INT64_MAX},
                 {"small", -12, -12},
                 {"missing", 6003, 6003}};
    for (const Case& c : cases) {
        EXPECT_EQ(IniGetInt("S", c.key, 6003, Path().c_str()), c.narrow) << c.key;
        EXPECT_EQ(IniGetInt64("S", c.key, 6003, Path().c_str()), c.wide) << c.key;
    }
}

TEST_F(IniFile, TimeAndDateParsing) {
    Write("[S]\nodd=25:61:-3\npart=12:30\njunk=x\ndate=2024--3-40\n");
    // Expected results by field: 25 and 61 both come back as 1, in line with wrapping at 24 and
    // 60, and a negative second becomes 0. Fields absent from the text keep what the caller had,
    // so "12:30" leaves second at 45 and "x" changes nothing.
    struct Case {
        const char* key;
        int hour, minute, second;
    } cases[] = {{"odd", 1, 1, 0}, {"part", 12, 30, 45}, {"junk", 10, 20, 45}, {"none", 10, 20, 45}};
    for (const auto& c : cases) {
        TimeRecord t;
        t.hour = 10;
        t.minute = 20;
        t.second = 45;
        // The stored text has no hundredths, so the reader must leave the caller's value alone in
        // every case.
        t.hundredths = 9;
        IniGetTime("S", c.key, t, Path().c_str());
        EXPECT_EQ(t.hour, c.hour) << c.key;
        EXPECT_EQ(t.minute, c.minute) << c.key;
        EXPECT_EQ(t.second, c.second) << c.key;
        EXPECT_EQ(t.hundredths, 9) << c.key;
    }
    // In "2024--3-40" the second '-' is read as a sign. The month is therefore -3, which a uint8_t
    // holds as 253.
    DateRecord d;
    d.year = 2000;
    d.month = 1;
    d.day = 1;
    IniGetDate("S", "date", d, Path().c_str());
    EXPECT_EQ(d.year, 2024);
    EXPECT_EQ(d.month, static_cast<uint8_t>(-3));  // no range test
    EXPECT_EQ(d.day, 40);
}

}  // namespace
