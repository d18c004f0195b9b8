// SHA-1, the UTF-8 line reader and the configuration container: a container made with the
// openssl and sha1sum command lines is read with the default settings, containers built here
// are refused when any checked byte changes, and plain files come through line by line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scanner/devices/crypto/cipher_buffer.h"
#include "scanner/devices/crypto/config_text_file.h"
#include "scanner/devices/crypto/sha1.h"
#include "test_support.h"

namespace {

using crypto_test::Bytes;
using crypto_test::Hex;
using crypto_test::HostCapture;
using crypto_test::TempFile;
using crypto_test::ToHex;

std::string DigestHex(Sha1& sha) {
    std::vector<uint8_t> d(20);
    if (!sha.Result(d.data())) return "corrupted";
    return ToHex(d);
}

TEST(Sha1, MatchesFips180Examples) {
    Sha1 sha;
    sha.Input("abc");
    EXPECT_EQ(DigestHex(sha), "a9993e364706816aba3e25717850c26c9cd0d89d");
    uint32_t words[5];
    ASSERT_TRUE(sha.Result(words));
    EXPECT_EQ(words[0], 0xA9993E36u);
    EXPECT_EQ(words[4], 0x9CD0D89Du);

    sha.Reset();
    sha.Input("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
    EXPECT_EQ(DigestHex(sha), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");

    // A million 'a', fed a byte at a time and in uneven pieces.
    sha.Reset();
    for (int i = 0; i < 1000; ++i) sha.Input(static_cast<uint8_t>('a'));
    std::string chunk(999, 'a');
    for (int i = 0; i < 1000; ++i) sha.Input(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
    EXPECT_EQ(DigestHex(sha), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Sha1, InputAfterResultCorruptsUntilReset) {
    Sha1 sha;
    sha.Input("abc");
    std::string first = DigestHex(sha);
    EXPECT_EQ(DigestHex(sha), first);  // later calls give the same digest
    sha.Input(reinterpret_cast<const uint8_t*>("x"), 0);  // empty input is ignored
    EXPECT_EQ(DigestHex(sha), first);
    sha.Input(static_cast<uint8_t>('d'));
    EXPECT_EQ(DigestHex(sha), "corrupted");
    sha.Reset();
    EXPECT_EQ(DigestHex(sha), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

std::vector<std::u16string> ReadAll(const std::string& text) {
    std::vector<uint8_t> bytes = Bytes(text);
    Utf8LineReader reader(bytes.data(), bytes.size());
    std::vector<std::u16string> lines;
    std::u16string line;
    while (reader.NextLine(line)) lines.push_back(line);
    EXPECT_FALSE(reader.NextLine(line));  // stays at the end
    return lines;
}

TEST(Utf8LineReader, LineEndsAndCharacters) {
    struct Case {
        std::string text;
        std::vector<std::u16string> lines;
    } cases[] = {
        {"a\r\nb\nc", {u"a", u"b", u"c"}},
        {"a\n\nb\n", {u"a", u"", u"b"}},
        {"A\rB\n", {u"A", u""}},  // a lone CR swallows the next byte
        {"A\r", {u"A"}},
        {"", {}},
        {"\n", {u""}},
        {"\xED\x95\x9C\xEA\xB8\x80,\xC3\xA9", {u"\uD55C\uAE00,\u00E9"}},  // Korean and Latin-1
        {"\xEF\xBB\xBFkey", {u"\uFEFFkey"}},                              // byte-order mark kept
        {"\xF0\x9F\x98\x80!", {std::u16string(1, char16_t(0xF600)) + u"!"}},  // U+1F600, low 16 bits
        {"x\xE2\x82\ny", {u"x", u"y"}},   // cut by a line end: dropped
        {"x\xE2\x82", {u"x"}},            // cut by the end of the text
        {"\xE2\x82", {}},
        {"a\x80z", {u"a\uFFFDz"}},        // stray continuation byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToHex(Bytes(c.text)));
        EXPECT_EQ(ReadAll(c.text), c.lines);
    }
}

// Made outside this code base with the openssl and sha1sum commands and the default wrapping
// key and IV: version 1, content key 00..1F, body = the plain text below.
const char* kToolContainer =
    "456e6372797074656446696c65010000598204282a1cddf8355dd5bf1910ee0e105d7d749c3a53dde1fe1cc6bcb26898"
    "bec30538a50e8e1eec76b516ddc5a4d3934dc5699197ee2b7c219da85da396e1400902a996533671dccee399f2d79f4c"
    "31ff421632229bf866836a43287e8f1650c82cee113e4bbb36937c80d16441b64d526e3bde6b7013eca8ad2eb36032f2"
    "a17b4e1df8e68121374052fbc68bea859a45a65f124cc547baba1c65b7f6e63cdf5e79d605c708fb3c7f2c27e5e18e56"
    "62c80a71b00036c2376a36ea4a1ad66fe3c6dac839d715a5006b3ee0b31df91420d932484cf69f2456deeb0063ebab8a"
    "3df3225134cd265c50ea833842caff14";

const std::vector<std::u16string> kToolLines = {
    u"Title,demo",
    u"CryptoCommunication,BEGIN",
    u"Option,TRUE,ARIA,CTS,ANSIX923,00112233445566778899AABBCCDDEEFF,000102030405060708090A0B0C0D0E0F,0",
    u"CryptoCommunication,END",
    u"\uD55C\uAE00",
};

std::vector<std::u16string> Lines(ConfigTextFile& file) {
    std::vector<std::u16string> lines;
    std::u16string line;
    while (file.ReadLine(line)) lines.push_back(line);
    return lines;
}

// Builds a container the way the project tools do.
std::vector<uint8_t> BuildContainer(const std::string& text, uint8_t version = 1,
                                    const std::string& wrapKey = "5E2B9C04D7A13F68B4E0C95A27D1863F",
                                    const std::string& iv = "A47D1E93C2B85F06E91C4A7B3D620F58") {
    auto wk = Hex(wrapKey);
    auto ivb = Hex(iv);
    std::vector<uint8_t> contentKey(32);
    for (int i = 0; i < 32; ++i) contentKey[static_cast<size_t>(i)] = static_cast<uint8_t>(0xA0 + i);
    std::vector<uint8_t> file = Bytes("EncryptedFile");
    file.push_back(version);
    file.push_back(0);
    file.push_back(0);
    std::vector<uint8_t> wrapped, body;
    // The loader unwraps with CFB decryption, so the tools wrap with CFB encryption.
    AesEncryptBuffer(contentKey.data(), 32, wk.data(), 16, ivb.data(), 16, CipherModeCFB, PaddingNone, wrapped);
    auto plain = Bytes(text);
    AesEncryptBuffer(plain.data(), static_cast<int>(plain.size()), contentKey.data(), 32, ivb.data(), 16,
                     CipherModeCBC, PaddingPKCS7, body);
    file.insert(file.end(), wrapped.begin(), wrapped.end());
    file.insert(file.end(), body.begin(), body.end());
    file.resize(file.size() + 32);
    uint8_t check[32];
    EXPECT_TRUE(ComputeContainerCheck(file.data(), file.size(), check));
    std::memcpy(file.data() + file.size() - 32, check, 32);
    return file;
}

TEST(ConfigTextFile, ReadsContainerMadeByTheTools) {
    HostCapture host;
    TempFile tmp;
    tmp.Write(Hex(kToolContainer));
    ConfigTextFile file;
    ASSERT_TRUE(file.Load(tmp.path()));
    EXPECT_EQ(Lines(file), kToolLines);
    EXPECT_TRUE(host.boxes.empty());
}

TEST(ConfigTextFile, SmallestContainerAndVersions) {
    HostCapture host;
    TempFile tmp;
    for (uint8_t version : {0, 1}) {
        auto bytes = BuildContainer("A,15 bytes\nxyz", version);
        ASSERT_EQ(bytes.size(), kContainerMinimumSize);
        tmp.Write(bytes);
        ConfigTextFile file;
        ASSERT_TRUE(file.Load(tmp.path()));
        EXPECT_EQ(Lines(file), (std::vector<std::u16string>{u"A,15 bytes", u"xyz"}));
    }
    EXPECT_TRUE(host.boxes.empty());
}

TEST(ConfigTextFile, RefusesContainerWhenAnyCheckedByteChanges) {
    HostCapture host;
    TempFile tmp;
    const auto good = BuildContainer("CryptoCommunication,BEGIN\nOption,TRUE\nCryptoCommunication,END\n");
    const size_t size = good.size();
    // The version and everything after it, the check value included. (The magic's last letters
    // are covered too, but a change there makes the file plain text.)
    for (size_t offset : {size_t(13), size_t(14), size_t(16), size_t(47), size_t(48),
                          size - 33, size - 32, size - 1}) {
        SCOPED_TRACE(offset);
        auto bad = good;
        bad[offset] ^= 0x01;
        tmp.Write(bad);
        host.boxes.clear();
        ConfigTextFile file;
        EXPECT_FALSE(file.Load(tmp.path()));
        std::u16string line;
        EXPECT_FALSE(file.ReadLine(line));
        ASSERT_EQ(host.boxes.size(), 1u);
        EXPECT_EQ(host.boxes[0].first, "File CRC mismatched. ");
        EXPECT_EQ(host.boxes[0].second, tmp.path());
    }
}

TEST(ConfigTextFile, RefusesContainersItCannotVerifyOrDecrypt) {
    HostCapture host;
    TempFile tmp;
    // A later format version has no check we know.
    tmp.Write(BuildContainer("abc", 2));
    ConfigTextFile file;
    EXPECT_FALSE(file.Load(tmp.path()));
    // A body that is not whole blocks, even with a matching check.
    auto odd = BuildContainer("abc");
    odd.insert(odd.begin() + 60, 0x55);
    uint8_t check[32];
    ComputeContainerCheck(odd.data(), odd.size(), check);
    std::memcpy(odd.data() + odd.size() - 32, check, 32);
    tmp.Write(odd);
    EXPECT_FALSE(file.Load(tmp.path()));
    EXPECT_EQ(host.boxes.size(), 2u);
}

TEST(ConfigTextFile, WrappingKeyAndIvComeFromSettings) {
    HostCapture host;
    TempFile tmp;
    host.SetSetting("ContainerKey", "00112233445566778899aabbccddeeff");
    host.SetSetting("ContainerIV", "FFEEDDCCBBAA99887766554433221100");
    tmp.Write(BuildContainer("other key\n", 1, "00112233445566778899AABBCCDDEEFF", "FFEEDDCCBBAA99887766554433221100"));
    ConfigTextFile file;
    ASSERT_TRUE(file.Load(tmp.path()));
    EXPECT_EQ(Lines(file), std::vector<std::u16string>{u"other key"});

    // A setting that is not 32 hex digits is refused, not used.
    host.SetSetting("ContainerKey", "0011");
    EXPECT_FALSE(file.Load(tmp.path()));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].first.find("0011"), std::string::npos);  // no key material in messages
}

TEST(ConfigTextFile, PlainFilesAndMissingFiles) {
    HostCapture host;
    TempFile tmp;
    ConfigTextFile file;
    EXPECT_FALSE(file.Load(tmp.path() + ".missing"));
    EXPECT_EQ(GetFileSizeByName(tmp.path() + ".missing"), 0u);

    tmp.Write(std::string(""));
    EXPECT_FALSE(file.Load(tmp.path()));

    // Shorter than a container: plain text even though it starts with the magic.
    std::string shortText = "EncryptedFile\x01\nline 2\r\n";
    tmp.Write(shortText);
    EXPECT_EQ(GetFileSizeByName(tmp.path()), shortText.size());
    ASSERT_TRUE(file.Load(tmp.path()));
    EXPECT_EQ(Lines(file), (std::vector<std::u16string>{u"EncryptedFile\x01", u"line 2"}));

    // Wide path, and the reader can be released before the text.
    ASSERT_TRUE(file.Load(u"" + std::u16string(tmp.path().begin(), tmp.path().end())));
    std::u16string line;
    EXPECT_TRUE(file.ReadLine(line));
    file.FreeReader();
    EXPECT_FALSE(file.ReadLine(line));
    file.FreeText();
    EXPECT_TRUE(host.boxes.empty());
}

}  // namespace
