/*
 * Encrypts and decrypts whole byte buffers by building the block modes and paddings on top of a
 * plain block cipher. The public functions pick an engine, AES or ARIA, and hand over to one
 * shared template per direction. That template normalises the codes, checks the arguments, copies
 * the input into the output vector and works there in place. Encryption pads before the mode runs,
 * and decryption strips the padding afterwards. No state outlives a call, so each buffer starts
 * again from the IV or from counter 0.
 */
#include "scanner/devices/crypto/cipher_buffer.h"

#include <climits>
#include <cstring>

#include "scanner/devices/crypto/block_cipher.h"

namespace {

constexpr int kBlock = kCipherBlockSize;
// Counter and keystream blocks are produced this many at a time to keep OpenSSL calls few.
constexpr size_t kBatchBlocks = 64;

// The enum has a fixed 32-bit type, so a configured code can be any integer. Folding the unknown
// ones into ECB here means that the later checks and switches see just five modes; code 7, for
// example, is then held to whole blocks like ECB.
CipherMode NormalMode(CipherMode mode) {
    switch (mode) {
        case CipherModeCBC:
        case CipherModeOFB:
        case CipherModeCFB:
        case CipherModeCounter:
            return mode;
        default:
            return CipherModeECB;
    }
}

PaddingMode NormalPadding(PaddingMode padding) {
    switch (padding) {
        case PaddingPKCS7:
        case PaddingZeros:
        case PaddingANSIX923:
        case PaddingISO10126:
            return padding;
        default:
            return PaddingNone;
    }
}

bool UsesIv(CipherMode mode) {
    return mode == CipherModeCBC || mode == CipherModeOFB || mode == CipherModeCFB;
}

// These modes XOR the data with a keystream, so a last block of fewer than 16 bytes can be
// processed without padding.
bool IsStreamMode(CipherMode mode) {
    return mode == CipherModeOFB || mode == CipherModeCFB || mode == CipherModeCounter;
}

void XorInto(uint8_t* dst, const uint8_t* src, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] ^= src[i];
}

// The block cipher seen by the modes: a forward (encrypting) and an inverse (decrypting)
// direction over whole blocks.
class BlockEngine {
public:
    virtual ~BlockEngine() = default;
    virtual void Forward(const uint8_t* in, uint8_t* out, size_t blocks) = 0;
    virtual void Inverse(const uint8_t* in, uint8_t* out, size_t blocks) = 0;
};

class AesEngine final : public BlockEngine {
public:
    // Lengths are in bytes in this file and in bits in the cipher classes: 32 bytes become 256
    // bits.
    bool Init(const uint8_t* key, int keyLength) { return aes_.SetKey(key, keyLength * 8); }
    void Forward(const uint8_t* in, uint8_t* out, size_t blocks) override { aes_.EncryptBlocks(in, out, blocks); }
    void Inverse(const uint8_t* in, uint8_t* out, size_t blocks) override { aes_.DecryptBlocks(in, out, blocks); }

private:
    AesCipher aes_;
};

// ARIA decrypts with its own round keys; they are only set up when CBC or ECB needs them.
class AriaEngine final : public BlockEngine {
public:
    bool Init(const uint8_t* key, int keyLength) {
        // Only the pointer is kept, because the decrypting key is set up later, in Inverse. The
        // caller's key must therefore stay valid and unchanged for the life of the engine; the
        // buffer templates ensure this by using a local engine within one call.
        key_ = key;
        keyBits_ = keyLength * 8;
        return enc_.SetEncryptKey(key, keyBits_) != 0;
    }
    void Forward(const uint8_t* in, uint8_t* out, size_t blocks) override { enc_.CryptBlocks(in, out, blocks); }
    void Inverse(const uint8_t* in, uint8_t* out, size_t blocks) override {
        if (!dec_.Ready() && dec_.SetDecryptKey(key_, keyBits_) == 0) return;
        dec_.CryptBlocks(in, out, blocks);
    }

private:
    const uint8_t* key_ = nullptr;
    int keyBits_ = 0;
    AriaCipher enc_;
    AriaCipher dec_;
};

// OFB keystream; the same operation both ways.
void RunOfb(BlockEngine& e, uint8_t* buf, size_t n, const uint8_t* iv) {
    uint8_t o[kBlock];
    std::memcpy(o, iv, kBlock);
    for (size_t off = 0; off < n; off += kBlock) {
        e.Forward(o, o, 1);
        // The last block may be short: with 20 bytes the second round starts at offset 16 and XORs
        // only 4.
        XorInto(buf + off, o, n - off < kBlock ? n - off : kBlock);
    }
}

// Counter keystream; the same operation both ways.
void RunCounter(BlockEngine& e, uint8_t* buf, size_t n) {
    uint8_t ks[kBatchBlocks * kBlock];
    // Runs on across batches, so the second batch starts at block 64. Lengths come from an int,
    // which keeps the number of blocks at or below 2^27, and the counter cannot wrap within a
    // buffer.
    uint32_t counter = 0;
    for (size_t off = 0; off < n;) {
        // Rounds up so that a partial last block gets its keystream too: 20 bytes give (20 + 15) /
        // 16 = 2 blocks.
        size_t blocks = (n - off + kBlock - 1) / kBlock;
        if (blocks > kBatchBlocks) blocks = kBatchBlocks;
        std::memset(ks, 0, blocks * kBlock);
        for (size_t b = 0; b < blocks; ++b, ++counter) {
            uint8_t* t = ks + b * kBlock;
            // Big-endian block number in the last four bytes; block 300 is stored as 00 00 01 2C
            // after twelve zero bytes.
            t[12] = static_cast<uint8_t>(counter >> 24);
            t[13] = static_cast<uint8_t>(counter >> 16);
            t[14] = static_cast<uint8_t>(counter >> 8);
            t[15] = static_cast<uint8_t>(counter);
        }
        e.Forward(ks, ks, blocks);
        size_t take = blocks * kBlock;
        // The final batch can hold more keystream than there is data left; the surplus is not
        // used.
        if (take > n - off) take = n - off;
        XorInto(buf + off, ks, take);
        off += take;
    }
}

void RunEncrypt(BlockEngine& e, CipherMode mode, uint8_t* buf, size_t n, const uint8_t* iv) {
    switch (mode) {
        case CipherModeCBC: {
            const uint8_t* prev = iv;
            for (size_t off = 0; off < n; off += kBlock) {
                XorInto(buf + off, prev, kBlock);
                e.Forward(buf + off, buf + off, 1);
                // Points at the ciphertext just written in place, which is what the next block
                // must be XORed with. This chain forces encryption to go one block at a time.
                prev = buf + off;
            }
            break;
        }
        case CipherModeOFB:
            RunOfb(e, buf, n, iv);
            break;
        case CipherModeCFB: {
            uint8_t ks[kBlock];
            const uint8_t* feedback = iv;
            for (size_t off = 0; off < n; off += kBlock) {
                e.Forward(feedback, ks, 1);
                XorInto(buf + off, ks, n - off < kBlock ? n - off : kBlock);
                // The feedback is the ciphertext now in the buffer. A partial block can only be
                // the last one, so it is never read back as a full block.
                feedback = buf + off;
            }
            break;
        }
        case CipherModeCounter:
            RunCounter(e, buf, n);
            break;
        default:
            e.Forward(buf, buf, n / kBlock);
            break;
    }
}

// `in` is the untouched ciphertext, `buf` its copy that becomes the plaintext.
void RunDecrypt(BlockEngine& e, CipherMode mode, const uint8_t* in, uint8_t* buf, size_t n, const uint8_t* iv) {
    switch (mode) {
        case CipherModeCBC:
            // All blocks are inverted in one call, then each is XORed with the ciphertext block
            // before it. That block is read from `in`, because the same place in buf already holds
            // plaintext.
            e.Inverse(in, buf, n / kBlock);
            for (size_t off = 0; off < n; off += kBlock) XorInto(buf + off, off == 0 ? iv : in + off - kBlock, kBlock);
            break;
        case CipherModeOFB:
            RunOfb(e, buf, n, iv);
            break;
        case CipherModeCFB: {
            uint8_t ks[kBlock];
            for (size_t off = 0; off < n; off += kBlock) {
                // CFB decrypts with the forward direction, since the cipher only makes keystream.
                // The feedback must come from the ciphertext in `in`, not from the decrypted buf.
                e.Forward(off == 0 ? iv : in + off - kBlock, ks, 1);
                XorInto(buf + off, ks, n - off < kBlock ? n - off : kBlock);
            }
            break;
        }
        case CipherModeCounter:
            RunCounter(e, buf, n);
            break;
        default:
            e.Inverse(in, buf, n / kBlock);
            break;
    }
}

// Writes the bytes from n up to total, which PaddedLength has chosen. For n = 20 and total = 32
// there are 12: PKCS7 writes twelve times 12, Zeros twelve zeros, ANSIX923 eleven zeros and a 12,
// ISO10126 the offsets 20 to 30 and then a 12. With padding None total equals n and nothing is
// written.
void FillPadding(uint8_t* buf, int n, int total, PaddingMode padding) {
    const int k = total - n;
    if (k <= 0) return;
    switch (padding) {
        case PaddingPKCS7:
            std::memset(buf + n, k, static_cast<size_t>(k));
            break;
        case PaddingZeros:
            std::memset(buf + n, 0, static_cast<size_t>(k));
            break;
        case PaddingANSIX923:
            std::memset(buf + n, 0, static_cast<size_t>(k - 1));
            buf[total - 1] = static_cast<uint8_t>(k);
            break;
        case PaddingISO10126:
            for (int i = n; i < total - 1; ++i) buf[i] = static_cast<uint8_t>(i);
            buf[total - 1] = static_cast<uint8_t>(k);
            break;
        default:
            break;
    }
}

// Bytes of padding to drop from a decrypted buffer of n bytes.
int PaddingToRemove(const uint8_t* buf, int n, PaddingMode padding) {
    if (n <= 0) return 0;
    int s = 0;
    switch (padding) {
        case PaddingZeros:
            // Zero padding carries no count, so trailing zeros are counted, including any that
            // belonged to the message. The scan stops before index 0, so at least one byte always
            // remains.
            for (int i = n - 1; i >= 1 && buf[i] == 0; --i) ++s;
            break;
        case PaddingPKCS7:
        case PaddingANSIX923:
        case PaddingISO10126:
            // The three paddings share the count in the last byte. The other padding bytes are not
            // compared with it.
            s = buf[n - 1];
            break;
        default:
            return 0;
    }
    // A short stream-mode buffer could announce more than it holds.
    if (s > kBlock || s > n) s = 0;
    return s;
}

// Expects a mode that has been through NormalMode. An IV longer than 16 bytes passes, and the
// modes read its first 16; ECB and counter mode ignore the IV altogether. Empty data is accepted,
// even with a null pointer.
CipherStatus CheckArguments(const uint8_t* data, int length, const uint8_t* key, int keyLength,
                            const uint8_t* iv, int ivLength, CipherMode mode) {
    if (length < 0 || (length > 0 && !data)) return CipherStatus::BadLength;
    if (!key || (keyLength != 16 && keyLength != 24 && keyLength != 32)) return CipherStatus::BadKeyLength;
    if (UsesIv(mode) && (!iv || ivLength < kBlock)) return CipherStatus::BadIv;
    return CipherStatus::Ok;
}

template <class Engine>
CipherStatus EncryptBuffer(const uint8_t* data, int length, const uint8_t* key, int keyLength,
                           const uint8_t* iv, int ivLength, CipherMode mode, PaddingMode padding,
                           std::vector<uint8_t>& out) {
    // Cleared before any check, so that a refused call leaves no earlier result behind.
    out.clear();
    mode = NormalMode(mode);
    padding = NormalPadding(padding);
    CipherStatus st = CheckArguments(data, length, key, keyLength, iv, ivLength, mode);
    if (st != CipherStatus::Ok) return st;
    const int total = PaddedLength(length, padding);
    if (total < 0) return CipherStatus::BadLength;
    // Padded totals are always multiples of 16, so this refuses only ECB and CBC with padding
    // None.
    if (total % kBlock != 0 && !IsStreamMode(mode)) return CipherStatus::PartialBlock;
    Engine engine;
    if (!engine.Init(key, keyLength)) return CipherStatus::BadKeyLength;
    out.resize(static_cast<size_t>(total));
    if (length > 0) std::memcpy(out.data(), data, static_cast<size_t>(length));
    FillPadding(out.data(), length, total, padding);
    RunEncrypt(engine, mode, out.data(), out.size(), iv);
    return CipherStatus::Ok;
}

template <class Engine>
CipherStatus DecryptBuffer(const uint8_t* data, int length, const uint8_t* key, int keyLength,
                           const uint8_t* iv, int ivLength, CipherMode mode, PaddingMode padding,
                           std::vector<uint8_t>& out) {
    out.clear();
    mode = NormalMode(mode);
    padding = NormalPadding(padding);
    CipherStatus st = CheckArguments(data, length, key, keyLength, iv, ivLength, mode);
    if (st != CipherStatus::Ok) return st;
    // Applies whatever the padding is, because ciphertext of ECB and CBC always consists of whole
    // blocks.
    if (length % kBlock != 0 && !IsStreamMode(mode)) return CipherStatus::PartialBlock;
    Engine engine;
    if (!engine.Init(key, keyLength)) return CipherStatus::BadKeyLength;
    out.resize(static_cast<size_t>(length));
    if (length > 0) std::memcpy(out.data(), data, static_cast<size_t>(length));
    RunDecrypt(engine, mode, data, out.data(), out.size(), iv);
    // The unpadded length is never negative, since PaddingToRemove answers at most the buffer
    // length.
    out.resize(static_cast<size_t>(length - PaddingToRemove(out.data(), length, padding)));
    return CipherStatus::Ok;
}

}  // namespace

const char* CipherStatusText(CipherStatus status) {
    switch (status) {
        case CipherStatus::Ok: return "ok";
        case CipherStatus::BadKeyLength: return "key is not 16, 24 or 32 bytes";
        case CipherStatus::BadIv: return "IV is not 16 bytes";
        case CipherStatus::BadLength: return "bad buffer length";
        case CipherStatus::PartialBlock: return "length is not a whole number of 16-byte blocks";
    }
    return "unknown";
}

// Answers -1 for a negative length or one whose padded size might not fit an int. With padding, 15
// becomes 16, 16 becomes 32 and 0 becomes 16, so an empty message still encrypts to one block.
int PaddedLength(int length, PaddingMode padding) {
    if (length < 0) return -1;
    if (NormalPadding(padding) == PaddingNone) return length;
    if (length > INT_MAX - kBlock) return -1;
    // Always 1 to 16 bytes added: a whole block when the input already ends on a boundary.
    return (length + kBlock) / kBlock * kBlock;
}

CipherStatus AesEncryptBuffer(const uint8_t* data, int length, const uint8_t* key, int keyLength,
                              const uint8_t* iv, int ivLength, CipherMode mode, PaddingMode padding,
                              std::vector<uint8_t>& out) {
    return EncryptBuffer<AesEngine>(data, length, key, keyLength, iv, ivLength, mode, padding, out);
}

CipherStatus AesDecryptBuffer(const uint8_t* data, int length, const uint8_t* key, int keyLength,
                              const uint8_t* iv, int ivLength, CipherMode mode, PaddingMode padding,
                              std::vector<uint8_t>& out) {
    return DecryptBuffer<AesEngine>(data, length, key, keyLength, iv, ivLength, mode, padding, out);
}

CipherStatus AriaEncryptBuffer(const uint8_t* data, int length, const uint8_t* key, int keyLength,
                               const uint8_t* iv, int ivLength, CipherMode mode, PaddingMode padding,
                               std::vector<uint8_t>& out) {
    return EncryptBuffer<AriaEngine>(data, length, key, keyLength, iv, ivLength, mode, padding, out);
}

CipherStatus AriaDecryptBuffer(const uint8_t* data, int length, const uint8_t* key, int keyLength,
                               const uint8_t* iv, int ivLength, CipherMode mode, PaddingMode padding,
                               std::vector<uint8_t>& out) {
    return DecryptBuffer<AriaEngine>(data, length, key, keyLength, iv, ivLength, mode, padding, out);
}
