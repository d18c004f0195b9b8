#pragma once
// The two 128-bit block ciphers of the cipher layer. The primitives come from OpenSSL's
// libcrypto (single-block ECB through EVP): constant time and checked against FIPS-197 and
// RFC 5794. The modes built on them are ours (cipher_buffer.h).
#include <cstddef>
#include <cstdint>

struct evp_cipher_ctx_st;  // OpenSSL's EVP_CIPHER_CTX

inline constexpr int kCipherBlockSize = 16;

namespace crypto_detail {

// One OpenSSL ECB context without padding; n blocks in, n blocks out.
class EvpBlockContext {
public:
    EvpBlockContext();
    ~EvpBlockContext();
    EvpBlockContext(const EvpBlockContext&) = delete;
    EvpBlockContext& operator=(const EvpBlockContext&) = delete;

    // keyBits 128, 192 or 256; false for any other length or when OpenSSL refuses.
    bool Init(bool aria, const uint8_t* key, int keyBits, bool encrypt);
    bool Ready() const { return ready_; }
    // in and out may be the same buffer.
    void Blocks(const uint8_t* in, uint8_t* out, size_t blocks);

private:
    evp_cipher_ctx_st* ctx_ = nullptr;
    bool ready_ = false;
};

}  // namespace crypto_detail

// AES (FIPS-197) with 128-, 192- or 256-bit keys. One expanded key serves both directions.
class AesCipher {
public:
    // keyBits 128, 192 or 256; false (and no usable key) otherwise.
    bool SetKey(const uint8_t* key, int keyBits);
    void EncryptBlock(const uint8_t* in, uint8_t* out) { EncryptBlocks(in, out, 1); }
    void DecryptBlock(const uint8_t* in, uint8_t* out) { DecryptBlocks(in, out, 1); }
    void EncryptBlocks(const uint8_t* in, uint8_t* out, size_t blocks);
    void DecryptBlocks(const uint8_t* in, uint8_t* out, size_t blocks);
    bool Ready() const { return keyLength_ != 0; }

private:
    crypto_detail::EvpBlockContext encrypt_;
    crypto_detail::EvpBlockContext decrypt_;
    uint8_t key_[32] = {};
    int keyLength_ = 0;
    bool decryptReady_ = false;
public:
    AesCipher() = default;
    ~AesCipher();
    AesCipher(const AesCipher&) = delete;
    AesCipher& operator=(const AesCipher&) = delete;
};

// ARIA (RFC 5794) with 128-, 192- or 256-bit keys. Like the reference interface, a key is set up
// either for encryption or for decryption, and the block operation runs the direction set up.
class AriaCipher {
public:
    // Answer the number of rounds R (12, 14 or 16), 0 for a key length the cipher has not.
    int SetEncryptKey(const uint8_t* key, int keyBits) { return Setup(key, keyBits, true); }
    int SetDecryptKey(const uint8_t* key, int keyBits) { return Setup(key, keyBits, false); }
    void Crypt(const uint8_t* in, uint8_t* out) { CryptBlocks(in, out, 1); }
    void CryptBlocks(const uint8_t* in, uint8_t* out, size_t blocks) { ctx_.Blocks(in, out, blocks); }
    bool Ready() const { return ctx_.Ready(); }

private:
    int Setup(const uint8_t* key, int keyBits, bool encrypt);
    crypto_detail::EvpBlockContext ctx_;
};
