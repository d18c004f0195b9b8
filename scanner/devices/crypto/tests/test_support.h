#pragma once
// Helpers shared by the crypto tests: hex conversion, unique temp files, and hooks that record
// what the library tells the operator.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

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

// Records messages and message boxes, and answers settings from a map, while it lives.
class HostCapture {
public:
    HostCapture() {
        Current() = this;
        crypto_host::Hooks hooks;
        hooks.messageDisplay = [](const char* t) { Current()->messages.push_back(t); };
        hooks.messageBox = [](const char* t, const char* c) { Current()->boxes.push_back({t, c}); };
        hooks.getSetting = [](const char* name, const char* def) -> std::string {
            auto it = Current()->settings.find(name);
            return it == Current()->settings.end() ? std::string(def) : it->second;
        };
        crypto_host::SetHooks(hooks);
    }
    ~HostCapture() {
        crypto_host::SetHooks({});
        Current() = nullptr;
    }
    std::vector<std::string> messages;
    std::vector<std::pair<std::string, std::string>> boxes;  // text, caption
    std::map<std::string, std::string> settings;

private:
    static HostCapture*& Current() {
        static HostCapture* current = nullptr;
        return current;
    }
};

}  // namespace crypto_test
