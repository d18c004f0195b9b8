#pragma once
// A port configuration file, plain UTF-8 text or an encrypted container, handed out one line at
// a time as 16-bit text.
//
// Container layout (sizes in bytes, at least 96 in all):
//   0   13  "EncryptedFile"
//   13   1  format version (0 and 1 carry the check below)
//   14   2  reserved
//   16  32  content key, AES-128 CFB under the wrapping key and the container IV, no padding
//   48   n  body: UTF-8 text, AES-256 CBC under the content key and the container IV, PKCS7
//   -32 32  check: byte i is D[i mod 20] XOR i, D = SHA-1 of bytes 10 .. size - 33
// The wrapping key and IV are settings (crypto_host.h); their defaults read the containers the
// project tools write. The program only reads containers.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scanner/devices/crypto/utf8_line_reader.h"

inline constexpr size_t kContainerMinimumSize = 96;
inline constexpr char kContainerMagic[] = "EncryptedFile";  // 13 characters, stored without terminator

class ConfigTextFile {
public:
    ConfigTextFile() = default;
    ~ConfigTextFile();
    ConfigTextFile(const ConfigTextFile&) = delete;
    ConfigTextFile& operator=(const ConfigTextFile&) = delete;

    // Loads a plain file or verifies and decrypts a container. A file that is missing, empty or
    // unreadable yields no lines and no message; a container that fails its check shows the
    // message box "File CRC mismatched. " with the path as caption and yields no lines.
    // Answers whether there is text to read.
    bool Load(const std::u16string& path);
    bool Load(const std::string& path);

    // True with the next line; false at the end or when nothing was loaded.
    bool ReadLine(std::u16string& line);

    void FreeReader();
    void FreeText();

private:
    bool LoadContainer(std::vector<uint8_t>& file, const std::string& path);

    std::vector<uint8_t> text_;  // file bytes (plain) or decrypted body
    size_t textLength_ = 0;      // bytes of text_ the reader sees
    std::unique_ptr<Utf8LineReader> reader_;
};

// Size of the file in bytes (the low 32 bits), 0 when it is not found.
uint32_t GetFileSizeByName(const std::u16string& path);
uint32_t GetFileSizeByName(const std::string& path);

// The check value of a container whose bytes are `file` (size >= 96): SHA-1 of bytes 10 ..
// size - 33 spread over 32 bytes. Exposed for the tests that build containers.
bool ComputeContainerCheck(const uint8_t* file, size_t size, uint8_t check[32]);
