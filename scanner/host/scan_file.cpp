#include "scanner/host/scan_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

#include "common/comma_block_string.h"
#include "common/system/system_helpers.h"
#include "common/timers.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "scanner/devices/crypto/config_text_file.h"
#include "scanner/devices/crypto/crypto_channel.h"
#include "scanner/host/daily_log.h"
#include "scanner/host/last_message.h"
#include "scanner/host/port_system_words.h"
#include "scanner/host/port_table.h"
#include "scanner/host/project_paths.h"
#include "scanner/host/scan_memory.h"
#include "scanner/host/scan_port.h"
#include "scanner/host/watchdog_table.h"
#include "scanner/host/write_queue.h"

namespace {

bool KeyIs(const char* key, const char* name) { return std::strcmp(key, name) == 0; }
bool KeyIsAnyCase(const char* key, const char* name) { return strcasecmp(key, name) == 0; }

// Seconds as read from the file, and the same in milliseconds held to the 32-bit range (a huge
// seconds value must not overflow into a negative time-out).
int32_t SecondsToMs(int32_t seconds) {
    int64_t ms = static_cast<int64_t>(seconds) * 1000;
    if (ms > INT32_MAX) return INT32_MAX;
    if (ms < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(ms);
}

struct FileVersion {
    int a = 10, b = 3, c = 3, d = 0;
};

void ReadFileVersion(CommaBlockString& fields, FileVersion& version) {
    char text[80] = {};
    fields.GetToken(text, sizeof text);
    CommaBlockString parts(text);
    parts.SetSeparator('.');
    int32_t a = 0, b = 0, c = 0;
    parts.GetInt(a);
    parts.GetInt(b);
    parts.GetInt(c);
    version = FileVersion{a, b, c, 0};
}

void SetDefaults(ScanPort& port, int n) {
    LOCAL_PORT_STRUCT& lp = port.localPort;
    port.active = 0;
    lp.readTimeoutSec = 3;
    lp.writeTimeoutSec = 3;
    lp.readTimeoutMs = 2000;
    lp.writeTimeoutMs = 2000;
    lp.wordCount = 100;
    lp.floatCount = lp.dwordCount = lp.stringCount = lp.doubleCount = lp.int64Count = 0;
    lp.readMethods = nullptr;
    lp.readMethodCount = 0;
    port.portStats.Clear();
    port.lineStats[0].Clear();
    port.lineStats[1].Clear();
    port.protocolType = 0;
    port.deviceOpen = 0;
    lp.readPeriodMs = 0;
    lp.writePeriodMs = 0;
    lp.portNumber = n;
    port.title[0] = '\0';
    lp.driverState = nullptr;
    lp.responseTimer = new (std::nothrow) SecondTimer();
    port.telRecord.telNumber[0] = '\0';
    port.telRecord.telConnectCicle = 60;
    port.telRecord.telConnectingTime = 60;
    port.telConnectingTimeOnManual = 60;
    port.telRecord.telAutoConnection = 1;
    port.dualCauseTimeOut = 1;
    port.dualCauseCodeBad = 0;
    port.ownThread = 1;
    port.lastReadTick = port.lastWriteTick = plat::TickCount();
    port.computerDual = 0;
    port.computerDualOwnThread = 0;
    port.computerDualPeer[0] = u'\0';
    port.computerDualTimeOutCount = 0;
    port.computerDualUdpPort = 6700 + n;
}

void ReadComputerDual(ScanPort& port, CommaBlockString& fields) {
    int8_t on = 0, ownThread = 0;
    fields.GetChar(on);
    fields.GetChar(ownThread);
    char peer[kPortTextChars] = {};
    fields.GetToken(peer, sizeof peer);
    port.computerDual = static_cast<uint8_t>(on);
    port.computerDualOwnThread = static_cast<uint8_t>(ownThread);
    int i = 0;
    for (; i < kPortTextChars - 1 && peer[i] != '\0'; ++i) {
        port.computerDualPeer[i] = static_cast<char16_t>(static_cast<unsigned char>(peer[i]));
    }
    port.computerDualPeer[i] = u'\0';
    fields.GetInt(port.computerDualUdpPort);
    fields.GetInt(port.computerDualTimeOutCount);
}

// The read-method keyword of a key (";" in front allowed), or -1.
int ReadMethodType(const char* key) {
    static const char* const kKeywords[] = {"READ", "FLOAT", "DWORD", "STRING", "DOUBLE", "INT64"};
    const char* word = key[0] == ';' ? key + 1 : key;
    for (int type = 0; type < 6; ++type) {
        if (strcasecmp(word, kKeywords[type]) == 0) return type;
    }
    return -1;
}

// Applies one line; false when a read method could not be added (the rest of the file is skipped).
bool ApplyLine(void* mainWindow, ScanPort& port, std::vector<SCAN_METHOD_STRUCT>& methods,
               FileVersion& version, const char* line) {
    LOCAL_PORT_STRUCT& lp = port.localPort;
    CommaBlockString fields(line);
    char key[100] = {};
    fields.GetToken(key, sizeof key);

    int methodType = ReadMethodType(key);
    if (methodType >= 0) {
        return AddReadMethod(mainWindow, &port, methods, fields, line, static_cast<uint8_t>(methodType));
    }
    if (KeyIs(key, "ACTIVE")) {
        char value[20] = {};
        fields.GetToken(value, sizeof value);
        if (std::strcmp(value, "ON") == 0) port.active = 1;
        if (std::strcmp(value, "OFF") == 0) port.active = 0;
    } else if (KeyIs(key, "BUF_LENGTH")) {
        fields.GetInt(lp.wordCount);
    } else if (KeyIs(key, "BUF_LENGTH_FLOAT")) {
        fields.GetInt(lp.floatCount);
    } else if (KeyIs(key, "BUF_LENGTH_DWORD")) {
        fields.GetInt(lp.dwordCount);
    } else if (KeyIs(key, "BUF_LENGTH_STRING")) {
        fields.GetInt(lp.stringCount);
    } else if (KeyIs(key, "BUF_LENGTH_DOUBLE")) {
        fields.GetInt(lp.doubleCount);
    } else if (KeyIs(key, "BUF_LENGTH_INT64")) {
        fields.GetInt(lp.int64Count);
    } else if (KeyIs(key, "MAX_TIME_OUT_READ")) {
        fields.GetInt(lp.readTimeoutSec);
        lp.readTimeoutMs = SecondsToMs(lp.readTimeoutSec);
    } else if (KeyIs(key, "MAX_TIME_OUT_WRITE")) {
        fields.GetInt(lp.writeTimeoutSec);
        lp.writeTimeoutMs = SecondsToMs(lp.writeTimeoutSec);
    } else if (KeyIs(key, "TIMEOUT_MILLI_READ")) {
        fields.GetInt(lp.readTimeoutMs);
    } else if (KeyIs(key, "TIMEOUT_MILLI_WRITE")) {
        fields.GetInt(lp.writeTimeoutMs);
    } else if (KeyIs(key, "PROTOCOL")) {
        fields.GetToken(port.protocolName, kPortTextChars);
        fields.GetRest(port.protocolOptionText, kPortTextChars);
    } else if (KeyIs(key, "DEVICE")) {
        fields.GetRest(port.deviceText, kPortTextChars);
    } else if (KeyIs(key, "TITLE")) {
        fields.GetToken(port.title, sizeof port.title);
    } else if (KeyIs(key, "TELNUMBER")) {
        fields.GetToken(port.telRecord.telNumber, sizeof port.telRecord.telNumber);
    } else if (KeyIs(key, "TelConnectCicle")) {
        int32_t v = 0;
        fields.GetInt(v);
        port.telRecord.telConnectCicle = static_cast<uint32_t>(v);
    } else if (KeyIs(key, "TelConnectingTime")) {
        int32_t v = 0;
        fields.GetInt(v);
        port.telRecord.telConnectingTime = static_cast<uint32_t>(v);
    } else if (KeyIs(key, "TelAutoConnection")) {
        int8_t v = 0;
        fields.GetChar(v);
        port.telRecord.telAutoConnection = static_cast<uint8_t>(v);
    } else if (KeyIs(key, "TelConnectingTimeOnManual")) {
        fields.GetInt(port.telConnectingTimeOnManual);
    } else if (KeyIsAnyCase(key, "DualActive")) {
        int8_t v = 0;
        fields.GetChar(v);
        port.dualActive = static_cast<uint8_t>(v);
    } else if (KeyIsAnyCase(key, "DualDevice")) {
        fields.GetRest(port.dualDeviceText, kPortTextChars);
    } else if (KeyIsAnyCase(key, "DualCauseTimeOut")) {
        fields.GetInt(port.dualCauseTimeOut);
    } else if (KeyIsAnyCase(key, "DualCauseCodeBad")) {
        fields.GetInt(port.dualCauseCodeBad);
    } else if (KeyIsAnyCase(key, "DualProtocol")) {
        fields.GetToken(port.dualProtocolName, kPortTextChars);
        // Files before 10.3.4 had no option text of their own for the secondary line.
        if (IsVersionAtLeast(version.a, version.b, version.c, version.d, 10, 3, 4, 0)) {
            fields.GetRest(port.dualProtocolOptionText, kPortTextChars);
        } else {
            std::memcpy(port.dualProtocolOptionText, port.protocolOptionText, kPortTextChars);
        }
    } else if (KeyIsAnyCase(key, "DualUseProtocol")) {
        int8_t v = 0;
        fields.GetChar(v);
        port.dualUseProtocol = static_cast<uint8_t>(v);
    } else if (KeyIs(key, "ScanTime") || KeyIs(key, "ScanTimeRead")) {
        fields.GetInt(lp.readPeriodMs);
    } else if (KeyIs(key, "ScanTimeWrite")) {
        fields.GetInt(lp.writePeriodMs);
    } else if (KeyIsAnyCase(key, "ActiveThread")) {
        int8_t v = 0;
        fields.GetChar(v);
        port.ownThread = static_cast<uint8_t>(v);
    } else if (KeyIsAnyCase(key, "ThreadCycle")) {
        uint16_t v = 0;
        fields.GetUShort(v);
        port.threadCycleMs = static_cast<int16_t>(v);
    } else if (KeyIsAnyCase(key, "ComputerDual")) {
        ReadComputerDual(port, fields);
    } else if (KeyIsAnyCase(key, "UseStationInfo")) {
        int8_t v = 0;
        fields.GetChar(v);
        port.useStationInfo = static_cast<uint8_t>(v);
    } else if (KeyIsAnyCase(key, "FileVersion")) {
        ReadFileVersion(fields, version);
    }
    return true;
}

void CapCount(void* mainWindow, int32_t& count, const char* text) {
    if (count <= kMaxAreaCells) return;
    plat::ShowMessageBox(mainWindow, text, "buf too big", plat::kMbOk);
    count = kMaxAreaCells;
}

// Leaves a port whose load failed part-way inactive, so neither the scan step nor the write queue
// ever reaches its missing parts, and tells the watchdog not to wait for its thread.
void LeaveInactive(ScanPort& port, int n) {
    port.active = 0;
    SetWatchdogEntry(n, 0, port.ownThread);
}

}  // namespace

std::string WithScanFileProblem(const ScanPort& port, const char* text) {
    std::string out = text != nullptr ? text : "";
    const size_t problem = strnlen(port.scanFileProblem, sizeof port.scanFileProblem);
    if (problem == 0) return out;
    if (!out.empty() && out.back() != '\n') out += '\n';
    out.append(port.scanFileProblem, problem);
    return out;
}

std::string ScanFilePath(int port) {
    char name[32];
    std::snprintf(name, sizeof name, "\\SCAN\\SCAN.%03d", port);
    return EngineProjectFolder() + name;
}

std::string PortConfigFilePath(int port) {
    char name[32];
    std::snprintf(name, sizeof name, "\\SCAN\\Config_%03d.cfg", port);
    return EngineProjectFolder() + name;
}

int32_t ParseNumberHexSuffix(const char* text, uint8_t& hex) {
    hex = 0;
    if (text == nullptr || text[0] == '\0') return 0;
    std::size_t n = std::strlen(text);
    if (text[n - 1] == 'h' || text[n - 1] == 'H') {
        std::string digits(text, n - 1);
        CommaBlockString field(digits.c_str());
        int32_t value = 0;
        field.GetHex(value);
        hex = 1;
        return value;
    }
    // Leading digits with an optional sign; held to the 32-bit range.
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    int64_t value = 0;
    while (*p >= '0' && *p <= '9') {
        if (value <= INT64_C(1) << 40) value = value * 10 + (*p - '0');
        ++p;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

bool AddReadMethod(void* mainWindow, ScanPort* port, std::vector<SCAN_METHOD_STRUCT>& methods,
                   CommaBlockString& fields, const char* line, uint8_t dataType) {
    SCAN_METHOD_STRUCT m{};
    m.dataType = dataType;
    fields.GetToken(m.stationText, sizeof m.stationText);
    m.station = static_cast<uint16_t>(ParseNumberHexSuffix(m.stationText, m.hexFlags[0]));
    fields.GetToken(m.typeText, sizeof m.typeText);
    char address[100] = {};
    fields.GetToken(address, sizeof address);
    m.startAddress = ParseNumberHexSuffix(address, m.hexFlags[1]);
    int16_t bufferAddress = 0, readSize = 0;
    fields.GetShort(bufferAddress);
    fields.GetShort(readSize);
    m.bufferAddress = static_cast<uint16_t>(bufferAddress);
    m.readSize = static_cast<uint16_t>(readSize);
    fields.GetULong(m.extraParam[0]);
    fields.GetULong(m.extraParam[1]);
    m.enabled = (line != nullptr && line[0] == ';') ? 0 : 1;
    try {
        methods.push_back(m);
    } catch (const std::bad_alloc&) {
        plat::ShowMessageBox(mainWindow, "Scan Read method add unable because memory insufficent.",
                             "CommDeviceRead", plat::kMbOk);
        return false;
    }
    port->localPort.readMethodCount += 1;
    return true;
}

void LoadPortConfigFile(ScanPort* port) {
    CryptoChannel* channel = new (std::nothrow) CryptoChannel();
    if (channel != nullptr) {
        CryptoChannelInit(channel);
        channel->portNumber = port->localPort.portNumber;
    }
    port->cryptoChannel = channel;
    if (channel == nullptr) return;

    std::string path = plat::FindPathNoCase(plat::HostPath(PortConfigFilePath(port->localPort.portNumber)));
    if (path.empty()) return;
    // Plain text or the encrypted container: ConfigTextFile hands out the lines of either.
    ConfigTextFile file;
    file.Load(path);
    std::u16string line;
    while (file.ReadLine(line)) {
        CommaBlockStringW fields(line.c_str());
        std::u16string first;
        fields.GetTokenString(first);
        if (CryptoChannelIsBlockStart(channel, first)) CryptoChannelLoadOptions(channel, &file);
    }
    file.FreeReader();
    file.FreeText();
}

namespace {

// A byte a text file does not hold: NUL and the control codes but tab, line feed, vertical tab,
// form feed, carriage return and the end-of-file mark of old editors.
bool IsBinaryByte(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r' && c != 0x1A; }

bool LooksBinary(std::FILE* file) {
    unsigned char buffer[4096];
    size_t n = 0;
    bool binary = false;
    while (!binary && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        for (size_t i = 0; i < n && !binary; ++i) binary = IsBinaryByte(buffer[i]);
    }
    std::rewind(file);
    return binary;
}

// A scan file the port cannot work from still starts the port (as it always did), but says
// which port and file and what is wrong, on the status line and in the daily log. The port keeps
// the text for the messages of its start, which would otherwise replace it on the status line.
void ReportScanFileProblem(ScanPort& port, int n, const std::string& path, const char* problem) {
    char* text = port.scanFileProblem;
    std::snprintf(text, sizeof port.scanFileProblem, "Port %03d: scan file %s %s", n, path.c_str(), problem);
    MessageDisplay(text);
    AppendDailyLog(text);
}

}  // namespace

void LoadScanFile(void* mainWindow, int n) {
    ScanPort* record = GetScanPort(n);
    if (record == nullptr) return;
    ScanPort& port = *record;
    LOCAL_PORT_STRUCT& lp = port.localPort;

    SetDefaults(port, n);
    LoadPortConfigFile(&port);

    std::string path = plat::FindPathNoCase(plat::HostPath(ScanFilePath(n)));
    std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        // No scan file: the port simply stays inactive.
        SetWatchdogEntry(n, 0, port.ownThread);
        return;
    }
    port.active = 1;
    lp.wordCount = 200;
    port.countNextTry = 1;

    std::vector<SCAN_METHOD_STRUCT> methods;
    FileVersion version;
    char line[kScanLineBuffer];
    const bool binary = LooksBinary(file);
    bool anyLine = false;
    while (ReadTextLine(file, line, sizeof line)) {
        if (line[0] == '\0') continue;
        anyLine = true;
        if (!ApplyLine(mainWindow, port, methods, version, line)) break;
    }
    std::fclose(file);
    if (binary) {
        ReportScanFileProblem(port, n, path, "is not a text file");
    } else if (!anyLine) {
        ReportScanFileProblem(port, n, path, "is empty");
    } else if (port.deviceText[0] == '\0') {
        ReportScanFileProblem(port, n, path, "has no DEVICE line");
    } else if (port.protocolName[0] == '\0') {
        ReportScanFileProblem(port, n, path, "has no PROTOCOL line");
    }

    lp.readMethodCount = static_cast<int32_t>(methods.size());
    if (!methods.empty()) {
        lp.readMethods = new (std::nothrow) SCAN_METHOD_STRUCT[methods.size()];
        if (lp.readMethods == nullptr) {
            lp.readMethodCount = 0;
            ShowLocalMemoryError(mainWindow, u"at portBuf->scanMethod new");
            LeaveInactive(port, n);
            return;
        }
        std::memcpy(lp.readMethods, methods.data(), methods.size() * sizeof(SCAN_METHOD_STRUCT));
    }

    CapCount(mainWindow, lp.wordCount, "BUF_LENGTH > 100,000");
    CapCount(mainWindow, lp.floatCount, "BUF_LENGTH_FLOAT > 100,000");
    CapCount(mainWindow, lp.dwordCount, "BUF_LENGTH_DWORD > 100,000");
    CapCount(mainWindow, lp.stringCount, "BUF_LENGTH_STRING > 100,000");
    CapCount(mainWindow, lp.doubleCount, "BUF_LENGTH_DOUBLE > 100,000");
    CapCount(mainWindow, lp.int64Count, "BUF_LENGTH_INT64 > 100,000");

    CreateScanMemory(port);
    SelectPortLine(&port, 0);

    port.writeQueue = CreateWriteQueue();
    if (port.writeQueue == nullptr) {
        LeaveInactive(port, n);
        return;
    }
    SetWatchdogEntry(n, port.active, port.ownThread);
}
