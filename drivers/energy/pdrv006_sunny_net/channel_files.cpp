#include "drivers/energy/pdrv006_sunny_net/channel_files.h"

#include <cstdio>
#include <string>

#include "common/comma_block_string.h"
#include "common/text_number.h"
#include "drivers/framework/support/project_files.h"

namespace sunny_inverter {

namespace {

constexpr drv::ProjectFolderRule kFolder = drv::ProjectFolderRule::RegistryProbedThreeLevel;
constexpr int kLineSize = 65535;  // at most 65534 characters of the line are kept
constexpr int kTokenSize = 50;

struct File {
    std::FILE* f;
    explicit File(std::FILE* file) : f(file) {}
    ~File() {
        if (f) std::fclose(f);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
};

void Put(std::FILE* f, const char* token) { std::fputs(token, f); }

// The token of one value of the kinds a format word names in its low three bits.
void PutFormatToken(std::FILE* f, int kind) {
    switch (kind) {
        case 5: Put(f, "S8, "); break;
        case 4: Put(f, "F, "); break;
        case 2: Put(f, "D, "); break;
        case 1: Put(f, "W, "); break;
        case 0: Put(f, "B, "); break;
        default: break;  // 3, 6 and 7 name no value kind
    }
}

}  // namespace

uint16_t ParseChannelFormat(const char* token) {
    switch (token ? token[0] : '\0') {
        case 'W': return kWord;
        case 'D': return kDword;
        case 'F': return kFloat;
        case 'S': {
            if (token[1] == '\0') return static_cast<uint16_t>(0x100 | kTextFlag);
            char digits[3] = {token[1], token[2], '\0'};
            int64_t n = textnum::ReadDecimal(digits);
            // A sign before the digits names no length: such a text is one byte, as S0 is.
            if (n < 0) n = 0;
            return static_cast<uint16_t>(n * 256 + kTextFlag);
        }
        default: return kByte;
    }
}

std::vector<uint16_t> LoadChannelInfoFile(int t) {
    std::vector<uint16_t> codes;
    const std::string path = drv::ProjectFilePathFor(kFolder, "SCAN\\CH_INFO%03d.ini", t);
    File file(std::fopen(path.c_str(), "rb"));
    if (!file.f) return codes;
    std::string line(kLineSize, '\0');
    if (!ReadTextLine(file.f, line.data(), kLineSize)) return codes;
    CommaBlockString tokens(line.c_str());
    while (!tokens.IsEnd() && static_cast<int>(codes.size()) < kMaxTokens) {
        char token[kTokenSize];
        tokens.GetToken(token, kTokenSize);
        codes.push_back(ParseChannelFormat(token));
    }
    return codes;
}

void WriteChannelSaveFile(int32_t station, const std::vector<uint16_t>& formats) {
    if (station == 0) return;
    const std::string path = drv::ProjectFilePathFor(kFolder, "SCAN\\CH_SAVE%03d.ini", station);
    File file(std::fopen(path.c_str(), "wb"));
    if (!file.f) return;
    for (uint16_t f : formats) {
        const int n = f / 256;
        const int k = f % 16;
        if (k == 0 && n >= 2) {
            std::fprintf(file.f, "S%1d, ", n);
            continue;
        }
        for (int i = 0; i < n; ++i) {
            if (k & 8) {
                for (int b = 0; b < k % 8; ++b) Put(file.f, "B, ");
            } else {
                PutFormatToken(file.f, k % 8);
            }
        }
    }
}

}  // namespace sunny_inverter
