#include "scanner/devices/crypto/sha1.h"

#include <cstring>

#include <openssl/evp.h>

Sha1::Sha1() : ctx_(EVP_MD_CTX_new()) { Reset(); }

Sha1::~Sha1() {
    if (ctx_) EVP_MD_CTX_free(ctx_);
}

void Sha1::Reset() {
    lengthLow_ = lengthHigh_ = 0;
    std::memset(digest_, 0, sizeof digest_);
    computed_ = false;
    corrupted_ = !ctx_ || EVP_DigestInit_ex(ctx_, EVP_sha1(), nullptr) != 1;
}

void Sha1::Input(const uint8_t* bytes, size_t length) {
    if (length == 0) return;
    if (computed_ || corrupted_ || !bytes) {
        corrupted_ = true;
        return;
    }
    // The bit count is 64 bits wide; the byte that wraps it is the last one taken.
    uint64_t bits = (static_cast<uint64_t>(lengthHigh_) << 32) | lengthLow_;
    uint64_t room = (UINT64_MAX - bits) / 8 + 1;  // bytes until the count wraps to 0
    size_t take = length;
    if (static_cast<uint64_t>(take) >= room) {
        take = static_cast<size_t>(room);
        corrupted_ = true;
    }
    bits += static_cast<uint64_t>(take) * 8;
    lengthLow_ = static_cast<uint32_t>(bits);
    lengthHigh_ = static_cast<uint32_t>(bits >> 32);
    if (EVP_DigestUpdate(ctx_, bytes, take) != 1) corrupted_ = true;
}

void Sha1::Input(const char* text) {
    if (text) Input(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

bool Sha1::Finish() {
    if (corrupted_) return false;
    if (!computed_) {
        unsigned int len = 0;
        if (EVP_DigestFinal_ex(ctx_, digest_, &len) != 1 || len != sizeof digest_) {
            corrupted_ = true;
            return false;
        }
        computed_ = true;
    }
    return true;
}

bool Sha1::Result(uint8_t digest[20]) {
    if (!Finish()) return false;
    std::memcpy(digest, digest_, sizeof digest_);
    return true;
}

bool Sha1::Result(uint32_t words[5]) {
    if (!Finish()) return false;
    for (int i = 0; i < 5; ++i) {
        words[i] = (static_cast<uint32_t>(digest_[4 * i]) << 24) | (static_cast<uint32_t>(digest_[4 * i + 1]) << 16) |
                   (static_cast<uint32_t>(digest_[4 * i + 2]) << 8) | digest_[4 * i + 3];
    }
    return true;
}
