// Fuzz target of the port configuration file as the configuration container reads it:
//   - the input as the file: plain text, or a container ("EncryptedFile" ...) whose check is
//     made good again unless the input's reserved byte 14 is odd, so decryption and unpadding of
//     spoilt bodies are reached and not only the check;
//   - the input as the text of a container built with the default keys: it must read back as the
//     very lines the same text gives as a plain file.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scanner/devices/crypto/cipher_buffer.h"
#include "scanner/devices/crypto/config_text_file.h"
#include "tools/fuzz/fuzz_support.h"

namespace {

std::vector<std::u16string> LinesOf(const std::string& path) {
    ConfigTextFile file;
    std::vector<std::u16string> lines;
    if (!file.Load(path)) return lines;
    std::u16string line;
    while (file.ReadLine(line)) lines.push_back(line);
    return lines;
}

std::vector<uint8_t> FromHex(const char* text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; text[i] && text[i + 1]; i += 2) out.push_back(static_cast<uint8_t>(std::stoi(std::string(text + i, 2), nullptr, 16)));
    return out;
}

// The container the project tools make of a text, under the default wrapping key and IV.
std::vector<uint8_t> Container(const uint8_t* text, size_t size) {
    static const std::vector<uint8_t> wrapKey = FromHex("5E2B9C04D7A13F68B4E0C95A27D1863F");
    static const std::vector<uint8_t> iv = FromHex("A47D1E93C2B85F06E91C4A7B3D620F58");
    std::vector<uint8_t> contentKey(32);
    for (size_t i = 0; i < 32; ++i) contentKey[i] = static_cast<uint8_t>(0x40 + 3 * i);
    std::vector<uint8_t> file(kContainerMagic, kContainerMagic + 13);
    file.insert(file.end(), {1, 0, 0});
    std::vector<uint8_t> wrapped, body;
    AesEncryptBuffer(contentKey.data(), 32, wrapKey.data(), 16, iv.data(), 16, CipherModeCFB, PaddingNone, wrapped);
    AesEncryptBuffer(text, static_cast<int>(size), contentKey.data(), 32, iv.data(), 16, CipherModeCBC, PaddingPKCS7,
                     body);
    file.insert(file.end(), wrapped.begin(), wrapped.end());
    file.insert(file.end(), body.begin(), body.end());
    file.resize(file.size() + 32);
    ComputeContainerCheck(file.data(), file.size(), file.data() + file.size() - 32);
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = vlfuzz::PrivateBase() + "/Config_000.cfg";
    std::vector<uint8_t> file(data, data + size);
    if (size >= kContainerMinimumSize && std::memcmp(data, kContainerMagic, 13) == 0 && (data[14] & 1) == 0) {
        ComputeContainerCheck(file.data(), file.size(), file.data() + file.size() - 32);
    }
    vlfuzz::WriteInputFile(path, file.data(), file.size());
    (void)LinesOf(path);

    // A text that starts like a container is not read as plain text: nothing to compare.
    if (size >= 13 && std::memcmp(data, kContainerMagic, 13) == 0) return 0;
    const std::vector<std::u16string> plain = LinesOf(path);
    const std::vector<uint8_t> sealed = Container(data, size);
    vlfuzz::WriteInputFile(path, sealed.data(), sealed.size());
    if (LinesOf(path) != plain) std::abort();
    return 0;
}
