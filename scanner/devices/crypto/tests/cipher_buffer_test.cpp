// The five modes and five paddings over both ciphers: fixed vectors computed independently with
// the openssl command line (CTS is CTR with a zero IV there), round trips over awkward lengths,
// the lenient unpadding, and the refusals that keep bad arguments from reaching the ciphers.
#include <gtest/gtest.h>

#include "scanner/devices/crypto/cipher_buffer.h"
#include "test_support.h"

namespace {

using crypto_test::Hex;
using crypto_test::ToHex;

const char* kKey = "2b7e151628aed2a6abf7158809cf4f3c";
const char* kIv = "000102030405060708090a0b0c0d0e0f";

using BufferOp = CipherStatus (*)(const uint8_t*, int, const uint8_t*, int, const uint8_t*, int, CipherMode,
                                  PaddingMode, std::vector<uint8_t>&);

CipherStatus RunOp(BufferOp op, const std::vector<uint8_t>& in, CipherMode mode, PaddingMode pad,
                 std::vector<uint8_t>& out, const std::vector<uint8_t>& key = Hex(kKey)) {
    auto iv = Hex(kIv);
    return op(in.data(), static_cast<int>(in.size()), key.data(), static_cast<int>(key.size()), iv.data(), 16, mode,
              pad, out);
}

struct FixedVector {
    bool aria;
    CipherMode mode;
    PaddingMode padding;
    const char* plain;
    const char* cipher;
};

const char* kTwoBlocks = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51";

const FixedVector kVectors[] = {
    {false, CipherModeCBC, PaddingNone, kTwoBlocks, "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"},
    {false, CipherModeECB, PaddingNone, kTwoBlocks, "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"},
    {false, CipherModeOFB, PaddingNone, kTwoBlocks, "3b3fd92eb72dad20333449f8e83cfb4a7789508d16918f03f53c52dac54ed825"},
    {false, CipherModeCFB, PaddingNone, kTwoBlocks, "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"},
    {false, CipherModeCounter, PaddingNone, kTwoBlocks, "1636d5ee34f80625d77f8e56ca884345f93ff7172ab212233043091582dde197"},
    {true, CipherModeCBC, PaddingNone, kTwoBlocks, "a9f7b5dccaddf6b43a508169291dd5fb103934265c51b36f2701313975bc27d4"},
    {true, CipherModeECB, PaddingNone, kTwoBlocks, "baf07d1f1c72b4926a29a5e2f536e47a73b69c748818e36b6781104c93a7b10a"},
    {true, CipherModeOFB, PaddingNone, kTwoBlocks, "d08bd3daffa97c68512319d4e88b419bb4127e2f96246b1842ec8b19faa37ff9"},
    {true, CipherModeCFB, PaddingNone, kTwoBlocks, "d08bd3daffa97c68512319d4e88b419bd02142314f4fba15f580c37cf9435e10"},
    {true, CipherModeCounter, PaddingNone, kTwoBlocks, "06fb4f365c6fc6a5b64d4e5fe77cd5971fa188144a34b19be3fb0b487d41761f"},
    // Paddings of a 5-byte message (k = 11); ISO10126 fills with offsets 5..14, then 0Bh.
    {false, CipherModeCBC, PaddingPKCS7, "0102030405", "0f6eaae282c54400a1926cb38a68da5f"},
    {false, CipherModeCBC, PaddingZeros, "0102030405", "2d971c5ddabf641d9a013db4f06d296f"},
    {false, CipherModeCBC, PaddingANSIX923, "0102030405", "d2ee19fe921645e2822ffdc55fd1216e"},
    {false, CipherModeCBC, PaddingISO10126, "0102030405", "e50e705125c3a37d3d99707e5e03d739"},
    {true, CipherModeCBC, PaddingPKCS7, "0102030405", "f172d9eea9cf55e988e6271dd7d29ed0"},
    // A whole-block message gets a whole block of 10h.
    {false, CipherModeCBC, PaddingPKCS7, "000102030405060708090a0b0c0d0e0f",
     "7df76b0c1ab899b33e42f047b91b546fd41865c709967b7be12a33cc2251d389"},
    // Stream modes with padding None take a partial last block.
    {false, CipherModeOFB, PaddingNone, "6bc1bee22e409f96e93d7e117393172aae2d8a57", "3b3fd92eb72dad20333449f8e83cfb4a7789508d"},
    {false, CipherModeCFB, PaddingNone, "6bc1bee22e409f96e93d7e117393172aae2d8a57", "3b3fd92eb72dad20333449f8e83cfb4ac8a64537"},
    {false, CipherModeCounter, PaddingNone, "6bc1bee22e409f96e93d7e117393172aae2d8a57", "1636d5ee34f80625d77f8e56ca884345f93ff717"},
};

TEST(CipherBuffer, FixedVectorsBothWays) {
    for (const auto& v : kVectors) {
        SCOPED_TRACE(std::string(v.aria ? "ARIA" : "AES") + " mode " + std::to_string(v.mode) + " padding " +
                     std::to_string(v.padding) + " " + v.plain);
        std::vector<uint8_t> out;
        ASSERT_EQ(RunOp(v.aria ? AriaEncryptBuffer : AesEncryptBuffer, Hex(v.plain), v.mode, v.padding, out),
                  CipherStatus::Ok);
        EXPECT_EQ(ToHex(out), v.cipher);
        ASSERT_EQ(RunOp(v.aria ? AriaDecryptBuffer : AesDecryptBuffer, Hex(v.cipher), v.mode, v.padding, out),
                  CipherStatus::Ok);
        EXPECT_EQ(ToHex(out), v.plain);
    }
}

TEST(CipherBuffer, RoundTripsEveryCombinationAndLength) {
    const std::vector<std::vector<uint8_t>> keys = {Hex(kKey), Hex("000102030405060708090a0b0c0d0e0f1011121314151617"),
                                                    Hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f")};
    for (bool aria : {false, true}) {
        for (int mode = 0; mode <= 4; ++mode) {
            for (int pad = 0; pad <= 4; ++pad) {
                for (const auto& key : keys) {
                    for (int len : {0, 1, 15, 16, 17, 33, 64, 1000}) {
                        SCOPED_TRACE(testing::Message() << aria << " mode " << mode << " pad " << pad << " key "
                                                        << key.size() << " len " << len);
                        std::vector<uint8_t> plain(static_cast<size_t>(len));
                        for (int i = 0; i < len; ++i) plain[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + 1) | 1;
                        std::vector<uint8_t> enc, dec;
                        CipherStatus st = RunOp(aria ? AriaEncryptBuffer : AesEncryptBuffer, plain, CipherMode(mode),
                                              PaddingMode(pad), enc, key);
                        const bool partial = pad == PaddingNone && len % 16 != 0 &&
                                             (mode == CipherModeCBC || mode == CipherModeECB);
                        if (partial) {
                            EXPECT_EQ(st, CipherStatus::PartialBlock);
                            EXPECT_TRUE(enc.empty());
                            continue;
                        }
                        ASSERT_EQ(st, CipherStatus::Ok);
                        EXPECT_EQ(static_cast<int>(enc.size()), PaddedLength(len, PaddingMode(pad)));
                        ASSERT_EQ(RunOp(aria ? AriaDecryptBuffer : AesDecryptBuffer, enc, CipherMode(mode),
                                      PaddingMode(pad), dec, key),
                                  CipherStatus::Ok);
                        // Zeros never strips the first byte: an empty message comes back as one 00h.
                        if (pad == PaddingZeros && len == 0) plain.push_back(0);
                        EXPECT_EQ(dec, plain);
                    }
                }
            }
        }
    }
}

TEST(CipherBuffer, UnknownModeCodeIsEcb) {
    std::vector<uint8_t> ecb, odd;
    RunOp(AesEncryptBuffer, Hex(kTwoBlocks), CipherModeECB, PaddingNone, ecb);
    RunOp(AesEncryptBuffer, Hex(kTwoBlocks), CipherMode(7), PaddingNone, odd);
    EXPECT_EQ(odd, ecb);
}

// Padded plaintext blocks encrypted with padding None, then decrypted with a padding: shows
// exactly what the lenient unpadding removes.
TEST(CipherBuffer, LenientUnpadding) {
    struct Case {
        const char* paddedPlain;
        PaddingMode padding;
        size_t expectLength;
    } cases[] = {
        {"0102030405060708090a0b0c0d0e0f05", PaddingPKCS7, 11},     // only the last byte is read
        {"0102030405060708090a0b0c0d0e0f20", PaddingPKCS7, 16},     // above 16: nothing removed
        {"0102030405060708090a0b0c0d0e0f10", PaddingANSIX923, 0},   // exactly 16: the whole block
        {"0102030405060708090a0b0c0d0e0f11", PaddingISO10126, 16},
        {"01020304050000000000000000000000", PaddingZeros, 5},
        {"01020304050000000000000000000000", PaddingNone, 16},
        // More than 16 trailing zeros: none removed.
        {"0100000000000000000000000000000000000000000000000000000000000000", PaddingZeros, 32},
        // Zeros never count the first byte.
        {"00000000000000000000000000000000", PaddingZeros, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.paddedPlain);
        std::vector<uint8_t> enc, dec;
        ASSERT_EQ(RunOp(AesEncryptBuffer, Hex(c.paddedPlain), CipherModeCBC, PaddingNone, enc), CipherStatus::Ok);
        ASSERT_EQ(RunOp(AesDecryptBuffer, enc, CipherModeCBC, c.padding, dec), CipherStatus::Ok);
        EXPECT_EQ(dec.size(), c.expectLength);
        EXPECT_TRUE(std::equal(dec.begin(), dec.end(), Hex(c.paddedPlain).begin()));
    }
}

TEST(CipherBuffer, ZerosPaddingEatsTrailingZerosOfTheMessage) {
    std::vector<uint8_t> enc, dec;
    ASSERT_EQ(RunOp(AesEncryptBuffer, Hex("41424300"), CipherModeCBC, PaddingZeros, enc), CipherStatus::Ok);
    ASSERT_EQ(RunOp(AesDecryptBuffer, enc, CipherModeCBC, PaddingZeros, dec), CipherStatus::Ok);
    EXPECT_EQ(ToHex(dec), "414243");
}

TEST(CipherBuffer, CounterModeIgnoresIvAndRepeatsKeystream) {
    auto key = Hex(kKey);
    std::vector<uint8_t> zeros(32, 0), a, b, c;
    uint8_t iv1[16] = {1}, iv2[16] = {2};
    AesEncryptBuffer(zeros.data(), 32, key.data(), 16, iv1, 16, CipherModeCounter, PaddingNone, a);
    AesEncryptBuffer(zeros.data(), 32, key.data(), 16, iv2, 16, CipherModeCounter, PaddingNone, b);
    AesEncryptBuffer(zeros.data(), 32, key.data(), 16, nullptr, 0, CipherModeCounter, PaddingNone, c);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    // Encryption and decryption are one operation.
    std::vector<uint8_t> d;
    AesDecryptBuffer(zeros.data(), 32, key.data(), 16, nullptr, 0, CipherModeCounter, PaddingNone, d);
    EXPECT_EQ(d, a);
}

TEST(CipherBuffer, RefusesArgumentsItCannotUse) {
    auto key = Hex(kKey);
    auto iv = Hex(kIv);
    uint8_t data[40] = {};
    std::vector<uint8_t> out{1, 2, 3};
    struct Case {
        BufferOp op;
        const uint8_t* data;
        int length;
        int keyLength;
        const uint8_t* iv;
        int ivLength;
        CipherMode mode;
        PaddingMode padding;
        CipherStatus expect;
    } cases[] = {
        {AesEncryptBuffer, data, 16, 15, iv.data(), 16, CipherModeCBC, PaddingPKCS7, CipherStatus::BadKeyLength},
        {AriaDecryptBuffer, data, 16, 0, iv.data(), 16, CipherModeECB, PaddingNone, CipherStatus::BadKeyLength},
        {AesEncryptBuffer, data, 16, 16, iv.data(), 8, CipherModeCBC, PaddingPKCS7, CipherStatus::BadIv},
        {AriaEncryptBuffer, data, 16, 16, nullptr, 16, CipherModeOFB, PaddingNone, CipherStatus::BadIv},
        {AesDecryptBuffer, data, 16, 16, nullptr, 0, CipherModeCFB, PaddingNone, CipherStatus::BadIv},
        {AesEncryptBuffer, data, 16, 16, nullptr, 0, CipherModeECB, PaddingNone, CipherStatus::Ok},
        {AesEncryptBuffer, data, 5, 16, iv.data(), 16, CipherModeCBC, PaddingNone, CipherStatus::PartialBlock},
        {AriaEncryptBuffer, data, 33, 16, nullptr, 0, CipherModeECB, PaddingNone, CipherStatus::PartialBlock},
        {AesDecryptBuffer, data, 20, 16, iv.data(), 16, CipherModeCBC, PaddingPKCS7, CipherStatus::PartialBlock},
        {AesEncryptBuffer, data, -1, 16, iv.data(), 16, CipherModeCBC, PaddingPKCS7, CipherStatus::BadLength},
        {AesEncryptBuffer, nullptr, 4, 16, iv.data(), 16, CipherModeCBC, PaddingPKCS7, CipherStatus::BadLength},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.op(c.data, c.length, key.data(), c.keyLength, c.iv, c.ivLength, c.mode, c.padding, out), c.expect)
            << "length " << c.length << " mode " << c.mode;
        if (c.expect != CipherStatus::Ok) {
            EXPECT_TRUE(out.empty());
        }
    }
}

TEST(CipherBuffer, InputIsLeftUnchanged) {
    auto key = Hex(kKey);
    auto iv = Hex(kIv);
    const auto plain = Hex(kTwoBlocks);
    auto copy = plain;
    std::vector<uint8_t> out;
    AriaDecryptBuffer(copy.data(), 32, key.data(), 16, iv.data(), 16, CipherModeCBC, PaddingNone, out);
    EXPECT_EQ(copy, plain);
}

}  // namespace
