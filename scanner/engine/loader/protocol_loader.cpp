#include "scanner/engine/loader/protocol_loader.h"

#include <strings.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/comma_block_string.h"
#include "common/system/file_find.h"
#include "common/system/language.h"
#include "platform/dynlib.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/utf.h"
#include "scanner/host/scan_file.h"
#include "scanner/host/scan_port.h"

namespace {

constexpr int kNameChars = 80;  // names and titles keep at most 79 characters
constexpr int kLineChars = 5000;

// At most 79 bytes, never cutting a UTF-8 sequence in two.
std::string CapName(const std::string& text) {
    if (text.size() < static_cast<size_t>(kNameChars)) return text;
    size_t n = kNameChars - 1;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return text.substr(0, n);
}

bool SameNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

bool Korean() { return LangIsKorean() != 0; }

void Box(VlHostWindow* owner, const std::string& text, const std::string& caption) {
    plat::ShowMessageBox(owner, text, caption, plat::kMbOk);
}

template <typename T>
T Symbol(void* module, const char* name) {
    return reinterpret_cast<T>(plat::ModuleSymbol(module, name));
}

struct Names {
    const char* name;
    int32_t code;
};

// Compared exactly, letter case included.
constexpr Names kBuiltInProtocols[] = {
    {"GANTNER", PROTOCOL_TYPE_GANTNER},
    {"MF2", PROTOCOL_TYPE_MF2},
    {"DPM2", PROTOCOL_TYPE_DPM2},
    {"LA250", PROTOCOL_TYPE_LA250},
    {"BL-2300", PROTOCOL_TYPE_BL2300},
    {"PM-170E", PROTOCOL_TYPE_PM170E},
    {"TMTC", PROTOCOL_TYPE_TMTC},
    {"HOST-LINK", PROTOCOL_TYPE_HOST_LINK},
    {"PM-B", PROTOCOL_TYPE_PMB},
    {"PT-L", PROTOCOL_TYPE_PTL},
    {"SP30", PROTOCOL_TYPE_SP30},
    {"PCD", PROTOCOL_TYPE_PCD},
    {"MASTER-K10/60/200", PROTOCOL_TYPE_MASTER_K10},
    {"MASTER-K30/50", PROTOCOL_TYPE_MASTER_K30},
    {"Network Client Multi", PROTOCOL_TYPE_NET_CLIENT_MULTI},
    {"Network Client Virtual", PROTOCOL_TYPE_NET_CLIENT_VIRTUAL},
};

constexpr const char* kDriverPrefix = "DLL-";

}  // namespace

ProtocolLoader::ProtocolLoader(std::string programFolder)
    : localPortSize_(static_cast<int32_t>(sizeof(LOCAL_PORT_STRUCT))),
      scanMethodSize_(static_cast<int32_t>(sizeof(SCAN_METHOD_STRUCT))),
      deviceSize_(static_cast<int32_t>(sizeof(DEVICE_STRUCT))) {
    if (programFolder.empty()) programFolder = plat::ProgramFolder();
    protocolFolder_ = plat::JoinPath(programFolder, "protocol");
}

ProtocolLoader::~ProtocolLoader() = default;

std::string ProtocolLoader::ListPath() const { return plat::JoinPath(protocolFolder_, "protocol.lst"); }

std::string ProtocolLoader::LibraryPath(const std::string& fileName) const {
    return plat::JoinPath(protocolFolder_, fileName);
}

void ProtocolLoader::SetHostCallbacks(const HostCallbackTable& table) { host_ = table; }

void ProtocolLoader::SetRecordSizes(int32_t localPort, int32_t scanMethod, int32_t device) {
    localPortSize_ = localPort;
    scanMethodSize_ = scanMethod;
    deviceSize_ = device;
}

void ProtocolLoader::SetNetClientMultiStarter(std::function<void(ScanPort&)> starter) {
    netClientMultiStarter_ = std::move(starter);
}

std::vector<DriverListEntry> ProtocolLoader::DriverList() const {
    std::shared_lock lock(listMutex_);
    return list_;
}

// ---- The list file ----------------------------------------------------------------------------

void ProtocolLoader::LoadProtocolList(VlHostWindow* mainWindow) {
    std::vector<DriverListEntry> entries;
    if (std::FILE* f = std::fopen(ListPath().c_str(), "rb")) {
        std::vector<char> line(kLineChars);
        while (ReadTextLine(f, line.data(), kLineChars)) {
            if (line[0] == '\0') continue;
            CommaBlockString tokens(line.data());
            DriverListEntry e;
            char text[kNameChars] = {};
            int32_t hex = 0;
            uint32_t size = 0;
            int8_t usable = 0;
            uint16_t version = 0;
            tokens.GetToken(text, kNameChars);
            e.fileName = text;
            tokens.GetHex(hex);
            e.fileTimeLow = static_cast<uint32_t>(hex);
            tokens.GetHex(hex);
            e.fileTimeHigh = static_cast<uint32_t>(hex);
            tokens.GetULong(size);
            e.fileSize = static_cast<int32_t>(size);
            tokens.GetChar(usable);
            e.usable = static_cast<uint8_t>(usable);
            tokens.GetToken(text, kNameChars);
            e.title = text;
            tokens.GetUShort(version);
            e.versionMajor = static_cast<int16_t>(version);
            tokens.GetUShort(version);
            e.versionMinor = static_cast<int16_t>(version);
            entries.push_back(std::move(e));
        }
        std::fclose(f);
    }
    {
        std::unique_lock lock(listMutex_);
        list_ = std::move(entries);
    }
    RefreshProtocolList(mainWindow, false);
}

int ProtocolLoader::WriteProtocolList(VlHostWindow* mainWindow) {
    std::vector<DriverListEntry> entries = DriverList();
    std::string path = ListPath();
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        Box(mainWindow, Format("Can't write file.\n%s", path.c_str()), "File Open Error");
        return 0;
    }
    for (const DriverListEntry& e : entries) {
        std::fprintf(f, "%20s,%08X,%08X,%10d,%d,%s,%d,%d,\n", e.fileName.c_str(), e.fileTimeLow,
                     e.fileTimeHigh, e.fileSize, e.usable, e.title.c_str(), e.versionMajor,
                     e.versionMinor);
    }
    std::fclose(f);
    return 1;
}

// ---- The folder scan ----------------------------------------------------------------------------

bool ProtocolLoader::FindCachedDriverEntry(DriverListEntry& entry) {
    std::unique_lock lock(listMutex_);
    for (auto it = list_.begin(); it != list_.end(); ++it) {
        if (!SameNoCase(it->fileName, entry.fileName)) continue;
        if (it->fileSize != entry.fileSize || it->fileTimeLow != entry.fileTimeLow ||
            it->fileTimeHigh != entry.fileTimeHigh) {
            return false;  // changed: loaded again
        }
        entry.usable = it->usable;
        entry.title = it->title;
        entry.versionMajor = it->versionMajor;
        entry.versionMinor = it->versionMinor;
        list_.erase(it);
        return true;
    }
    return false;
}

void ProtocolLoader::AskDriverVersions(VlHostWindow* mainWindow, const std::string& path,
                                       DriverListEntry& entry) {
    void* module = plat::LoadModule(path);
    if (!module) return;  // listed as not usable, no message
    struct Unload {
        void* m;
        ~Unload() { plat::FreeModule(m); }
    } unload{module};

    auto getTitle = Symbol<PFN_ProtocolGetDriverTitle>(module, "ProtocolGetDriverTitle");
    if (!getTitle) return;
    // The driver writes into the host's 80-byte buffer; give it room to spare and keep 79.
    char title[VL_DRIVER_TITLE_SIZE * 4] = {};
    getTitle(title);
    title[sizeof title - 1] = '\0';
    entry.title = CapName(title);

    auto getMajor = Symbol<PFN_ProtocolGetDriverVersionMajor>(module, "ProtocolGetDriverVersionMajor");
    if (!getMajor) {
        Box(mainWindow, Format("DLL Major Version information not found.\nfilename=%s", entry.fileName.c_str()),
            "Unknown Version");
        return;
    }
    entry.versionMajor = static_cast<int16_t>(getMajor());
    if (entry.versionMajor != VL_DRIVER_VERSION_MAJOR) {
        Box(mainWindow,
            Format("DLL Major Version mismatched.\nTARVISK Version = %d\n%s file Version = %d",
                   VL_DRIVER_VERSION_MAJOR, entry.fileName.c_str(), entry.versionMajor),
            "Major Version Mismatched");
        return;
    }
    auto getMinor = Symbol<PFN_ProtocolGetDriverVersionMinor>(module, "ProtocolGetDriverVersionMinor");
    if (!getMinor) {
        Box(mainWindow, Format("DLL Minor Version information not found.\nfilename=%s", entry.fileName.c_str()),
            "Unknown Version");
        return;
    }
    entry.versionMinor = static_cast<int16_t>(getMinor());
    entry.usable = 1;
}

void ProtocolLoader::RefreshProtocolList(VlHostWindow* mainWindow, bool force) {
    std::vector<DriverListEntry> fresh;
    bool changed = false;

    // Only the program's own protocol folder is searched, and each library is loaded by its full
    // path there: nothing found on a library search path is ever loaded.
    std::u16string pattern = plat::Utf8ToUtf16(plat::JoinPath(protocolFolder_, "*.so"));
    CCeFileFind finder;
    int more = finder.FindFile(pattern.c_str());
    while (more) {
        more = finder.FindNextFile();
        if (finder.MatchesMask(kFileAttributeDirectory)) continue;
        DriverListEntry e;
        e.fileName = CapName(plat::Utf16ToUtf8(finder.GetFileName()));
        e.title = kNotProtocolFile;
        e.fileSize = static_cast<int32_t>(finder.GetLength());
        CeFileTime written;
        if (finder.GetLastWriteTime(&written)) {
            e.fileTimeLow = written.low;
            e.fileTimeHigh = written.high;
        }
        if (!force && FindCachedDriverEntry(e)) {
            fresh.push_back(std::move(e));
            continue;
        }
        changed = true;
        AskDriverVersions(mainWindow, LibraryPath(e.fileName), e);
        fresh.push_back(std::move(e));
    }
    finder.Close();

    {
        std::unique_lock lock(listMutex_);
        list_ = std::move(fresh);
    }
    if (changed) WriteProtocolList(mainWindow);
}

// ---- Binding --------------------------------------------------------------------------------------

int32_t ProtocolLoader::BuiltInProtocolType(const char* name) {
    if (!name) return PROTOCOL_TYPE_NONE;
    for (const Names& n : kBuiltInProtocols) {
        if (std::strcmp(name, n.name) == 0) return n.code;
    }
    if (std::strncmp(name, kDriverPrefix, std::strlen(kDriverPrefix)) == 0) return PROTOCOL_TYPE_DRIVER;
    return PROTOCOL_TYPE_NONE;
}

int32_t ProtocolLoader::ResolveProtocolType(VlHostWindow* mainWindow, const char* name,
                                            DriverFunctionTable& out) {
    int32_t type = BuiltInProtocolType(name);
    if (type != PROTOCOL_TYPE_DRIVER) return type;
    return BindDriver(mainWindow, name + std::strlen(kDriverPrefix), out) ? PROTOCOL_TYPE_DRIVER
                                                                          : PROTOCOL_TYPE_NONE;
}

void ProtocolLoader::ReportProcNotFound(VlHostWindow* mainWindow, const std::string& path,
                                        const char* name) {
    const char* format = Korean() ? "%s\nProc을 찾을 수 없습니다.\nProtocol 파일이 아니거나 Version이 다름"
                                  : "%s\nProc not found.\nIt's not Protocol file or Version mismatched";
    char text[512];
    std::snprintf(text, sizeof text, format, name);
    Box(mainWindow, text, path);
}

bool ProtocolLoader::HandOverHostFunctions(VlHostWindow* mainWindow, void* module,
                                           const std::string& path) {
    // Rows 1 to 18 must have their setter; rows 19 to 34 are handed over when present.
#define VL_HAND_OVER(num, name, ret, params, kind, gen)                                         \
    {                                                                                           \
        auto setter = Symbol<PFN_ProtocolSetProc##name>(module, "ProtocolSetProc" #name);       \
        if (setter) {                                                                           \
            setter(host_.name);                                                                 \
        } else if (num <= VL_HOST_CALLBACK_REQUIRED_COUNT) {                                    \
            ReportProcNotFound(mainWindow, path, "ProtocolSetProc" #name);                      \
            return false;                                                                       \
        }                                                                                       \
    }
    VL_HOST_CALLBACKS(VL_HAND_OVER)
#undef VL_HAND_OVER
    return true;
}

int ProtocolLoader::BindDriver(VlHostWindow* mainWindow, const char* title, DriverFunctionTable& out) {
    out = DriverFunctionTable{};
    if (!title) return 0;

    DriverListEntry entry;
    bool found = false;
    {
        std::shared_lock lock(listMutex_);
        for (const DriverListEntry& e : list_) {
            if (e.usable && SameNoCase(e.title, title)) {
                entry = e;
                found = true;
                break;
            }
        }
    }
    if (!found) return 0;

    std::string path = LibraryPath(entry.fileName);
    void* module = plat::LoadModule(path);
    if (!module) {
        Box(mainWindow, path, "Protocol 파일을 찾을 수 없습니다.");
        return 0;
    }

    // Everything is bound into a table of our own and handed to the port only when the whole
    // binding succeeded: a port whose binding failed never holds pointers into an unloaded
    // library, nor a module handle it would free a second time.
    DriverFunctionTable t{};
    t.module = module;
    auto fail = [&](const char* missing) {
        if (missing) ReportProcNotFound(mainWindow, path, missing);
        plat::FreeModule(module);
        return 0;
    };
#define VL_REQUIRE(field, type, name)                      \
    t.field = Symbol<type>(module, name);                  \
    if (!t.field) return fail(name);
    VL_REQUIRE(init, PFN_ProtocolInit, "ProtocolInit")
    VL_REQUIRE(unInit, PFN_ProtocolUnInit, "ProtocolUnInit")
    VL_REQUIRE(drawMethodTitle, PFN_ProtocolDrawMethodTitle, "ProtocolDrawMethodTitle")
    VL_REQUIRE(drawMethod, PFN_ProtocolDrawMethod, "ProtocolDrawMethod")
    VL_REQUIRE(read, PFN_ProtocolRead, "ProtocolRead")
    VL_REQUIRE(writeBit, PFN_ProtocolWriteBit, "ProtocolWriteBit")
    VL_REQUIRE(writeWord, PFN_ProtocolWriteWord, "ProtocolWriteWord")
#undef VL_REQUIRE
    t.getErrMsg = Symbol<PFN_ProtocolGetErrMsg>(module, "ProtocolGetErrMsg");
    t.getErrMsg2 = Symbol<PFN_ProtocolGetErrMsg2>(module, "ProtocolGetErrMsg2");

    if (!HandOverHostFunctions(mainWindow, module, path)) return fail(nullptr);
    t.writeBlock = Symbol<PFN_ProtocolWriteBlock>(module, "ProtocolWriteBlock");

    auto checkStruct = Symbol<PFN_ProtocolCheckStruct>(module, "ProtocolCheckStruct");
    if (!checkStruct) return fail("ProtocolCheckStruct");
    int32_t check = checkStruct(localPortSize_, scanMethodSize_, deviceSize_);
    if (check != 0) {
        const char* text;
        switch (check) {
            case 1: text = "LOCAL_PORT_STRUCT Size가 서로 맞지 않습니다.\nDLL과 tarvisk의 버전이 서로 다름"; break;
            case 2: text = "SCAN_METHOD_STRUCT Size가 서로 맞지않습니다.\nDLL과 tarvisk의 버전이 서로 다름"; break;
            case 3: text = "DEVICE_STRUCT Size가 서로 맞지않습니다.\nDLL과 tarvisk의 버전이 서로 다름"; break;
            default: text = "STRUCT Size가 서로 맞지않습니다.\nDLL과 tarvisk의 버전이 서로 다름"; break;
        }
        Box(mainWindow, text, path);
        return fail(nullptr);
    }
    out = t;
    return 1;
}

void ProtocolLoader::UnloadDriver(DriverFunctionTable& table) {
    if (table.module) plat::FreeModule(table.module);
    table = DriverFunctionTable{};
}

void ProtocolLoader::BindPortProtocol(VlHostWindow* mainWindow, ScanPort& port, bool dualLine) {
    if (!port.active.load()) return;
    const char* name = port.protocolName;
    const char* option = port.protocolOptionText;
    if (dualLine && port.dualUseProtocol) {
        name = port.dualProtocolName;
        option = port.dualProtocolOptionText;
    }
    // The port's texts are fixed arrays: copy bounded and always terminated.
    char nameText[sizeof port.protocolName + 1] = {};
    std::memcpy(nameText, name, sizeof port.protocolName);
    std::memset(port.localPort.optionText, 0, sizeof port.localPort.optionText);
    std::memcpy(port.localPort.optionText, option,
                std::min(sizeof port.localPort.optionText - 1, strnlen(option, sizeof port.protocolOptionText)));

    port.protocolType = ResolveProtocolType(mainWindow, nameText, port.driver);
    switch (port.protocolType) {
        case PROTOCOL_TYPE_NONE: {
            const char* format = Korean() ? "알 수 없는 PROTOCOL 종류입니다.\n%s" : "undefined PROTOCOL type.\n%s";
            char text[256];
            std::snprintf(text, sizeof text, format, nameText);
            if (host_.MessageDisplay) host_.MessageDisplay(WithScanFileProblem(port, text).c_str());
            break;
        }
        case PROTOCOL_TYPE_DRIVER:
            port.driver.init(mainWindow, &port.localPort);
            break;
        case PROTOCOL_TYPE_NET_CLIENT_MULTI:
            if (netClientMultiStarter_) netClientMultiStarter_(port);
            break;
        default:
            break;
    }
}

// ---- Operations no screen offers --------------------------------------------------------------

std::vector<std::string> ProtocolLoader::DriverChoiceNames() const {
    std::vector<std::string> names;
    std::shared_lock lock(listMutex_);
    for (const DriverListEntry& e : list_) {
        if (e.usable) names.push_back(kDriverPrefix + e.title);
    }
    return names;
}

int ProtocolLoader::ShowDriverOptionDialog(VlHostWindow* parent, const char* name, intptr_t a,
                                           intptr_t b, intptr_t c) {
    auto notSupported = [&] {
        Box(parent,
            Korean() ? "이 프로토콜은 프로토콜 설정 대화상자를\n지원하지 않습니다."
                     : "This protocol is not supported Config Dialog.",
            name ? name : "");
        return 0;
    };
    if (!name || std::strncmp(name, kDriverPrefix, std::strlen(kDriverPrefix)) != 0) return notSupported();
    const char* title = name + std::strlen(kDriverPrefix);
    std::string fileName;
    {
        std::shared_lock lock(listMutex_);
        for (const DriverListEntry& e : list_) {
            if (e.title == title) {  // letter case included here
                fileName = e.fileName;
                break;
            }
        }
    }
    if (fileName.empty()) return notSupported();
    std::string path = LibraryPath(fileName);
    void* module = plat::LoadModule(path);
    if (!module) {
        Box(parent, Format("LoadLibrary failed (%s file)", path.c_str()), "DLL Error");
        return 0;
    }
    auto option = Symbol<PFN_ProtocolConfigOption_8_2>(module, "ProtocolConfigOption_8_2");
    int result = 0;
    if (option) {
        result = option(parent, a, b, c) == 1 ? 1 : 0;
    }
    plat::FreeModule(module);
    return option ? result : notSupported();
}

ProtocolLoader& Loader() {
    static ProtocolLoader loader;
    return loader;
}
