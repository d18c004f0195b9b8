#pragma once
// Whole-buffer encryption and decryption with AES or ARIA in one of five block modes and five
// paddings, as the secure channel and the configuration container use them.
//
// Each operation leaves its input alone and fills `out` with the result: the padded ciphertext,
// or the plaintext without the padding the last byte announces. Unpadding is lenient on purpose
// (a wrong key yields garbage, not an error): only the last byte is read, and a value above 16
// removes nothing.
#include <cstdint>
#include <vector>

// The configuration word for the counter mode is "CTS".
enum CipherMode : int32_t {
    CipherModeCBC = 0,
    CipherModeECB = 1,  // also every code other than 0, 2, 3 and 4
    CipherModeOFB = 2,
    CipherModeCFB = 3,  // full 16-byte feedback
    CipherModeCounter = 4,  // 12 zero bytes and a 32-bit big-endian block number from 0; no IV
};

enum PaddingMode : int32_t {
    PaddingNone = 0,  // also every unknown code
    PaddingPKCS7 = 1,
    PaddingZeros = 2,
    PaddingANSIX923 = 3,
    PaddingISO10126 = 4,  // filler bytes hold their own offset, not random bytes
};

enum class CipherStatus {
    Ok,
    BadKeyLength,   // key missing or not 16, 24 or 32 bytes
    BadIv,          // CBC, OFB or CFB without 16 IV bytes
    BadLength,      // negative length, missing data, or too long to pad
    PartialBlock,   // CBC or ECB over a length that is not a whole number of blocks
};

const char* CipherStatusText(CipherStatus status);

// With padding None the stream-like modes (OFB, CFB, counter) also take a partial last block:
// it is XORed with the start of its keystream block, so whole blocks come out exactly as the
// block-wise definition says. CBC and ECB refuse such lengths rather than touch bytes past the
// end of the message.
CipherStatus AesEncryptBuffer(const uint8_t* data, int length, const uint8_t* key, int keyLength,
                              const uint8_t* iv, int ivLength, CipherMode mode, PaddingMode padding,
                              std::vector<uint8_t>& out);
CipherStatus AesDecryptBuffer(const uint8_t* data, int length, const uint8_t* key, int keyLength,
                              const uint8_t* iv, int ivLength, CipherMode mode, PaddingMode padding,
                              std::vector<uint8_t>& out);
CipherStatus AriaEncryptBuffer(const uint8_t* data, int length, const uint8_t* key, int keyLength,
                               const uint8_t* iv, int ivLength, CipherMode mode, PaddingMode padding,
                               std::vector<uint8_t>& out);
CipherStatus AriaDecryptBuffer(const uint8_t* data, int length, const uint8_t* key, int keyLength,
                               const uint8_t* iv, int ivLength, CipherMode mode, PaddingMode padding,
                               std::vector<uint8_t>& out);

// The padded size for an input of `length` bytes (length itself with padding None).
int PaddedLength(int length, PaddingMode padding);
