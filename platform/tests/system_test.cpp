/*
 * Exercises the plat helpers through their public calls: text conversion, interface language,
 * message boxes, error texts, module loading and service notification. Environment variables are
 * set through guards scoped to a case or block, while installed handlers are taken out by hand
 * with nullptr. For notifications the test plays the receiving side: BindDatagram opens a socket,
 * NOTIFY_SOCKET names it, and Receive reads what the call under test sent.
 */
#include "platform/diagnostics.h"
#include "platform/dynlib.h"
#include "platform/language.h"
#include "platform/message_box.h"
#include "platform/testsupport/scoped_env.h"
#include "platform/utf.h"
#include "platform/watchdog.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

TEST(Utf, RoundTripsAndRepairs) {
    // EA B0 90 carries the bits A, 30 and 10 (hex), so A000 + C00 + 10 gives U+AC10.
    const std::string korean = "\xEA\xB0\x90\xEC\x8B\x9C";                  // two syllables
    const std::string emoji = "\xF0\x9F\x98\x80";                           // outside the BMP
    EXPECT_EQ(plat::Utf8ToUtf16(korean), u"\uAC10\uC2DC");
    EXPECT_EQ(plat::Utf8ToUtf16(emoji).size(), 2u);                          // a surrogate pair
    // Mixes 3-, 1- and 4-byte sequences, so an offset slip after any width shows up.
    EXPECT_EQ(plat::Utf16ToUtf8(plat::Utf8ToUtf16(korean + "A" + emoji)), korean + "A" + emoji);
    EXPECT_EQ(plat::Utf8ToUtf16("a\xC3"), u"a\uFFFD");                       // cut sequence
    // C0 AF would decode to '/' in two bytes where one is enough; the pair as a whole yields a
    // single U+FFFD, not one per byte.
    EXPECT_EQ(plat::Utf8ToUtf16("\xC0\xAF"), u"\uFFFD");                     // overlong
    EXPECT_EQ(plat::Utf16ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");  // lone surrogate
    const char16_t text[] = u"abc";
    EXPECT_EQ(plat::U16Length(text), 3u);
    EXPECT_EQ(plat::U16Length(text, 2), 2u);
    EXPECT_EQ(plat::U16Length(nullptr), 0u);
}

TEST(Language, FromTheLocaleEnvironment) {
    struct Case {
        const char* all;
        const char* messages;
        const char* lang;
        uint16_t want;
    } cases[] = {
        {nullptr, nullptr, "ko_KR.UTF-8", plat::kLangKorean},
        {nullptr, "ja_JP.UTF-8", "ko_KR.UTF-8", plat::kLangJapanese},
        {"C", "ko_KR.UTF-8", "ko_KR.UTF-8", plat::kLangEnglish},  // LC_ALL first
        {"zh_CN", nullptr, nullptr, plat::kLangChinese},
        {nullptr, nullptr, nullptr, plat::kLangEnglish},
        {"", "", "ko", plat::kLangKorean},  // empty values do not count
    };
    for (const Case& c : cases) {
        // The guards live for one turn of the loop, so no row sees the values of the row before.
        vltest::ScopedEnv a("LC_ALL", c.all), m("LC_MESSAGES", c.messages), l("LANG", c.lang);
        EXPECT_EQ(plat::UiPrimaryLanguage(), c.want) << (c.lang ? c.lang : "-");
    }
}

TEST(MessageBox, DefaultAnswersWithoutAnOperator) {
    std::string seen;
    // The handler holds a reference to the local seen, so it has to be removed before this test
    // returns.
    plat::SetDiagnosticHandler([&](const std::string& t) { seen = t; });
    EXPECT_EQ(plat::ShowMessageBox(nullptr, "Local memory Insufficient.", "At portBuf new"), plat::kIdOk);
    EXPECT_EQ(seen, "[At portBuf new] Local memory Insufficient.");
    EXPECT_EQ(plat::ShowMessageBox(nullptr, "q", "c", plat::kMbYesNo | plat::kMbDefButton2), plat::kIdNo);
    EXPECT_EQ(plat::DefaultAnswer(plat::kMbYesNoCancel | plat::kMbDefButton3), plat::kIdCancel);
    plat::SetDiagnosticHandler(nullptr);

    // The handler's answer is passed on as it is: Cancel comes back even though the box is kMbOk.
    plat::SetMessageBoxHandler([](const plat::MessageBoxRequest& r) {
        return r.caption == "Cannot Exit" ? plat::kIdCancel : r.defaultAnswer;
    });
    EXPECT_EQ(plat::ShowMessageBox(nullptr, "x", "Cannot Exit", plat::kMbOk), plat::kIdCancel);
    plat::SetMessageBoxHandler(nullptr);
}

TEST(Diagnostics, ErrorTexts) {
    EXPECT_EQ(plat::ErrorText(ENOENT), std::strerror(ENOENT));
    EXPECT_FALSE(plat::ErrorText(99999).empty());
}

TEST(DynamicLoading, LoaderTextsNameWhatIsMissing) {
    std::string error;
    EXPECT_EQ(plat::LoadModule("/nonexistent/pdrv999.so", &error), nullptr);
    EXPECT_NE(error.find("pdrv999.so"), std::string::npos) << error;

    void* libc = plat::LoadModule("libc.so.6", &error);
    // Stops the test here, since the symbol and path checks below need a real handle.
    ASSERT_NE(libc, nullptr) << error;
    EXPECT_NE(plat::ModuleSymbol(libc, "strlen"), nullptr);
    EXPECT_EQ(plat::ModuleSymbol(libc, "ProtocolRead", &error), nullptr);
    EXPECT_NE(error.find("ProtocolRead"), std::string::npos) << error;
    EXPECT_NE(plat::ModulePath(libc).find("libc"), std::string::npos);
    EXPECT_TRUE(plat::FreeModule(libc));
    // A null module stands for the one that contains plat::LoadModule itself.
    EXPECT_EQ(plat::ModulePath(nullptr), plat::ModulePathOfAddress(reinterpret_cast<void*>(&plat::LoadModule)));
}

// Binds a datagram socket at the given sun_path bytes and returns its fd.
int BindDatagram(const std::string& pathBytes, bool abstractName) {
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, pathBytes.data(), pathBytes.size());
    // The kernel takes every byte within len as part of an abstract name, so no terminator is
    // counted there; a path counts its NUL, already zeroed by addr{}. With a 2-byte family field,
    // "@vl-notify-42" gives 2 + 13 = 15.
    socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + pathBytes.size());
    // A leading NUL marks an abstract name; it replaces the '@', so the length stays the same.
    if (abstractName) addr.sun_path[0] = '\0';
    else len += 1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string Receive(int fd) {
    pollfd p{fd, POLLIN, 0};
    // A message that never comes gives an empty string after two seconds, so the comparison fails
    // instead of the test hanging.
    if (poll(&p, 1, 2000) <= 0) return std::string();
    char buf[128];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

TEST(Watchdog, NotifiesTheServiceManagerWhenOneListens) {
    {
        vltest::ScopedEnv none("NOTIFY_SOCKET", nullptr);
        EXPECT_FALSE(plat::ServiceWatchdogPresent());
        EXPECT_FALSE(plat::WatchdogKick());
    }
    // The process id keeps test runs going on at the same time from binding the same name.
    const std::string abstractName = "@vl-notify-" + std::to_string(getpid());
    const int a = BindDatagram(abstractName, true);
    ASSERT_GE(a, 0);
    {
        vltest::ScopedEnv env("NOTIFY_SOCKET", abstractName.c_str());
        EXPECT_TRUE(plat::WatchdogKick());
        EXPECT_EQ(Receive(a), "WATCHDOG=1");
    }
    close(a);

    vltest::TempDir dir;
    const std::string path = dir / "notify";
    const int p = BindDatagram(path, false);
    ASSERT_GE(p, 0);
    vltest::ScopedEnv env("NOTIFY_SOCKET", path.c_str());
    EXPECT_TRUE(plat::ServiceNotify("READY=1"));
    EXPECT_EQ(Receive(p), "READY=1");
    close(p);
}

}  // namespace
