// Known answers of the block ciphers through our wrappers: FIPS-197 appendix C and RFC 5794
// appendix A, both directions and all three key lengths.
#include <gtest/gtest.h>

#include "scanner/devices/crypto/block_cipher.h"
#include "test_support.h"

namespace {

using crypto_test::Hex;
using crypto_test::ToHex;

struct BlockVector {
    const char* key;
    const char* cipher;
};

const char* kPlain = "00112233445566778899aabbccddeeff";

const BlockVector kAes[] = {
    {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
};

const BlockVector kAria[] = {
    {"000102030405060708090a0b0c0d0e0f", "d718fbd6ab644c739da95f3be6451778"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "26449c1805dbe7aa25a468ce263a9e79"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "f92bd7c79fb72e2f2b8f80c1972d24fc"},
};

TEST(BlockCipher, AesMatchesFips197BothWays) {
    for (const auto& v : kAes) {
        auto key = Hex(v.key);
        AesCipher aes;
        ASSERT_TRUE(aes.SetKey(key.data(), static_cast<int>(key.size() * 8)));
        std::vector<uint8_t> out(16), back(16);
        aes.EncryptBlock(Hex(kPlain).data(), out.data());
        EXPECT_EQ(ToHex(out), v.cipher) << v.key;
        aes.DecryptBlock(out.data(), back.data());
        EXPECT_EQ(ToHex(back), kPlain) << v.key;
    }
}

TEST(BlockCipher, AriaMatchesRfc5794BothWays) {
    const int rounds[] = {12, 14, 16};
    int i = 0;
    for (const auto& v : kAria) {
        auto key = Hex(v.key);
        const int bits = static_cast<int>(key.size() * 8);
        AriaCipher enc, dec;
        EXPECT_EQ(enc.SetEncryptKey(key.data(), bits), rounds[i]);
        EXPECT_EQ(dec.SetDecryptKey(key.data(), bits), rounds[i]);
        std::vector<uint8_t> out(16), back(16);
        enc.Crypt(Hex(kPlain).data(), out.data());
        EXPECT_EQ(ToHex(out), v.cipher) << v.key;
        dec.Crypt(out.data(), back.data());
        EXPECT_EQ(ToHex(back), kPlain) << v.key;
        ++i;
    }
}

TEST(BlockCipher, RefusesKeyLengthsTheCiphersDoNotHave) {
    uint8_t key[40] = {};
    AesCipher aes;
    AriaCipher aria;
    for (int bits : {0, 64, 120, 136, 320}) {
        EXPECT_FALSE(aes.SetKey(key, bits)) << bits;
        EXPECT_FALSE(aes.Ready());
        EXPECT_EQ(aria.SetEncryptKey(key, bits), 0) << bits;
    }
    EXPECT_FALSE(aes.SetKey(nullptr, 128));
}

}  // namespace
