#include <cstdio>
#include <cstring>
#include <vector>

#include "drivers/process/common/driver_pattern.h"

namespace proc {

bool LoadSideFile(const std::string& path, const char* header, size_t headerLength, uint8_t* body,
                  size_t bodyLength) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> bytes(headerLength + bodyLength);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (got != bytes.size() || std::memcmp(bytes.data(), header, headerLength) != 0) return false;
    std::memcpy(body, bytes.data() + headerLength, bodyLength);
    return true;
}

bool SaveSideFile(const std::string& path, const char* header, size_t headerLength, const uint8_t* body,
                  size_t bodyLength) {
    const std::string temporary = path + ".new";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(header, 1, headerLength, f) == headerLength &&
              std::fwrite(body, 1, bodyLength, f) == bodyLength;
    ok = std::fclose(f) == 0 && ok;
    if (ok) ok = std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) std::remove(temporary.c_str());
    return ok;
}

void PutSideFileInt(uint8_t* at, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

int32_t GetSideFileInt(const uint8_t* at) { return static_cast<int32_t>(drv::GetLittleEndianDword(at)); }

}  // namespace proc
