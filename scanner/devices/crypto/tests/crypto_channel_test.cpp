// The secure channel: its configuration block, the DLE framing both ways (with 10h bytes in the
// ciphertext and frames arriving in pieces), the receive machine's frame rules, the plaintext
// ring, and the refusals that keep an unusable channel from sending anything in clear.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "common/comma_block_string.h"
#include "scanner/devices/crypto/cipher_buffer.h"
#include "scanner/devices/crypto/config_text_file.h"
#include "scanner/devices/crypto/crypto_channel.h"
#include "test_support.h"

namespace {

using crypto_test::Bytes;
using crypto_test::Hex;
using crypto_test::HostCapture;
using crypto_test::TempFile;

// Written in upper case because the channel's key parser gives lower-case hex digits the value 0.
// The same text goes into the option line and, through Hex, into AesCbc, so the channel and the
// direct cipher calls work with one key of 16 bytes.
const std::string kKeyText = "00112233445566778899AABBCCDDEEFF";
const std::string kIvText = "000102030405060708090A0B0C0D0E0F";

// Nothing is checked or escaped here, so tests can pass misspelt words, short keys or empty fields
// and see how the loader takes them. The field order is the one the channel reads, so a new field
// has to go where the loader expects it.
std::string OptionLine(const std::string& enabled, const std::string& alg, const std::string& mode,
                       const std::string& pad, const std::string& key = kKeyText, const std::string& iv = kIvText,
                       const std::string& raw = "0") {
    return "Option," + enabled + "," + alg + "," + mode + "," + pad + "," + key + "," + iv + "," + raw + "\r\n";
}

// The body has to bring its own line ends, since the END line is appended directly to it. An empty
// body gives a block that opens and closes with no option in it.
std::string Block(const std::string& body) { return "CryptoCommunication,BEGIN\r\n" + body + "CryptoCommunication,END\r\n"; }

using ChannelPtr = std::unique_ptr<CryptoChannel>;

// What the port configuration reader does: every line whose first field opens the block hands
// the rest of the block to the channel.
ChannelPtr LoadChannel(const std::string& configText) {
    auto ch = std::make_unique<CryptoChannel>();
    // Init has to come first: it sets the defaults that stay in force when the text holds no block
    // or no option line.
    CryptoChannelInit(ch.get());
    TempFile tmp;
    tmp.Write(configText);
    ConfigTextFile file;
    // The result is deliberately left unused. For an empty text Load returns false, the loop below
    // reads no line, and the channel keeps what Init gave it; the "defaults" case depends on this.
    file.Load(tmp.path());
    std::u16string line;
    while (file.ReadLine(line)) {
        CommaBlockStringW fields(line.c_str());
        std::u16string first;
        fields.GetTokenString(first);
        // The loader reads on from the same file object, so the block's lines, its END line
        // included, are consumed before this loop goes on. An option line after the block is
        // therefore seen here only as an ordinary line and changes nothing, while a second block
        // start calls the loader again.
        if (CryptoChannelIsBlockStart(ch.get(), first)) CryptoChannelLoadOptions(ch.get(), &file);
    }
    return ch;
}

ChannelPtr Channel(const std::string& alg, const std::string& mode, const std::string& pad, const std::string& raw = "0") {
    return LoadChannel(Block(OptionLine("TRUE", alg, mode, pad, kKeyText, kIvText, raw)));
}

// Returns a copy, because the pointer belongs to the channel or, when the channel is disabled, is
// the caller's own message. A refusal (null) comes back as an empty vector.
std::vector<uint8_t> Encrypt(CryptoChannel* ch, const std::vector<uint8_t>& msg) {
    int n = -1;
    const uint8_t* wire = CryptoChannelEncrypt(ch, msg.data(), static_cast<int>(msg.size()), &n);
    if (!wire) return {};
    return std::vector<uint8_t>(wire, wire + n);
}

// Reads until the channel returns 0, so nothing is left over for a later check. A full ring of
// 4095 bytes needs at least eight rounds with this buffer.
std::vector<uint8_t> Drain(CryptoChannel* ch) {
    std::vector<uint8_t> out;
    uint8_t buf[512];
    while (int n = CryptoChannelRead(ch, buf, sizeof buf)) out.insert(out.end(), buf, buf + n);
    return out;
}

std::vector<uint8_t> Feed(CryptoChannel* ch, const std::vector<uint8_t>& wire) {
    CryptoChannelReceive(ch, wire.data(), static_cast<int>(wire.size()));
    return Drain(ch);
}

// Builds the expected wire form independently of the channel, so both directions can be checked
// against it. A 10h inside the ciphertext is doubled, otherwise a 10h 03h pair in the data would
// read as the end of the frame: 41 10 42 becomes 10 02 41 10 10 42 10 03.
std::vector<uint8_t> Frame(const std::vector<uint8_t>& cipher) {
    std::vector<uint8_t> w{0x10, 0x02};
    for (uint8_t b : cipher) {
        if (b == 0x10) w.push_back(0x10);
        w.push_back(b);
    }
    w.push_back(0x10);
    w.push_back(0x03);
    return w;
}

// Starts from the same IV on each call and PKCS7 padding has no random part, so equal messages
// give equal ciphertext and can be compared byte for byte with the wire. It only matches channels
// set to AES, CBC and PKCS7.
std::vector<uint8_t> AesCbc(const std::vector<uint8_t>& plain) {
    auto key = Hex(kKeyText);
    auto iv = Hex(kIvText);
    std::vector<uint8_t> out;
    AesEncryptBuffer(plain.data(), static_cast<int>(plain.size()), key.data(), 16, iv.data(), 16, CipherModeCBC,
                     PaddingPKCS7, out);
    return out;
}

// The rows fix three rules that are easy to break. The opening keyword must match exactly, while
// END also closes the block in lower case. A later option line or block replaces the earlier one.
// Fields that are missing from an option line read as empty words and fall back to mode 1 and
// padding 0, which differs from the defaults of a channel that never saw an option line (mode 0,
// padding 1).
TEST(CryptoChannelConfig, OptionBlockRules) {
    HostCapture host;
    struct Case {
        const char* name;
        std::string text;
        uint8_t enabled;
        uint32_t algorithm;
        int32_t mode;
        int32_t padding;
        // The number is cut after 9 characters, counted once the leading blank is gone: "
        // 0000000012" is read as 000000001 and gives 1, not 12.
        uint32_t raw;
    } cases[] = {
        {"full", Block(OptionLine("TRUE", "ARIA", "CTS", "ANSIX923", kKeyText, kIvText, "1")), 1, 1, 4, 3, 1},
        {"defaults", "", 0, 0, 0, 1, 0},
        {"no option line", Block("Other,1\r\n"), 0, 0, 0, 1, 0},
        {"second option wins", Block(OptionLine("TRUE", "ARIA", "OFB", "Zeros") + OptionLine("TRUE", "AES", "CFB", "ISO10126")), 1, 0, 3, 4, 0},
        {"lower-case true", Block(OptionLine("true", "AES", "CBC", "PKCS7")), 1, 0, 0, 1, 0},
        {"leading blank", Block(OptionLine(" TRUE", "AES", "CBC", "PKCS7")), 1, 0, 0, 1, 0},
        {"yes is not true", Block(OptionLine("yes", "AES", "CBC", "PKCS7")), 0, 0, 0, 1, 0},
        {"1 is not true", Block(OptionLine("1", "AES", "CBC", "PKCS7")), 0, 0, 0, 1, 0},
        {"option outside the block", OptionLine("TRUE", "ARIA", "OFB", "Zeros") + Block(""), 0, 0, 0, 1, 0},
        {"after the block", Block("") + OptionLine("TRUE", "ARIA", "OFB", "Zeros"), 0, 0, 0, 1, 0},
        {"end in lower case", "CryptoCommunication\r\nCryptoCommunication,end\r\n" + OptionLine("TRUE", "ARIA", "OFB", "Zeros"), 0, 0, 0, 1, 0},
        {"block open to the end", "CryptoCommunication\n" + OptionLine("TRUE", "ARIA", "ECB", "None"), 1, 1, 1, 0, 0},
        {"second block replaces", Block(OptionLine("TRUE", "ARIA", "OFB", "Zeros")) + Block(OptionLine("FALSE", "AES", "CBC", "PKCS7")), 0, 0, 0, 1, 0},
        {"keyword is exact", "cryptocommunication\r\n" + OptionLine("TRUE", "ARIA", "OFB", "Zeros"), 0, 0, 0, 1, 0},
        {"option is exact", Block("option,TRUE,ARIA,OFB,Zeros\r\n"), 0, 0, 0, 1, 0},
        {"raw reads 9 characters", Block(OptionLine("TRUE", "AES", "CBC", "PKCS7", kKeyText, kIvText, " 0000000012")), 1, 0, 0, 1, 1},
        {"missing fields read empty", Block("Option,TRUE,ARIA\r\n"), 1, 1, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ch = LoadChannel(c.text);
        EXPECT_EQ(ch->enabled, c.enabled);
        EXPECT_EQ(ch->algorithm, c.algorithm);
        EXPECT_EQ(ch->mode, c.mode);
        EXPECT_EQ(ch->padding, c.padding);
        EXPECT_EQ(ch->raw, c.raw);
    }
}

TEST(CryptoChannelConfig, KeyTextTakesOnlyUpperCaseHexDigits) {
    HostCapture host;
    // A lower-case letter keeps its place but counts as 0, so "0a" gives 00, "1B" gives 1b and
    // "2c" gives 20. The 33 characters make 16 pairs with one left over, hence a key of legal
    // length that is accepted without a message.
    auto ch = LoadChannel(Block(OptionLine("TRUE", "AES", "ECB", "None", "0a1B2c3D4e5F6a7B8c9D0e1F2a3B4c5D6", "")));
    ASSERT_EQ(ch->keyLength, 16);  // the odd last character is ignored
    EXPECT_EQ(crypto_test::ToHex(ch->keyBytes), "001b203d405f607b809d001f203b405d");
    EXPECT_TRUE(ch->keyUsable);  // ECB reads no IV
    EXPECT_TRUE(host.messages.empty());
}

// Words are matched with their case, so "cbc" and "pkcs7" are unknown. An unknown mode becomes ECB
// and an unknown padding None, not the CBC and PKCS7 that an unconfigured channel starts with.
TEST(CryptoChannelConfig, UnknownWordsFallBackAndAreToldOnce) {
    struct Case {
        std::string alg, mode, pad;
        uint32_t algorithm;
        int32_t modeCode, paddingCode;
        // Fragments that must all appear in the one message; their order in it is not checked. An
        // empty list means that no message is expected.
        std::vector<std::string> told;
    } cases[] = {
        {"AES", "ECB", "None", 0, 1, 0, {}},
        {"ARIA", "CTS", "ISO10126", 1, 4, 4, {}},
        {"AES", "cbc", "PKCS7", 0, 1, 1, {"unknown mode \"cbc\", ECB used"}},
        {"AES", "CTR", "", 0, 1, 0, {"unknown mode \"CTR\", ECB used", "unknown padding \"\", None used"}},
        {"SEED", "CBC", "pkcs7", 0, 0, 0, {"unknown padding \"pkcs7\", None used", "unknown algorithm \"SEED\", AES used"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alg + "/" + c.mode + "/" + c.pad);
        // Created anew for each case, so the message counts below start from zero.
        HostCapture host;
        auto ch = LoadChannel(Block(OptionLine("TRUE", c.alg, c.mode, c.pad)));
        EXPECT_EQ(ch->algorithm, c.algorithm);
        EXPECT_EQ(ch->mode, c.modeCode);
        EXPECT_EQ(ch->padding, c.paddingCode);
        if (c.told.empty()) {
            EXPECT_TRUE(host.messages.empty());
            continue;
        }
        ASSERT_EQ(host.messages.size(), 1u);
        for (const auto& part : c.told) EXPECT_NE(host.messages[0].find(part), std::string::npos) << host.messages[0];
        // Still usable: the fall-back encrypts and decrypts.
        auto peer = LoadChannel(Block(OptionLine("TRUE", c.alg, c.mode, c.pad)));
        // The text is exactly one block of 16 bytes, because the fall-back can end in ECB without
        // padding, where a partial block is not sent.
        EXPECT_EQ(Feed(peer.get(), Encrypt(ch.get(), Bytes("0123456789abcdef"))), Bytes("0123456789abcdef"));
        EXPECT_EQ(host.messages.size(), 2u);  // the peer's configuration said it too, nothing more
    }
    // A disabled channel says nothing about its words.
    HostCapture host;
    // The words are reported only for an enabled channel, so a switched-off block may hold
    // anything without troubling the user.
    LoadChannel(Block(OptionLine("FALSE", "X", "Y", "Z")));
    EXPECT_TRUE(host.messages.empty());
}

TEST(CryptoChannelConfig, UnusableKeyOrIvSendsAndReceivesNothing) {
    struct Case {
        std::string mode, key, iv;
    } cases[] = {
        {"CBC", "00112233445566778899AABBCCDDEE", kIvText},   // 15 bytes
        {"ECB", "", kIvText},                                 // empty
        {"CBC", kKeyText, "0001020304"},                      // short IV where CBC reads one
        {"OFB", kKeyText, kIvText + "00"},                    // long IV
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode + " key " + c.key + " iv " + c.iv);
        HostCapture host;
        auto ch = LoadChannel(Block(OptionLine("TRUE", "AES", c.mode, "PKCS7", c.key, c.iv)));
        // The channel stays enabled although its key is unusable. This matters: a disabled channel
        // hands the message back unchanged, so switching it off here would send plaintext.
        EXPECT_EQ(ch->enabled, 1);
        EXPECT_FALSE(ch->keyUsable);
        ASSERT_EQ(host.messages.size(), 1u);
        // Searching for an empty string succeeds at position 0, so the check would fail for the
        // empty key whatever the message said.
        if (!c.key.empty()) {
            EXPECT_EQ(host.messages[0].find(c.key), std::string::npos);  // never shown
        }
        // Starts at a value other than 0 to show that a refused call really writes the length.
        int n = 7;
        uint8_t msg[4] = {1, 2, 3, 4};
        EXPECT_EQ(CryptoChannelEncrypt(ch.get(), msg, 4, &n), nullptr);
        EXPECT_EQ(n, 0);
        // The frame is well formed, so the empty result comes from the unusable key and not from a
        // framing error. Neither the refused send nor this adds a second message to the one given
        // at load time.
        EXPECT_TRUE(Feed(ch.get(), Frame(AesCbc(Bytes("abc")))).empty());
        EXPECT_EQ(host.messages.size(), 1u);
    }
}

TEST(CryptoChannel, DisabledChannelPassesMessagesThrough) {
    auto ch = LoadChannel(Block(OptionLine("FALSE", "AES", "CBC", "PKCS7")));
    uint8_t msg[3] = {0x10, 0x02, 0x03};
    int n = 0;
    // The very same pointer comes back: no copy, no frame and no doubling, even though these bytes
    // would look like a frame start on the wire. The result lives only as long as the caller's
    // message.
    EXPECT_EQ(CryptoChannelEncrypt(ch.get(), msg, 3, &n), msg);
    EXPECT_EQ(n, 3);
}

TEST(CryptoChannel, FramesDoubleEveryDleOfTheCiphertext) {
    HostCapture host;
    auto tx = Channel("AES", "CBC", "PKCS7");
    // Find a short message whose ciphertext holds at least one 10h byte.
    std::vector<uint8_t> msg, cipher;
    // Key and IV are fixed, so the search stops at the same message on each run. The candidates
    // have at most 9 characters and give one 16-byte block each; about one in sixteen such blocks
    // holds a 10h, so 1000 tries are ample.
    for (int i = 0; i < 1000; ++i) {
        msg = Bytes("READ D" + std::to_string(i));
        cipher = AesCbc(msg);
        if (std::count(cipher.begin(), cipher.end(), 0x10) > 0) break;
    }
    ASSERT_GT(std::count(cipher.begin(), cipher.end(), 0x10), 0);

    auto wire = Encrypt(tx.get(), msg);
    EXPECT_EQ(wire, Frame(cipher));
    // The 4 are the opening DLE STX and the closing DLE ETX. With 16 ciphertext bytes and a single
    // 10h among them the frame has 16 + 4 + 1 = 21 bytes.
    EXPECT_EQ(wire.size(), cipher.size() + 4 + std::count(cipher.begin(), cipher.end(), 0x10));

    // Fed one byte at a time, nothing comes out before the closing DLE ETX.
    auto rx = Channel("AES", "CBC", "PKCS7");
    // Stops one byte short of the end, leaving the ETX for the call after the loop. The read after
    // each byte would catch plaintext released before the frame is complete.
    for (size_t i = 0; i + 1 < wire.size(); ++i) {
        CryptoChannelReceiveByte(rx.get(), wire[i]);
        uint8_t b;
        ASSERT_EQ(CryptoChannelRead(rx.get(), &b, 1), 0) << "after byte " << i;
    }
    CryptoChannelReceiveByte(rx.get(), wire.back());
    EXPECT_EQ(Drain(rx.get()), msg);

    // Cut anywhere, including between the two bytes of a doubled DLE.
    std::mt19937 rng(7);
    // The receiver is kept across the rounds, so each frame must leave it ready for the next. Two
    // copies in a row let a cut also fall across the border between frames, and the fixed seed
    // repeats the same cuts on each run.
    for (int round = 0; round < 50; ++round) {
        auto two = wire;
        two.insert(two.end(), wire.begin(), wire.end());
        std::vector<uint8_t> got;
        for (size_t pos = 0; pos < two.size();) {
            size_t take = std::min<size_t>(two.size() - pos, 1 + rng() % 5);
            CryptoChannelReceive(rx.get(), two.data() + pos, static_cast<int>(take));
            pos += take;
            auto part = Drain(rx.get());
            got.insert(got.end(), part.begin(), part.end());
        }
        auto expect = msg;
        expect.insert(expect.end(), msg.begin(), msg.end());
        ASSERT_EQ(got, expect);
    }
    EXPECT_TRUE(host.messages.empty());
}

TEST(CryptoChannel, EveryAlgorithmModeAndPaddingCrossesTheWire) {
    HostCapture host;
    for (const char* alg : {"AES", "ARIA"}) {
        for (const char* mode : {"CBC", "ECB", "OFB", "CFB", "CTS"}) {
            for (const char* pad : {"None", "PKCS7", "Zeros", "ANSIX923", "ISO10126"}) {
                SCOPED_TRACE(std::string(alg) + "/" + mode + "/" + pad);
                auto tx = Channel(alg, mode, pad);
                auto rx = Channel(alg, mode, pad);
                // Without padding CBC and ECB need whole blocks, hence 48 bytes. The other
                // paddings get 21, one block and 5 bytes, so that they really have something to
                // fill.
                std::vector<uint8_t> msg(std::string(pad) == "None" ? 48 : 21);
                // The values run from 10h upwards and never reach 0, because zero padding cannot
                // be told from zero bytes that end a message.
                for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<uint8_t>(0x10 + i);
                EXPECT_EQ(Feed(rx.get(), Encrypt(tx.get(), msg)), msg);
            }
        }
    }
    EXPECT_TRUE(host.messages.empty());
}

TEST(CryptoChannel, RawSendsBareCiphertextAndTakesNothingIn) {
    HostCapture host;
    auto ch = Channel("AES", "CBC", "PKCS7", "1");
    auto msg = Bytes("hello");
    auto wire = Encrypt(ch.get(), msg);
    // Bare ciphertext carries no DLE STX, no DLE ETX and no doubling.
    EXPECT_EQ(wire, AesCbc(msg));
    // Receiving is off in this mode whatever the form: neither a proper frame nor the bare
    // ciphertext the channel itself sends yields any plaintext.
    EXPECT_TRUE(Feed(ch.get(), Frame(AesCbc(msg))).empty());
    EXPECT_TRUE(Feed(ch.get(), wire).empty());
}

TEST(CryptoChannel, ReceiveMachineFrameRules) {
    HostCapture host;
    const auto msg = Bytes("0123456789");
    const auto cipher = AesCbc(msg);
    const auto frame = Frame(cipher);
    auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // Ten message bytes pad to one block of 16, cut here into halves of 8. Half a block alone is
    // not a multiple of 16, which the dropped-frame case needs, and both halves together are a
    // valid frame again.
    std::vector<uint8_t> head(cipher.begin(), cipher.begin() + 8), tail(cipher.begin() + 8, cipher.end());
    // Keep the test's own splits free of DLE so the hand-made frames below stay well formed.
    ASSERT_EQ(std::count(cipher.begin(), cipher.end(), 0x10), 0);
    // The lengths make the cases tell. If a second STX kept the earlier half, 8 + 16 = 24 bytes
    // would be dropped and nothing delivered. If DLE 41h left even one byte behind, 17 bytes would
    // be dropped in the same way.
    struct Case {
        const char* name;
        std::vector<uint8_t> wire;
        std::vector<uint8_t> expect;
    } cases[] = {
        {"plain frame", frame, msg},
        {"noise outside frames is ignored", cat({Bytes("xyz\x03"), {0x10, 0x03}, frame, Bytes("abc")}), msg},
        {"DLE and another byte vanish", cat({{0x10, 0x02}, head, {0x10, 0x41}, tail, {0x10, 0x03}}), msg},
        {"second STX discards the first frame", cat({{0x10, 0x02}, head, frame}), msg},
        {"lost STX: bytes ignored until the next", cat({head, tail, {0x10, 0x03}, frame}), msg},
        {"length not a multiple of 16 is dropped", cat({{0x10, 0x02}, head, {0x10, 0x03}}), {}},
        {"empty frame is dropped", {0x10, 0x02, 0x10, 0x03}, {}},
        {"ETX outside a frame does nothing", {0x10, 0x03, 0x10, 0x03}, {}},
        {"two frames in a row", cat({frame, frame}), cat({msg, msg})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new receiver per case, so an unfinished frame or unread plaintext cannot reach the
        // next one.
        auto rx = Channel("AES", "CBC", "PKCS7");
        EXPECT_EQ(Feed(rx.get(), c.wire), c.expect);
    }
}

TEST(CryptoChannel, FrameSizeLimits) {
    HostCapture host;
    // 4080 bytes pad to exactly 4096 ciphertext bytes: the largest frame, delivered whole.
    std::vector<uint8_t> big(4080);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 31);
    auto rx = Channel("AES", "CBC", "PKCS7");
    // The 4080 plaintext bytes also fit the ring of 4095, so nothing is lost between the delivery
    // and the drain.
    EXPECT_EQ(Feed(rx.get(), Frame(AesCbc(big))), big);

    // One block more: the frame's head is lost, so the frame is dropped rather than its tail
    // decrypted; the next frame comes through.
    std::vector<uint8_t> bigger(4096 + 8, 0x41);
    auto small = Bytes("after");
    // 4104 bytes pad to 4112, which is 4096 + 16. That is still a multiple of 16, so the length
    // rule alone would let the frame through; the overrun itself has to be remembered until the
    // closing ETX.
    EXPECT_TRUE(Feed(rx.get(), Frame(AesCbc(bigger))).empty());
    EXPECT_EQ(Feed(rx.get(), Frame(AesCbc(small))), small);
}

TEST(CryptoChannel, ReadsInPiecesSmallerThanAMessage) {
    auto rx = Channel("ARIA", "OFB", "ISO10126");
    auto tx = Channel("ARIA", "OFB", "ISO10126");
    auto msg = Bytes("a reply of thirty-three bytes....");
    CryptoChannelReceive(rx.get(), Encrypt(tx.get(), msg).data(), static_cast<int>(Encrypt(tx.get(), msg).size()));
    std::vector<uint8_t> got;
    uint8_t buf[5];
    // A size of 0 or a null buffer returns 0 and must not consume anything; the full comparison at
    // the end would show missing bytes.
    EXPECT_EQ(CryptoChannelRead(rx.get(), buf, 0), 0);
    EXPECT_EQ(CryptoChannelRead(rx.get(), nullptr, 5), 0);
    while (int n = CryptoChannelRead(rx.get(), buf, 5)) {
        EXPECT_LE(n, 5);
        got.insert(got.end(), buf, buf + n);
    }
    EXPECT_EQ(got, msg);
}

TEST(CryptoChannel, FullRingKeepsTheNewestBytes) {
    HostCapture host;
    auto rx = Channel("AES", "ECB", "None");
    auto tx = Channel("AES", "ECB", "None");
    // Three frames of 2048 bytes, none read: 6144 bytes into a ring that holds 4095.
    std::vector<uint8_t> all;
    for (int f = 0; f < 3; ++f) {
        std::vector<uint8_t> msg(2048);
        // Each frame starts its count 7 higher, so bytes taken from the wrong frame or shifted by
        // one do not match.
        for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<uint8_t>(f * 7 + i);
        // ECB without padding gives the same frame for the same message, so the second call serves
        // only to get the length. The vector of the first call lives until the end of the
        // statement, which keeps the pointer valid.
        CryptoChannelReceive(rx.get(), Encrypt(tx.get(), msg).data(), static_cast<int>(Encrypt(tx.get(), msg).size()));
        all.insert(all.end(), msg.begin(), msg.end());
    }
    auto got = Drain(rx.get());
    ASSERT_EQ(got.size(), 4095u);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), all.end() - 4095));
    // 6144 - 4095 = 2049 bytes are lost: one when the second frame arrives and 2048 with the
    // third. Both losses together produce a single message.
    EXPECT_EQ(rx->droppedBytes, all.size() - 4095);
    EXPECT_EQ(host.messages.size(), 1u);
}

TEST(CryptoChannel, PartialBlockWithoutPaddingIsNotSentInBlockModes) {
    HostCapture host;
    auto cbc = Channel("AES", "CBC", "None");
    EXPECT_TRUE(Encrypt(cbc.get(), Bytes("five!")).empty());
    EXPECT_TRUE(Encrypt(cbc.get(), Bytes("again")).empty());
    EXPECT_EQ(host.messages.size(), 1u);  // told once
    // The stream modes send it: their keystream covers any length.
    auto ofb = Channel("AES", "OFB", "None");
    // The 4 framing bytes are the whole surplus only while this ciphertext holds no 10h. Key, IV
    // and text are fixed, so changing one of them may add a doubled byte.
    EXPECT_EQ(Encrypt(ofb.get(), Bytes("five!")).size(), 5u + 4u);
}

TEST(CryptoChannel, DestroyedChannelRefusesToSendInClear) {
    HostCapture host;
    auto ch = Channel("AES", "CBC", "PKCS7");
    // Destroy clears the key data but does not free the structure; the unique_ptr still owns it,
    // so the members can be examined afterwards.
    CryptoChannelDestroy(ch.get());
    EXPECT_TRUE(ch->keyBytes.empty());
    EXPECT_TRUE(ch->keyText.empty());
    uint8_t msg[2] = {1, 2};
    int n = 0;
    // Must be null and not the message pointer, which is what a merely disabled channel would
    // return.
    EXPECT_EQ(CryptoChannelEncrypt(ch.get(), msg, 2, &n), nullptr);
    uint8_t buf[4];
    // One byte pads to 16, so the frame has at least 16 + 4 = 20 bytes and the fixed length never
    // reads past it.
    CryptoChannelReceive(ch.get(), Frame(AesCbc(Bytes("x"))).data(), 20);
    EXPECT_EQ(CryptoChannelRead(ch.get(), buf, 4), 0);
    // Null channels are harmless.
    EXPECT_EQ(CryptoChannelEncrypt(nullptr, msg, 2, &n), nullptr);
    CryptoChannelReceiveByte(nullptr, 0x10);
    EXPECT_EQ(CryptoChannelRead(nullptr, buf, 4), 0);
}

TEST(CryptoChannel, DefaultKeyAndIvTextsComeFromSettings) {
    HostCapture host;
    CryptoChannel plain;
    CryptoChannelInit(&plain);
    EXPECT_EQ(plain.keyText, u"7C4E9A1B35D8F26047B3E91AC58D26F3");
    EXPECT_EQ(plain.ivText, u"3A9F1C7E5B2D8604E1B7C3F95A0D2E68");
    EXPECT_EQ(plain.enabled, 0);
    // Set before the second Init, because Init is where the setting is read. The check on keyBytes
    // shows that Init also converts the text, without any option block being loaded.
    host.SetSetting("ChannelKey", kKeyText);
    CryptoChannel set;
    CryptoChannelInit(&set);
    EXPECT_EQ(crypto_test::ToHex(set.keyBytes), "00112233445566778899aabbccddeeff");
}

}  // namespace
