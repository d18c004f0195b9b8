/*
 * Runs AES and ARIA over whole 16-byte blocks through OpenSSL EVP contexts in ECB mode, without
 * chaining or padding. AesCipher keeps a copy of the key beside its encrypting context, so that
 * the decrypting context can wait for the first decryption; AriaCipher has one context, fixed to
 * the direction it was set up for. A key must be set first: until then the block calls return
 * without touching the output.
 */
#include "scanner/devices/crypto/block_cipher.h"

#include <cstring>

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace crypto_detail {

EvpBlockContext::EvpBlockContext() : ctx_(EVP_CIPHER_CTX_new()) {}

EvpBlockContext::~EvpBlockContext() {
    if (ctx_) EVP_CIPHER_CTX_free(ctx_);  // also wipes the key schedule
}

bool EvpBlockContext::Init(bool aria, const uint8_t* key, int keyBits, bool encrypt) {
    ready_ = false;
    if (!ctx_ || !key) return false;
    const EVP_CIPHER* cipher = nullptr;
    switch (keyBits) {
        case 128: cipher = aria ? EVP_aria_128_ecb() : EVP_aes_128_ecb(); break;
        case 192: cipher = aria ? EVP_aria_192_ecb() : EVP_aes_192_ecb(); break;
        case 256: cipher = aria ? EVP_aria_256_ecb() : EVP_aes_256_ecb(); break;
        default: return false;
    }
    if (!cipher) return false;
    EVP_CIPHER_CTX_reset(ctx_);
    if (EVP_CipherInit_ex(ctx_, cipher, nullptr, key, nullptr, encrypt ? 1 : 0) != 1) return false;
    EVP_CIPHER_CTX_set_padding(ctx_, 0);
    ready_ = true;
    return true;
}

void EvpBlockContext::Blocks(const uint8_t* in, uint8_t* out, size_t blocks) {
    if (!ready_ || blocks == 0) return;
    // EVP takes an int length; feed in slices that fit one comfortably.
    constexpr size_t kSliceBlocks = 1u << 20;
    while (blocks > 0) {
        size_t n = blocks < kSliceBlocks ? blocks : kSliceBlocks;
        int outLen = 0;
        // With padding off and whole blocks fed, EVP writes as many bytes as it reads, so both
        // pointers advance alike. A full slice is 2^20 * 16 = 16,777,216 bytes.
        EVP_CipherUpdate(ctx_, out, &outLen, in, static_cast<int>(n * kCipherBlockSize));
        in += n * kCipherBlockSize;
        out += n * kCipherBlockSize;
        blocks -= n;
    }
}

}  // namespace crypto_detail

AesCipher::~AesCipher() { OPENSSL_cleanse(key_, sizeof key_); }

bool AesCipher::SetKey(const uint8_t* key, int keyBits) {
    OPENSSL_cleanse(key_, sizeof key_);
    keyLength_ = 0;
    // Makes the next decryption rebuild its schedule from the new key.
    decryptReady_ = false;
    if (!encrypt_.Init(false, key, keyBits, true)) return false;
    keyLength_ = keyBits / 8;
    // Init has refused null keys and lengths other than 128, 192 and 256 bits, so at most 32 bytes
    // are copied and key_ cannot overflow.
    std::memcpy(key_, key, static_cast<size_t>(keyLength_));
    return true;
}

void AesCipher::EncryptBlocks(const uint8_t* in, uint8_t* out, size_t blocks) {
    if (keyLength_ == 0) return;
    encrypt_.Blocks(in, out, blocks);
}

void AesCipher::DecryptBlocks(const uint8_t* in, uint8_t* out, size_t blocks) {
    if (keyLength_ == 0) return;
    // The inverse schedule is built only when a mode decrypts blocks (CBC, ECB).
    if (!decryptReady_) {
        if (!decrypt_.Init(false, key_, keyLength_ * 8, false)) return;
        decryptReady_ = true;
    }
    decrypt_.Blocks(in, out, blocks);
}

int AriaCipher::Setup(const uint8_t* key, int keyBits, bool encrypt) {
    if (!ctx_.Init(true, key, keyBits, encrypt)) return 0;
    return keyBits == 128 ? 12 : keyBits == 192 ? 14 : 16;
}
