// Weather forecast feed (pdrv129): the request per zone and period, the answer read from its rss
// element to the closing tag into numbers and texts, the method rotation, the writes, and one
// answer served by a real HTTP server on loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/other/common/tests/plugin_look.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

// Scripted answers, and one from a real server, are given to the plug-in, and the request bytes,
// the stores and the result codes are checked. Request and Quoted write both sides of an exchange
// in the kit's script notation. One forecast serves as fixture for the scripted read and for the
// server, and ExpectForecast checks its stores from whichever cell the test chose. The socket
// functions replace the kit's device in the server test only; they share one socket and one port
// number, so they handle a single connection at a time.
const char* kPlugin = "pdrv129";

// Text stands in single quotes and line breaks as 0D 0A; the second pair in a row ends the request
// header. The zone is inserted as given, so a caller expecting encoding passes the encoded form.
std::string Request(const std::string& zone, const std::string& host = "localhost") {
    return "'GET /wid/queryDFSRSS.jsp?zone=" + zone + " HTTP/1.1' 0D 0A 'Host: " + host + "' 0D 0A 0D 0A";
}

const char* const kAnswerHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/xml;charset=UTF-8\r\n\r\n<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n";
// Holds the cases the reader must tell apart: a text, a time of twelve digits, a negative
// fraction, bytes above 7Fh, lines without a closing tag, and an element on the same line as the
// closing rss tag.
const char* const kAnswerBody =
    "<rss version=\"2.0\">\r\n<channel>\r\n  <title>Forecast</title>\r\n<tm>202612172005</tm>\r\n"
    "<temp>-3.5</temp>\r\n<wfKor>\xEB\xA7\x91\xEC\x9D\x8C</wfKor>\r\n<open>\n<data seq=\"0\">\r\n"
    "<hour>09</hour></channel></rss>\r\n";

std::string Quoted(const std::string& text) {
    std::string hex;
    // Unsigned on purpose: where char is signed, EBh would be widened to FFFFFFEB and cut short in
    // the buffer, which has room for two digits, a blank and the end mark.
    for (unsigned char c : text) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X ", c);
        hex += pair;
    }
    return hex;
}

// The stores of the fixture's answer from cell b.
void ExpectForecast(const KitPort& port, int b) {
    // A text that is no number is stored as text, with 0 in the numeric areas.
    EXPECT_EQ(port.String(b), "Forecast");
    EXPECT_EQ(port.Double(b), 0);
    EXPECT_EQ(port.String(b + 1), "202612172005");
    // The time takes five cells, one for each part, while its whole text stays in the first. That
    // is why the temperature follows at b + 6 and not at b + 2.
    const double date[5] = {2026, 12, 17, 20, 5};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(port.Word(b + 1 + i), date[i]);
        EXPECT_EQ(port.Int64(b + 1 + i), date[i]);
    }
    EXPECT_EQ(port.Double(b + 6), -3.5);
    // -3.5 has an exact binary form, so comparing for equality works in both precisions.
    EXPECT_EQ(port.Float(b + 6), -3.5f);
    EXPECT_EQ(port.String(b + 6), "-3.5");
    EXPECT_EQ(port.String(b + 7), "\xEB\xA7\x91\xEC\x9D\x8C");
    EXPECT_EQ(port.String(b + 8), "");  // the hour before </rss> is not stored
}

TEST(WeatherFeed, ReadCycle) {
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Method().Type("1111").Buffer(10));
    // The answer comes in three pieces. The first 50 bytes of the body end right after the "<" of
    // the closing title tag, so the driver has to join "<" and "/" across two receptions.
    ScriptExchanges(port, {{Request("1111"), {Quoted(kAnswerHead), Quoted(std::string(kAnswerBody).substr(0, 50)),
                                              Quoted(std::string(kAnswerBody).substr(50))}}});
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    // Lines without a closing tag leave an error text behind but do not fail the read.
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    ExpectForecast(port, 10);
    EXPECT_EQ(driver.ErrorText(), "Received XML Data format Error. Don't exist '</' string.");  // <data ...> CR LF
    EXPECT_EQ(driver.ReadStep(m), PROTOCOL_NOT_COUNTED);  // the period has not passed
    // The clock counts in milliseconds; 59 seconds later it is still too early for another
    // request.
    clock->Advance(59000);
    EXPECT_EQ(driver.ReadStep(m), PROTOCOL_NOT_COUNTED);
}

TEST(WeatherFeed, RequestsAndFailures) {
    // The option text holds zone, period in seconds and host, separated by commas. Encoding turns
    // the line break in a zone into %0D%0A; sent raw, it would end the request line early. The row
    // of 1024 bytes is 4 + 1020 without a line end. For a write, the hexadecimal digits of the
    // address are read as a decimal cell, so 0x120 means cell 120 and 1A, having a letter, means
    // none. There the unclosed v element uses up no cell, and x is stored in cell 120 itself.
    const Case cases[] = {
        {.name = "1,2 keeps the default zone and period",
         .call = Method().Buffer(0),
         .exchanges = {{Request("4113357000"), {"'<rss>' 0A '</rss>'"}}},
         .result = PROTOCOL_OK,
         .option = "1,2"},
        {.name = "the host name from the option's third field",
         .call = Method().Buffer(0),
         .exchanges = {{Request("4111", "feed.example:8080"), {"'<rss></rss>'"}}},
         .result = PROTOCOL_OK,
         .option = "4111,60,feed.example:8080"},
        {.name = "a host name with a blank keeps the default",
         .call = Method().Buffer(0),
         .exchanges = {{Request("4111"), {"'<rss></rss>'"}}},
         .result = PROTOCOL_OK,
         .option = "4111,60,bad host"},
        {"a zone with a line break is URL-encoded", Method().Type("11\r\nX: 1").Buffer(0),
         {{Request("11%0D%0AX%3A%201"), {"'<rss></rss>'"}}}, PROTOCOL_OK},
        {"silence", Method().Type("1").Buffer(0), {{Request("1")}}, PROTOCOL_TIMEOUT},
        {"silence after a line", Method().Type("1").Buffer(0), {{Request("1"), {"'<rss>' 0A"}}}, PROTOCOL_TIMEOUT},
        {"1024 bytes in one line", Method().Type("1").Buffer(0), {{Request("1"), {"'<rss' " + Repeat('a', 1020)}}},
         PROTOCOL_SIZE_TOO_BIG},
        // 1Ah names no cell as typed: cutting it at the letter would store from cell 1.
        {"a write to 1Ah is refused unsent", WriteWord(0, 0x1A, 0, "22"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write Address Error. Address = 001A is not a decimal device number."},
        {"a write to 0x120 stores from cell 120, a bit write too", WriteBit(0, 0x120, 1, ""),
         {{Request("4113357000"), {"'<rss>' 0A '<v>' 0A '<w>x</w>' 0A '</rss>'"}}}, PROTOCOL_OK,
         {{DATA_TYPE_WORD, 120, 0}, {DATA_TYPE_DWORD, 120, 0}, {DATA_TYPE_FLOAT, 120, 0}, {DATA_TYPE_DOUBLE, 120, 0},
          {DATA_TYPE_INT64, 120, 0}, {DATA_TYPE_STRING, 120, 0, "x"}}},
        // All the address's digits: 10005h stores from cell 10005.
        {.name = "a write to 10005h stores from cell 10005",
         .call = WriteWord(0, 0x10005, 0, "22"),
         .exchanges = {{Request("22"), {"'<rss>' 0A '<v>7</v>' 0A '</rss>'"}}},
         .result = PROTOCOL_OK,
         .stores = {{DATA_TYPE_WORD, 10005, 7}, {DATA_TYPE_DWORD, 10005, 7}, {DATA_TYPE_FLOAT, 10005, 7},
                    {DATA_TYPE_DOUBLE, 10005, 7}, {DATA_TYPE_INT64, 10005, 7}, {DATA_TYPE_STRING, 10005, 0, "7"}},
         .sizes = {10006, 10006, 10006, 10006, 10006, 10006}},
        {"a write whose request would pass 199 characters is refused unsent", WriteWord(0, 1, 0, std::string(60, '%')),
         {}, PROTOCOL_SIZE_TOO_BIG},
        {"a write in silence", WriteWord(0, 1, 0, "5"), {{Request("5")}}, PROTOCOL_TIMEOUT},
    };
    // The 60 percent signs grow to 180 characters when encoded as %25; with the 60 fixed
    // characters of the request that makes 240, above the limit of 199.
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(WeatherFeed, EnabledMethodsInTurn) {
    plat::ScopedFakeClock clock;
    KitPort port;
    port.AddMethod(Method().Type("A").Buffer(0));
    port.AddMethod(Method().Type("B").Buffer(0));
    Method c = Method().Type("C").Buffer(0);
    // Disabled, so C must not turn up among the requests.
    c.m.enabled = 0;
    port.AddMethod(c);
    const std::string end = "'<rss></rss>'";
    // After B the turn goes back to A, passing over the disabled method.
    ScriptExchanges(port, {{Request("A"), {end}}, {Request("B"), {end}}, {Request("A"), {end}}});
    DriverUnderTest driver(kPlugin, port, BindOptions{.optionText = "4113357000,3"});
    ASSERT_TRUE(driver.Bound());
    for (int i = 0; i < 3; ++i) {
        // Index 0 is passed on every round although the second request is for B: the driver
        // chooses the method itself.
        EXPECT_EQ(driver.Read(0).back(), PROTOCOL_OK);
        // The option sets a period of 3 seconds; without this step the next read would not be due.
        clock->Advance(3000);
    }
    EXPECT_EQ(ToHex(port.Device().Sent()), ToHex(Hex(Request("A") + " " + Request("B") + " " + Request("A"))));
}

// A byte stream to a real HTTP server: the device callbacks of the kit replaced by a socket.
int g_socket = -1;
// Kept in host byte order and converted where an address is filled in. The test sets it before the
// driver can open the device.
uint16_t g_port = 0;

// Enabling an open socket, or disabling a closed one, changes nothing and reports success. A
// refused connection reports 0.
int32_t SocketEnable(DEVICE_STRUCT*, int8_t on) {
    if (on && g_socket < 0) {
        g_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(g_port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(g_socket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 0;
        // Set only after connecting, so the connection is complete first; from then on a read
        // without data returns at once instead of holding up the driver.
        fcntl(g_socket, F_SETFL, O_NONBLOCK);
    } else if (!on && g_socket >= 0) {
        close(g_socket);
        // -1 marks the device as closed, for the other callbacks and for the test's final check.
        g_socket = -1;
    }
    return 1;
}
int32_t SocketWrite(DEVICE_STRUCT*, const char* data, int32_t n) {
    return g_socket < 0 ? 0 : static_cast<int32_t>(send(g_socket, data, static_cast<size_t>(n), 0));
}
// No data yet, a connection closed by the server and an error all read as 0 bytes, so the driver
// cannot learn the end of the answer from here and has to find it in the text.
int32_t SocketRead(DEVICE_STRUCT*, char* into, int32_t max) {
    if (g_socket < 0) return 0;
    const ssize_t got = recv(g_socket, into, static_cast<size_t>(max), 0);
    return got > 0 ? static_cast<int32_t>(got) : 0;
}
// Nothing is discarded; each enabling after a disabling starts a new connection without old bytes.
int32_t SocketClear(DEVICE_STRUCT*) { return 1; }

TEST(WeatherFeed, LoopbackHttpServer) {
    // The process number keeps runs at the same time out of each other's folders.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("vl-weather-" + std::to_string(getpid()));
    // The folder and file names repeat the path in the request. The server ignores the part after
    // the question mark, so any zone gets this file.
    std::filesystem::create_directories(root / "wid");
    std::ofstream(root / "wid" / "queryDFSRSS.jsp") << kAnswerBody + std::string();
    // A free port for the server.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which lets the system pick a free one at bind; getsockname then tells
    // which. The probe is closed so that the server can bind to it.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
    g_port = ntohs(a.sin_port);
    close(probe);
    const pid_t server = fork();
    if (server == 0) {
        const std::string portText = std::to_string(g_port);
        execlp("python3", "python3", "-m", "http.server", portText.c_str(), "--bind", "127.0.0.1", "--directory",
               root.c_str(), static_cast<char*>(nullptr));
        // Reached only if python3 cannot be started. Leaving this way skips the exit handlers that
        // the child inherited from the test process.
        _exit(127);
    }
    ASSERT_GT(server, 0);
    // Up to 100 attempts with 50 ms between them, about 5 seconds in all. Each attempt takes a new
    // socket, closed again whether or not it connected.
    for (int i = 0; i < 100; ++i) {  // until the server listens
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        a.sin_port = htons(g_port);
        const bool up = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(s);
        if (up) break;
        usleep(50000);
    }
    {
        // No fake clock in this test, since the server answers in real time. The inner block ends
        // the driver and the port before the server is stopped.
        KitPort port;
        port.AddMethod(Method().Type("4111").Buffer(30));
        port.SetTimeouts(5, 5);
        const std::string option = "4111,60,127.0.0.1:" + std::to_string(g_port);
        // A copy of the kit's callbacks with four of them replaced. It and the option text are
        // declared before the driver, which is given pointers to them, and so outlive it.
        HostCallbackTable table = KitHostCallbacks();
        table.PlcDeviceEnable = SocketEnable;
        table.PlcDeviceWriteContinue = SocketWrite;
        table.PlcDeviceReadContinue = SocketRead;
        table.PlcDeviceClear = SocketClear;
        DriverUnderTest driver(kPlugin, port, {.optionText = option.c_str(), .callbacks = &table});
        ASSERT_TRUE(driver.Bound());
        // The digits of 0x30 name cell 30, where the forecast is then checked.
        EXPECT_EQ(driver.WriteWord(0, 0x30, 0, "4111"), PROTOCOL_OK);
        ExpectForecast(port, 30);
        EXPECT_LT(g_socket, 0);  // the device is disabled at the end of the answer
    }
    kill(server, SIGTERM);
    // Waits for the server to end, so no finished child is left over and the folder is no longer
    // in use when it is removed.
    waitpid(server, nullptr, 0);
    std::filesystem::remove_all(root);
}

TEST(WeatherFeed, PresentsItself) {
    const auto look =
        other::test::LookOf(kPlugin, Method().Type("4111").Start(0x1A, true).Buffer(5).Size(3), "KMA Weather Data Read", 9);
    ASSERT_EQ(look.title.size(), 5u);
    EXPECT_EQ(look.title[4].text, "read Size(KMA Weather Data Read)");
    // The caption runs from pixel 486 to 936; the value below starts 4 units later, at 522, and
    // ends at the same edge.
    EXPECT_EQ(look.title[4].rect.left, 54 * 9);
    EXPECT_EQ(look.title[4].rect.right, 104 * 9);
    // The row: a start address written in hexadecimal keeps its h; the read size from 4 to 50
    // units past the fourth column (a unit of 9 pixels).
    ASSERT_EQ(look.row.size(), 5u);
    EXPECT_EQ(look.row[2].text, " 1Ah");
    EXPECT_EQ(look.row[4].text, "  3");
    EXPECT_EQ(look.row[4].rect.left, 58 * 9);
    EXPECT_EQ(look.row[4].rect.right, 104 * 9);
}

}  // namespace
