/*
 * Loads a configuration file into memory, decrypting it first if it is an encrypted container, and
 * then hands out its lines through a reader that points into the loaded bytes. Load drops the
 * previous text, reads the whole file and tells the two forms apart by the leading magic and the
 * size. For a container the check value is verified before any key is used; then the wrapping key
 * opens the content key, and that opens the body. Reader and text share one buffer, so the reader
 * has to go whenever the text does.
 */
#include "scanner/devices/crypto/config_text_file.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include <openssl/crypto.h>

#include "platform/utf.h"
#include "scanner/devices/crypto/cipher_buffer.h"
#include "scanner/devices/crypto/crypto_host.h"
#include "scanner/devices/crypto/crypto_text.h"
#include "scanner/devices/crypto/sha1.h"

namespace {

constexpr size_t kMagicLength = 13;
constexpr size_t kVersionOffset = 13;
constexpr size_t kWrappedKeyOffset = 16;
constexpr size_t kWrappedKeyLength = 32;
constexpr size_t kBodyOffset = 48;
constexpr size_t kCheckLength = 32;
// The digest starts inside the magic, at its last three characters, so it covers the version byte,
// the wrapped key and the body as well.
constexpr size_t kDigestStart = 10;
constexpr const char* kCheckMismatchText = "File CRC mismatched. ";

bool ReadWholeFile(const std::string& path, uint32_t size, std::vector<uint8_t>& out) {
    out.clear();
    if (size == 0) return false;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out.resize(size);
    size_t got = std::fread(out.data(), 1, out.size(), f);
    std::fclose(f);
    // A short read fails as a whole, so a truncated configuration is never parsed. Bytes added
    // after the size was taken are not read.
    if (got != out.size()) {
        out.clear();
        return false;
    }
    return true;
}

}  // namespace

uint32_t GetFileSizeByName(const std::string& path) {
    struct stat st {};
    // Directories and devices count as not found. The resulting size 0 makes ReadWholeFile refuse
    // before it opens the path.
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(st.st_size));
}

uint32_t GetFileSizeByName(const std::u16string& path) {
    return GetFileSizeByName(plat::Utf16ToUtf8(path));
}

bool ComputeContainerCheck(const uint8_t* file, size_t size, uint8_t check[32]) {
    if (!file || size < kContainerMinimumSize) return false;
    Sha1 sha;
    // Leaves out the stored check value at the end. For the smallest container, 96 bytes, this
    // hashes 96 - 32 - 10 = 54 bytes, offsets 10 to 63.
    sha.Input(file + kDigestStart, size - kCheckLength - kDigestStart);
    uint8_t digest[20];
    if (!sha.Result(digest)) return false;
    // The 20 digest bytes are used again from the start after index 19: check[21] is digest[1] XOR
    // 21.
    for (size_t i = 0; i < kCheckLength; ++i) check[i] = static_cast<uint8_t>(digest[i % 20] ^ i);
    return true;
}

ConfigTextFile::~ConfigTextFile() {
    FreeReader();
    FreeText();
}

bool ConfigTextFile::Load(const std::u16string& path) { return Load(plat::Utf16ToUtf8(path)); }

bool ConfigTextFile::Load(const std::string& path) {
    FreeReader();
    FreeText();
    std::vector<uint8_t> file;
    if (!ReadWholeFile(path, GetFileSizeByName(path), file)) return false;

    // The size is tested first, which keeps the comparison inside the buffer. A shorter file is
    // taken as plain text even if it begins with the magic.
    const bool container = file.size() >= kContainerMinimumSize &&
                           std::memcmp(file.data(), kContainerMagic, kMagicLength) == 0;
    if (!container) {
        text_ = std::move(file);
        textLength_ = text_.size();
    } else if (!LoadContainer(file, path)) {
        return false;
    }
    reader_ = std::make_unique<Utf8LineReader>(text_.data(), textLength_);
    return true;
}

bool ConfigTextFile::LoadContainer(std::vector<uint8_t>& file, const std::string& path) {
    const size_t size = file.size();
    // Only versions 0 and 1 define a check value. A later version cannot be verified, and an
    // unverified container is not decrypted; a body that is not whole CBC blocks cannot have
    // been written by the project tools. Both are reported like a failed check.
    const size_t bodyLength = size - kBodyOffset - kCheckLength;
    uint8_t check[kCheckLength];
    // The order matters: check is filled only when ComputeContainerCheck succeeds, and it is
    // compared only after that.
    const bool checked = file[kVersionOffset] <= 1 && ComputeContainerCheck(file.data(), size, check) &&
                         CRYPTO_memcmp(check, file.data() + size - kCheckLength, kCheckLength) == 0;
    if (!checked || bodyLength % 16 != 0) {
        crypto_host::MessageBox(kCheckMismatchText, path);
        return false;
    }

    std::vector<uint8_t> wrapKey;
    std::vector<uint8_t> iv;
    std::u16string keyText = crypto_host::GetSetting(crypto_host::kContainerKeySetting, crypto_host::kContainerKeyDefault);
    std::u16string ivText = crypto_host::GetSetting(crypto_host::kContainerIvSetting, crypto_host::kContainerIvDefault);
    const bool keyOk = crypto_detail::ParseHexSetting(keyText, 16, wrapKey);
    const bool ivOk = crypto_detail::ParseHexSetting(ivText, 16, iv);
    crypto_detail::WipeText(keyText);
    if (!keyOk || !ivOk) {
        crypto_host::MessageBox("Container key or IV setting is not 32 hex digits; file not read.", path);
        OPENSSL_cleanse(wrapKey.data(), wrapKey.size());
        return false;
    }

    std::vector<uint8_t> contentKey;
    // Without padding all 32 bytes come back, and this length is what makes the body below decrypt
    // as AES-256, while the 16-byte wrapping key means AES-128.
    CipherStatus st = AesDecryptBuffer(file.data() + kWrappedKeyOffset, static_cast<int>(kWrappedKeyLength),
                                       wrapKey.data(), 16, iv.data(), 16, CipherModeCFB, PaddingNone, contentKey);
    OPENSSL_cleanse(wrapKey.data(), wrapKey.size());
    if (st == CipherStatus::Ok) {
        st = AesDecryptBuffer(file.data() + kBodyOffset, static_cast<int>(bodyLength), contentKey.data(),
                              static_cast<int>(contentKey.size()), iv.data(), 16, CipherModeCBC, PaddingPKCS7, text_);
    }
    // Reached on success and on failure alike, so the content key is wiped before either return.
    OPENSSL_cleanse(contentKey.data(), contentKey.size());
    if (st != CipherStatus::Ok) {
        text_.clear();
        return false;
    }
    textLength_ = text_.size();
    return true;
}

bool ConfigTextFile::ReadLine(std::u16string& line) {
    if (!reader_) {
        line.clear();
        return false;
    }
    return reader_->NextLine(line);
}

void ConfigTextFile::FreeReader() { reader_.reset(); }

void ConfigTextFile::FreeText() {
    // The text may hold a port's key and IV texts.
    if (!text_.empty()) OPENSSL_cleanse(text_.data(), text_.size());
    text_.clear();
    text_.shrink_to_fit();
    textLength_ = 0;
    reader_.reset();  // it points into the text
}
