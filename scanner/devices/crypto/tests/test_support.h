#pragma once
// Helpers shared by the crypto tests: hex conversion, unique temp files, and hooks that record
// what the library tells the operator.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/message_box.h"
#include "platform/registry.h"
#include "scanner/devices/crypto/crypto_host.h"

namespace crypto_test {

inline std::vector<uint8_t> Hex(const std::string& text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string ToHex(const std::vector<uint8_t>& bytes) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        s.push_back(d[b >> 4]);
        s.push_back(d[b & 15]);
    }
    return s;
}

inline std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A file in a fresh temp folder, removed with the object.
class TempFile {
public:
    TempFile() {
        std::string templ = (std::filesystem::temp_directory_path() / "vl-crypto-XXXXXX").string();
        char* made = mkdtemp(templ.data());
        dir_ = made ? made : "";
        path_ = dir_ + "/Config_000.cfg";
    }
    ~TempFile() {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    void Write(const std::vector<uint8_t>& bytes) const {
        std::ofstream f(path_, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void Write(const std::string& text) const { Write(Bytes(text)); }
    const std::string& path() const { return path_; }

private:
    std::string dir_;
    std::string path_;
};

// Records messages and message boxes, and sets cipher settings in the (per-process) settings
// store, while it lives.
class HostCapture {
public:
    HostCapture() {
        Current() = this;
        crypto_host::SetMessageDisplay([](const char* t) { Current()->messages.push_back(t); });
        plat::SetMessageBoxHandler([this](const plat::MessageBoxRequest& r) {
            boxes.push_back({r.text, r.caption});
            return plat::kIdOk;
        });
    }
    ~HostCapture() {
        crypto_host::SetMessageDisplay(nullptr);
        plat::SetMessageBoxHandler(nullptr);
        for (const auto& name : set_) plat::Registry().DeleteValue(crypto_host::kSettingKey, name);
        Current() = nullptr;
    }
    void SetSetting(const std::string& name, const std::string& value) {
        plat::Registry().SetString(crypto_host::kSettingKey, name, value);
        set_.push_back(name);
    }
    std::vector<std::string> messages;
    std::vector<std::pair<std::string, std::string>> boxes;  // text, caption

private:
    static HostCapture*& Current() {
        static HostCapture* current = nullptr;
        return current;
    }
    std::vector<std::string> set_;
};

}  // namespace crypto_test
