#pragma once
// SHA-1 (FIPS 180-1) with the calling pattern of the container check: reset, feed bytes,
// take the result. The compression comes from OpenSSL; the object keeps the semantics its
// callers rely on: feeding after the result, or past 2^64 bits, marks it corrupted, and a
// corrupted object gives no result.
#include <cstddef>
#include <cstdint>

struct evp_md_ctx_st;  // OpenSSL's EVP_MD_CTX

class Sha1 {
public:
    Sha1();
    virtual ~Sha1();
    Sha1(const Sha1&) = delete;
    Sha1& operator=(const Sha1&) = delete;

    void Reset();
    void Input(const uint8_t* bytes, size_t length);
    void Input(uint8_t byte) { Input(&byte, 1); }
    void Input(const char* text);  // up to its terminator
    // The digest as five words H0..H4, or as 20 bytes (each word most significant byte first).
    bool Result(uint32_t words[5]);
    bool Result(uint8_t digest[20]);

private:
    bool Finish();

    evp_md_ctx_st* ctx_ = nullptr;
    uint32_t lengthLow_ = 0;   // message length in bits
    uint32_t lengthHigh_ = 0;
    uint8_t digest_[20] = {};
    bool computed_ = false;
    bool corrupted_ = false;
};
