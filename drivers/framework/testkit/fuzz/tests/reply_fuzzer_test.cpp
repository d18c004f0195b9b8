// The reply fuzzer: its seed records, its check-code repair, and that it finds the faults of a
// driver built to have them, the same way twice.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

#include "drivers/framework/testkit/fuzz/reply_fuzzer.h"
#include "drivers/framework/testkit/fuzz/reply_mutator.h"
#include "drivers/framework/testkit/kit.h"
#include "platform/registry.h"

namespace {

using namespace vl::testkit;
using namespace vl::testkit::fuzz;

const char* kFixture = VL_FUZZ_FIXTURE;

// One text with each record word must land in the matching lists, with quotes, escapes and number
// forms undone; then faulty lines must be refused with the exact message.
TEST(FuzzSeeds, RecordsAndMistakes) {
    Seeds seeds;
    std::string error;
    std::istringstream good(
        "# comment\n"
        "option text=\"9, 1\"\n"
        "read station=5 type=\"3 X\" start=0x1F hex=1 buffer=10 size=2 data=4\n"
        "write kind=word station=3 address=16 value=258.5 extra1=\"a\\\"b\"\n"
        "write kind=block station=1 address=0 blockType=9 block=\"00 00 80 3F\"\n"
        "reply bytes=\"F0 '12'\"\r\n"
        "setting key=\"Software\\\\Halvoren\\\\App\" name=Value text=\"1 2\"\n"
        "udp peer=127.0.0.12:3021 answer=127.0.0.1:3031\n"
        "udp peer=127.0.0.12:3011\n"
        "udp peer=127.0.0.12:3021 answer=127.0.0.1:3071\n");
    ASSERT_TRUE(ReadSeeds(good, seeds, error)) << error;
    ASSERT_EQ(seeds.options, std::vector<std::string>{"9, 1"});
    ASSERT_EQ(seeds.reads.size(), 1u);
    const SCAN_METHOD_STRUCT& m = seeds.reads[0].m;
    EXPECT_EQ(m.station, 5);
    // No stationText was given, so the station's number in decimal stands in for it.
    EXPECT_STREQ(m.stationText, "5");
    EXPECT_STREQ(m.typeText, "3 X");
    EXPECT_EQ(m.startAddress, 0x1F);
    EXPECT_EQ(m.hexFlags[1], 1);
    EXPECT_EQ(m.bufferAddress, 10);
    EXPECT_EQ(m.readSize, 2);
    EXPECT_EQ(m.dataType, DATA_TYPE_DOUBLE);
    ASSERT_EQ(seeds.writes.size(), 2u);
    EXPECT_EQ(seeds.writes[0].kind, Call::Kind::WriteWord);
    EXPECT_DOUBLE_EQ(seeds.writes[0].value, 258.5);
    EXPECT_EQ(seeds.writes[0].extra1, "a\"b");
    EXPECT_EQ(seeds.writes[1].block, Hex("00 00 80 3F"));
    ASSERT_EQ(seeds.replies.size(), 1u);
    EXPECT_TRUE(seeds.replies[0].request.empty());
    // Quoted characters stand for their ASCII codes, '12' as 31 32. This record's line ends in CR
    // LF, and the CR must not reach the bytes.
    EXPECT_EQ(seeds.replies[0].reply, Hex("F0 31 32"));
    ASSERT_EQ(seeds.settings.size(), 1u);
    EXPECT_EQ(seeds.settings[0].key, "Software\\Halvoren\\App");
    EXPECT_EQ(seeds.settings[0].name, "Value");
    EXPECT_EQ(seeds.settings[0].text, "1 2");
    // Records of one peer make one socket that answers at each of their addresses.
    ASSERT_EQ(seeds.udpPeers.size(), 2u);
    // The first and third udp records both name port 3021 and merge, although 3011 stands between
    // them.
    EXPECT_EQ(EndpointText(seeds.udpPeers[0].at), "127.0.0.12:3021");
    ASSERT_EQ(seeds.udpPeers[0].answers.size(), 2u);
    EXPECT_EQ(EndpointText(seeds.udpPeers[0].answers[1]), "127.0.0.1:3071");
    EXPECT_EQ(EndpointText(seeds.udpPeers[1].at), "127.0.0.12:3011");
    EXPECT_TRUE(seeds.udpPeers[1].answers.empty());

    const struct {
        const char* line;
        const char* error;
    } bad[] = {
        {"read station=x", "line 1: station is not a whole number"},
        {"read sation=1", "line 1: unknown field sation"},
        {"read type=\"3", "line 1: an unclosed quote"},
        {"write kind=dword", "line 1: write kind must be word, bit or block"},
        {"reply bytes=\"0\"", "line 1: odd number of digits in 0"},
        {"readings", "line 1: unknown record readings"},
        {"setting name=x text=1", "line 1: a setting needs key and name"},
        {"udp peer=127.0.0.256:3021", "line 1: peer is not a.b.c.d:port"},
        {"udp peer=127.0.0.1:3021 answer=127.0.0.1", "line 1: answer is not a.b.c.d:port"},
    };
    for (const auto& row : bad) {
        Seeds ignored;
        std::istringstream in(row.line);
        // `error` is shared by all rows, so each refusal must replace the text left by the one
        // before.
        EXPECT_FALSE(ReadSeeds(in, ignored, error)) << row.line;
        EXPECT_EQ(error, row.error) << row.line;
    }
}

TEST(FuzzSeeds, TableCasesReadBackAsTheyWere) {
    // The exchanges are a reply in two chunks, a reply without a request, and a request that stays
    // unanswered. The station text "7h" differs from the number 7, so the record has to carry it.
    Case read{"r", Method().Station(7, "7h").Type("D100").Start(9).Buffer(3).Size(4).Data(DATA_TYPE_FLOAT),
              {{"01 02", {"03", "04 05"}}, {"", {"06"}}, {"07"}}};
    read.option = "1,\"2\"";
    // The extra text holds a blank, a newline, a quote, a backslash and the byte 01, none of which
    // may break the rule of one record a line.
    Case write{"w", WriteBlock(2, 0x10, Hex("AA BB"), BLOCK_WRITE_USHORT, "x y\n\"\\\x01", 3)};
    std::ostringstream text;
    for (const Case* c : {&read, &write}) {
        for (const std::string& r : SeedRecordsOf(*c)) text << r << '\n';
    }
    Seeds seeds;
    std::string error;
    std::istringstream in(text.str());
    ASSERT_TRUE(ReadSeeds(in, seeds, error)) << error << "\n" << text.str();
    EXPECT_EQ(seeds.options, std::vector<std::string>{"1,\"2\""});
    ASSERT_EQ(seeds.reads.size(), 1u);
    // Compares the whole struct, including the bytes behind each text's end, so the reader must
    // leave unused bytes as `Method` does.
    EXPECT_EQ(std::memcmp(&seeds.reads[0].m, &read.call.method.m, sizeof(SCAN_METHOD_STRUCT)), 0);
    ASSERT_EQ(seeds.writes.size(), 1u);
    EXPECT_EQ(seeds.writes[0].kind, Call::Kind::WriteBlock);
    EXPECT_EQ(seeds.writes[0].block, Hex("AA BB"));
    EXPECT_EQ(seeds.writes[0].blockType, BLOCK_WRITE_USHORT);
    EXPECT_EQ(seeds.writes[0].extra1, "x y\n\"\\\x01");
    EXPECT_EQ(seeds.writes[0].extra2, 3);
    // Chunks joined, the unasked reply kept, silence left out.
    ASSERT_EQ(seeds.replies.size(), 2u);
    EXPECT_EQ(seeds.replies[0].request, Hex("01 02"));
    EXPECT_EQ(seeds.replies[0].reply, Hex("03 04 05"));
    EXPECT_TRUE(seeds.replies[1].request.empty());
}

TEST(ReplyMutator, FindsAndRepairsCheckCodes) {
    // Each frame form from its body; the repair of a changed body must give what the form gives.
    using Form = std::string (*)(const std::string&);
    const struct {
        Form form;
        CheckShape::Kind kind;
        // `from` counts the bytes before the covered part, `tail` those after the check code. A
        // Modbus ASCII line has ':' in front and CR LF behind, hence 1 and 2; the E0 ... F1 frame
        // has one byte on either side.
        size_t from, tail;
    } rows[] = {
        {[](const std::string& b) { return WithCrc(b); }, CheckShape::Crc16Low, 0, 0},
        {[](const std::string& b) { return WithCrcHighFirst(b); }, CheckShape::Crc16High, 0, 0},
        {[](const std::string& b) { return ModbusAsciiLine(b); }, CheckShape::LrcOfHexPairs, 1, 2},
        {[](const std::string& b) { return WithXor("E0 " + b, 1) + " F1"; }, CheckShape::Xor8, 1, 1},
        {[](const std::string& b) { return "02 " + b + " 03 11"; }, CheckShape::None, 0, 0},
    };
    for (const auto& row : rows) {
        const std::string frame = row.form("01 03 02 00 2A");
        CheckShape shape = FindCheck(Hex(frame));
        EXPECT_EQ(shape.kind, row.kind) << frame;
        if (row.kind == CheckShape::None) continue;
        EXPECT_EQ(shape.from, row.from) << frame;
        EXPECT_EQ(shape.tail, row.tail) << frame;
        // The shape found with a five-byte body is applied to one of seven, which works because it
        // counts from the two ends of the frame and holds no length.
        Bytes changed = Hex(row.form("01 03 04 00 2A 7F 00"));
        const Bytes want = changed;
        // Spoils the last byte of the check code; XOR with a non-zero value always changes it. The
        // E0 ... F1 frame is 10 bytes long here, so 10 - 1 - 1 = 8 is its check byte and 9 the F1.
        changed[changed.size() - row.tail - 1] ^= 0x5A;
        FixCheck(changed, shape);
        EXPECT_EQ(ToHex(changed), ToHex(want)) << frame;
    }
}

TEST(ReplyFuzzer, FindsTheFaultsTheHostWouldSuffer) {
    const struct {
        const char* type;
        const char* finding;  // nullptr: none
    } rows[] = {
        {"CODE", "a result the host does not know"},
        {"CELL", "outside the port's 2000 cells"},
        {"OK", nullptr},
    };
    for (const auto& row : rows) {
        Seeds seeds;
        seeds.reads.push_back(Method().Station(1).Type(row.type).Buffer(5));
        // The request is what the fixture sends, "?" and the type text. The good reply 01 trips
        // neither fault: CODE answers 1000 + 1 = 1001, the time-out code, and CELL stores at 5 +
        // 100 * 1 = 105. CELL leaves the 2000 cells only from a first byte of 20 on, 5 + 2000 =
        // 2005, so a mutation has to produce it.
        seeds.replies.push_back({Hex(std::string("'?") + row.type + "'"), Hex("01")});
        FuzzOptions options;
        options.seed = 7;
        options.replies = 400;
        FuzzStats stats;
        std::optional<Finding> found = FuzzPlugin(kFixture, seeds, options, stats);
        if (!row.finding) {
            // The text after `<<` is evaluated only when the check fails, so `found->what` is not
            // read while `found` is empty.
            EXPECT_FALSE(found) << row.type << ": " << found->what;
            EXPECT_GE(stats.replies, 400) << row.type;
            // Without the counts a run whose replies never reached the driver would pass as free
            // of faults.
            EXPECT_GT(stats.results[PROTOCOL_OK], 0) << row.type;
            EXPECT_GT(stats.goodRounds, 0) << row.type;
            EXPECT_LE(stats.goodRounds, stats.rounds) << row.type;
            continue;
        }
        ASSERT_TRUE(found) << row.type;
        EXPECT_NE(found->what.find(row.finding), std::string::npos) << row.type << ": " << found->what;

        // The round replays alone to the same failure by the same calls and replies.
        FuzzOptions replay = options;
        replay.onlyRound = found->round;
        FuzzStats again;
        std::optional<Finding> same = FuzzPlugin(kFixture, seeds, replay, again);
        ASSERT_TRUE(same) << row.type;
        EXPECT_EQ(same->what, found->what) << row.type;
        EXPECT_EQ(same->trace, found->trace) << row.type;
    }
}

// A plug-in that takes a device's time for the panel's sets the machine's clock when the host
// lacks the hook: the fuzzer offers it, and a spoilt date sets only the round's fake clock.
TEST(ReplyFuzzer, OffersTheClockHookOfTheHost) {
    // Looks the hook up by name at run time, so the program has to export it as a dynamic symbol;
    // linking it in is not enough.
    EXPECT_NE(dlsym(RTLD_DEFAULT, "VlHostClockSetLocal"), nullptr);
}

// A driver that sends through UDP sockets of its own is answered by the seeds' peers on
// loopback (without them its reads only time out), and the seeds' settings are written first.
TEST(ReplyFuzzer, AnswersADriversOwnUdpSockets) {
    const std::string net = "127.0." + std::to_string(1 + getpid() % 250) + ".";
    const std::string peer = net + "2:40700", panel = net + "1:40701";
    // The pass without a peer is the control: it shows that the good reads of the other pass come
    // from the peer's datagrams.
    for (bool peers : {false, true}) {
        SCOPED_TRACE(peers ? "with the peer" : "without");
        // The fixture sends to the first address of its option and binds the second, so the udp
        // record must answer at `panel`. The key's backslashes are escaped twice, once for C++ and
        // once for the record.
        std::istringstream text("option text=\"" + peer + " " + panel + "\"\n"
                                "read station=1 type=UDP buffer=5\n"
                                "reply request=\"'?UDP'\" bytes=\"2A\"\n"
                                "setting key=\"Software\\\\Halvoren\\\\Fuzz fixture\" name=Peer text=\"" + peer + "\"\n" +
                                (peers ? "udp peer=" + peer + " answer=" + panel + "\n" : ""));
        Seeds seeds;
        std::string error;
        ASSERT_TRUE(ReadSeeds(text, seeds, error)) << error;
        FuzzOptions options;
        options.seed = 3;
        options.replies = 200;
        FuzzStats stats;
        std::optional<Finding> found = FuzzPlugin(kFixture, seeds, options, stats);
        EXPECT_FALSE(found) << found->what;
        // Holds for both passes: even with the peer bound, some reads must end in a time-out.
        EXPECT_GT(stats.results[PROTOCOL_TIMEOUT], 0);
        // The fixture's UDP reads answer 3 when a datagram came back.
        if (peers) {
            EXPECT_GT(stats.results[PROTOCOL_NOT_COUNTED], 0);
        } else {
            EXPECT_EQ(stats.results[PROTOCOL_NOT_COUNTED], 0);
        }
        std::string written;
        EXPECT_TRUE(plat::Registry().GetString("Software\\Halvoren\\Fuzz fixture", "Peer", written));
        EXPECT_EQ(written, peer);
    }
}

}  // namespace
