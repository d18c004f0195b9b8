// Fuzz target of the ini reader: any bytes as a file, read with every reader (narrow and wide,
// numbers, times, dates; the keys the server and modem files hold, and a section and key taken
// from the file itself, into a roomy and a tiny buffer), then a key written, which reads the whole
// file again to rewrite it, and read back.
#include <cstring>
#include <string>

#include "common/ini_file.h"
#include "platform/utf.h"
#include "tools/fuzz/fuzz_support.h"

namespace {

// The first "[name]" and the first "key=" of the file, so reads also find what is there.
void NamesIn(const std::string& text, std::string& section, std::string& key) {
    size_t open = text.find('[');
    size_t close = open == std::string::npos ? open : text.find(']', open);
    section = close == std::string::npos ? "config" : text.substr(open + 1, close - open - 1);
    size_t eq = text.find('=', close == std::string::npos ? 0 : close);
    size_t start = eq == std::string::npos ? eq : text.rfind('\n', eq);
    key = eq == std::string::npos ? "port" : text.substr(start == std::string::npos ? 0 : start + 1,
                                                            eq - (start == std::string::npos ? 0 : start + 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = vlfuzz::PrivateBase() + "/fuzz.ini";
    vlfuzz::WriteInputFile(path, data, size);
    const std::u16string wide = plat::Utf8ToUtf16(path);
    const char16_t* p = wide.c_str();

    std::string section, key;
    NamesIn(std::string(reinterpret_cast<const char*>(data), size), section, key);
    char out[128];
    char tiny[4];
    char16_t outW[64];
    IniGetString("config", "Connect Method", "None", out, sizeof out, p);
    IniGetString(section.c_str(), key.c_str(), "", out, sizeof out, p);
    IniGetString(section.c_str(), key.c_str(), "default", tiny, sizeof tiny, p);
    const std::u16string sectionW = plat::Utf8ToUtf16(section), keyW = plat::Utf8ToUtf16(key);
    IniGetStringW(sectionW.c_str(), keyW.c_str(), u"", outW, 64, p);
    IniGetStringW(u"MODEM", u"INITIAL COMMAND", u"AT", outW, 2, p);
    (void)IniGetInt(section.c_str(), key.c_str(), 7, p);
    (void)IniGetFloat(section.c_str(), key.c_str(), 1.5f, p);
    TimeRecord time{};
    IniGetTime(section.c_str(), key.c_str(), time, p);
    DateRecord date{};
    IniGetDate(section.c_str(), key.c_str(), date, p);

    IniSetString(section.c_str(), "fuzz", "written", p);
    IniGetString(section.c_str(), "fuzz", "", out, sizeof out, p);
    return 0;
}
