// BL-2300 side files in the project's SCAN folder, named after the port: "group<g>.<port>",
// "value.<port>" and "LLT.<port>". Names are found without regard to letter case.
#include <cstdio>
#include <memory>
#include <string>

#include "common/comma_block_string.h"
#include "common/system/storage.h"
#include "platform/paths.h"
#include "platform/utf.h"
#include "scanner/builtin/bl2300.h"
#include "scanner/builtin/bl2300_state.h"
#include "scanner/host/last_message.h"
#include "scanner/host/scan_memory.h"

namespace {

constexpr int kLineBytes = 1024;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string SidePath(const char* format, int a, int b = 0) {
    char name[64];
    std::snprintf(name, sizeof name, format, a, b);
    std::u16string project;
    GetProjectFolder(project);
    return plat::HostPath(plat::Utf16ToUtf8(project) + "\\scan\\" + name);
}

File OpenForReading(const std::string& path) {
    const std::string found = plat::FindPathNoCase(path);
    return File(found.empty() ? nullptr : std::fopen(found.c_str(), "r"));
}

void Message(const char* format, int a, int b = 0) {
    char text[256];
    std::snprintf(text, sizeof text, format, a, b);
    MessageDisplay(text);
}

Bl2300PortState states[256];

}  // namespace

Bl2300PortState& Bl2300StateOf(int portNumber) { return states[portNumber & 0xFF]; }

void Bl2300ResetState() {
    for (auto& s : states) s = Bl2300PortState{};
}

int Bl2300LoadGroupFile(int port, int group, int out[250]) {
    File f = OpenForReading(SidePath("group%d.%03d", group, port));
    if (!f) {
        Message("Port %d번의 BL-2300 Group%d 초기화 파일이 없음.", port, group);
        return 0;
    }
    // Up to ten integers per line after a leading label; a file that ends early leaves the
    // remaining outputs 0 rather than repeating its last line.
    for (int i = 0; i < 250; ++i) out[i] = 0;
    char line[kLineBytes];
    int taken = 0;
    while (taken < 250 && ReadTextLine(f.get(), line, sizeof line)) {
        CommaBlockString fields(line);
        char label[kLineBytes];
        fields.GetToken(label, sizeof label);
        for (int n = 0; n < 10 && taken < 250 && !fields.IsEnd(); ++n) {
            int32_t v = 0;
            fields.GetInt(v);
            out[taken++] = v;
        }
    }
    return 1;
}

int Bl2300LoadValueFile(LOCAL_PORT_STRUCT* port) {
    File f = OpenForReading(SidePath("value.%03d", port->portNumber));
    if (!f) {
        Message("Port %d번의 BL-2300 설정값 초기화 파일이 없음.", port->portNumber);
        return 0;
    }
    char line[kLineBytes];
    ReadTextLine(f.get(), line, sizeof line);  // header
    // A file that ends early leaves the cells of the missing points as they are.
    for (int p = 1; p <= 224 && ReadTextLine(f.get(), line, sizeof line); ++p) {
        CommaBlockString fields(line);
        char label[kLineBytes];
        fields.GetToken(label, sizeof label);
        int32_t zrt = 0, sppt = 0, spvt = 0;
        fields.GetInt(zrt);
        fields.GetInt(sppt);
        fields.GetInt(spvt);
        const int base = 302 + 5 * (p - 1);
        PokeWORD(port, static_cast<uint16_t>(base), static_cast<uint16_t>(zrt));
        PokeWORD(port, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(sppt));
        PokeWORD(port, static_cast<uint16_t>(base + 2), static_cast<uint16_t>(spvt));
    }
    for (int p = 225; p <= 281; ++p) {
        const int base = 302 + 5 * (p - 1);
        PokeWORD(port, static_cast<uint16_t>(base), 2048);
        PokeWORD(port, static_cast<uint16_t>(base + 1), 3200);
        PokeWORD(port, static_cast<uint16_t>(base + 2), 255);
    }
    return 1;
}

int Bl2300SaveValueFile(LOCAL_PORT_STRUCT* port) {
    const std::string path = plat::ResolvePathNoCase(SidePath("value.%03d", port->portNumber));
    File f(std::fopen(path.c_str(), "w"));
    if (!f) {
        Message("Port %d번의 BL-2300 설정값 파일을 저장할 수 없음.", port->portNumber);
        return 0;
    }
    std::fputs("  NO  ,  ZRT, SPPT, SPVT,\n", f.get());
    for (int p = 1; p <= 224; ++p) {
        const int base = 302 + 5 * (p - 1);
        std::fprintf(f.get(), "NO:%03d, %4d, %4d, %4d,\n", p, PeekWORD(port, base), PeekWORD(port, base + 1),
                     PeekWORD(port, base + 2));
    }
    return 1;
}

int Bl2300LoadLltFile(int port, int out[256]) {
    File f = OpenForReading(SidePath("LLT.%03d", port));
    if (!f) {
        Message("Port %d번의 BL-2300 LLT 설정값 파일이 없음.", port);
        return 0;
    }
    char line[kLineBytes];
    ReadTextLine(f.get(), line, sizeof line);  // header
    for (int e = 1; e <= 256; ++e) {
        // A missing line counts as a broken file at that entry.
        int32_t number = 0, value = 0;
        if (ReadTextLine(f.get(), line, sizeof line)) {
            CommaBlockString fields(line);
            fields.GetInt(number);
            fields.GetInt(value);
        }
        if (number != e) {
            Message("Port %d번의 BL-2300 LLT 설정값 파일이 깨져 있습니다.(pos=%d)", port, e);
            return 0;
        }
        out[e - 1] = value;
    }
    return 1;
}

int Bl2300LltLookup(LOCAL_PORT_STRUCT* port, int index) {
    Bl2300PortState& state = Bl2300StateOf(port->portNumber);
    if (!state.tableLoaded) {
        state.tableLoaded = true;
        int table[256];
        if (Bl2300LoadLltFile(port->portNumber, table)) state.calibration.assign(table, table + 256);
    }
    if (state.calibration.empty() || index < 0 || index > 255) return 0;
    return state.calibration[static_cast<size_t>(index)];
}
