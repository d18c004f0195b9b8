#include "scanner/devices/modem_device.h"

#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/comma_block_string.h"
#include "common/ini_file.h"
#include "common/system/language.h"
#include "common/system/storage.h"
#include "common/timers.h"
#include "platform/clock.h"
#include "platform/utf.h"
#include "scanner/host/last_message.h"
#include "scanner/host/port_system_words.h"
#include "scanner/host/scan_port.h"

namespace {

// Time limits of the dialogue, in seconds.
constexpr int32_t kInitReplyLimit = 3;
constexpr int32_t kDialResultLimit = 40;
constexpr int32_t kEscapeReplyLimit = 2;
constexpr int kEscapeTries = 3;
// The pause between two looks at the line while an escape or hang-up command waits for its "OK".
constexpr uint32_t kReplyPollMs = 10;

// Status bits of the port: 16 while a call is up, 17 mirrors TelAutoConnection.
constexpr uint16_t kConnectedBit = 16;
constexpr uint16_t kAutoConnectBit = 17;

constexpr int kResponseChars = 80;  // holds at most 79 characters and the terminator
constexpr int kReadLineBytes = 10;  // bytes taken from the line per look
constexpr int kInitCommandChars = 30;
constexpr uint8_t kEscapeByte = 0x1B;

struct ModemLine {
    // Taken by the dial step, the hang-up, the close and the transfers of the owning port, so a
    // hang-up from the status view never closes the serial port under a running step or read.
    std::mutex lock;
    int32_t owner = -1;  // port number using the line, -1 when free
    int32_t state = kModemInitSent;
    SecondTimer timer;
    int32_t responseLength = 0;
    char response[kResponseChars] = {};
};

ModemLine* LineTable() {
    // Built on first use: the timers read the process clock, which must exist by then.
    static ModemLine lines[kModemLineCount];
    return lines;
}

ModemLine& LineOf(const ModemDevice& device) { return LineTable()[device.com.serialIndex]; }

bool IsKorean() { return LangIsKorean() != 0; }

struct StatusText {
    const char16_t* english;
    const char16_t* korean;
};

constexpr StatusText kNoNumber{u"Telephone number not defined.", u"전화번호 설정안됨(빈칸)"};
constexpr StatusText kOpenFailed{u"Modem Open Failed.", u"모뎀열기 실패"};
constexpr StatusText kInitTimeOut{u"Modem initial command time out.", u"모뎀 초기화 명령 시간초과"};
constexpr StatusText kCallTimeOut{u"Call Time out", u"전화 걸기 시간초과"};
constexpr StatusText kLineBusy{u"Line Busy", u"통화 중"};
constexpr StatusText kErrorResponse{u"Modem ERROR Response", u"모뎀이 ERROR 응답"};
constexpr StatusText kNoDialTone{u"No DialTone", u"발신음 없음"};
constexpr StatusText kNormal{u"Normal", u"정상"};

void SetText(ModemDevice& device, const StatusText& text) {
    const char16_t* chosen = IsKorean() ? text.korean : text.english;
    size_t n = plat::U16Length(chosen, kModemStatusChars - 1);
    std::memcpy(device.statusText, chosen, n * sizeof(char16_t));
    device.statusText[n] = u'\0';
}

void SetCallTimeNow(ModemDevice& device) {
    const SYSTEMTIME now = GetLocalSystemTime();
    std::lock_guard guard(device.displayLock);
    device.callTime = now;
}

// A time limit the timer can compare: the records hold unsigned counts.
int32_t LimitOf(uint32_t seconds) { return seconds > INT32_MAX ? INT32_MAX : static_cast<int32_t>(seconds); }

// Whole seconds the timer has counted, up to `limit` (the timer only answers whether a limit is
// reached, so the count is found by halving).
int32_t ElapsedUpTo(SecondTimer& timer, int32_t limit) {
    int32_t low = 0, high = limit;
    while (low < high) {
        int32_t mid = low + (high - low + 1) / 2;
        if (timer.IsExpired(mid)) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    return low;
}

// TELNUMBER is a fixed field of the scan record: it need not be terminated.
size_t NumberLength(const TelNumberRecord& tel) { return strnlen(tel.telNumber, sizeof tel.telNumber); }

void ModemSetStatus(ModemDevice& device, const StatusText& text) {
    std::lock_guard guard(device.displayLock);
    device.errorCount.fetch_add(1, std::memory_order_relaxed);
    SetText(device, text);
}

void ModemResetStatus(ModemDevice& device) {
    std::lock_guard guard(device.displayLock);
    device.errorCount.store(0, std::memory_order_relaxed);
    SetText(device, kNormal);
}

void ModemSetConnectedBit(const ModemDevice& device, bool on) {
    SetPortStatusBitByIndex(device.portNumber, kConnectedBit, on ? 1 : 0);
}

void ModemRelease(ModemDevice& device, ModemLine& line) {
    line.owner = -1;
    device.connectRequest.store(0, std::memory_order_relaxed);
    ModemSetConnectedBit(device, false);
}

void ModemSetTimeLeft(ModemDevice& device, const SYSTEMTIME& record) {
    std::lock_guard guard(device.displayLock);
    if (record.second != device.timeLeft.second) device.timeLeft = record;
}

// A countdown of the dialling or of the call: only hour, minute and second are filled.
void SetCountdown(ModemDevice& device, int64_t secondsLeft) {
    if (secondsLeft < 0) secondsLeft = 0;
    SYSTEMTIME record{};
    record.minute = static_cast<uint16_t>(secondsLeft / 60);
    record.second = static_cast<uint16_t>(secondsLeft % 60);
    ModemSetTimeLeft(device, record);
}

// Whether a call is due, and the minutes to the next automatic call for the views.
bool ModemTimeToDial(ModemDevice& device, const TelNumberRecord& tel) {
    const SYSTEMTIME now = GetLocalSystemTime();
    SYSTEMTIME callTime;
    {
        std::lock_guard guard(device.displayLock);
        callTime = device.callTime;
    }
    const int64_t sinceCall =
        static_cast<int64_t>(MinuteNumberOfSystemTime(now)) - MinuteNumberOfSystemTime(callTime);
    int64_t remaining = static_cast<int64_t>(tel.telConnectCicle) - sinceCall;
    if (remaining < 0) remaining = 0;
    SYSTEMTIME left = now;
    if (remaining == 0) {
        left.hour = left.minute = left.second = 0;
    } else {
        left.hour = static_cast<uint16_t>((remaining - 1) / 60);
        left.minute = static_cast<uint16_t>((remaining - 1) % 60);
        left.second = static_cast<uint16_t>(59 - now.second);
    }
    ModemSetTimeLeft(device, left);
    return device.connectRequest.load(std::memory_order_relaxed) != 0 ||
           (tel.telAutoConnection != 0 && remaining == 0);
}

// Takes up to ten bytes off the line into the line's response; true when they completed a line.
// The response keeps at most 79 characters: the rest of a longer line is dropped.
bool ModemReadLine(ModemDevice& device, ModemLine& line) {
    for (int i = 0; i < kReadLineBytes; ++i) {
        uint8_t byte = 0;
        if (ComDeviceRead(device.com, &byte, 1) != 1) break;
        if (byte == '\r' || byte == '\n') {
            if (line.responseLength == 0) continue;
            line.response[line.responseLength] = '\0';
            line.responseLength = 0;
            return true;
        }
        if (line.responseLength < kResponseChars - 1) line.response[line.responseLength++] = static_cast<char>(byte);
    }
    return false;
}

bool ModemGotOk(ModemDevice& device, ModemLine& line) {
    return ModemReadLine(device, line) && std::strcmp(line.response, "OK") == 0;
}

void ModemSendText(ModemDevice& device, const char* text) {
    ComDeviceWrite(device.com, reinterpret_cast<const uint8_t*>(text), static_cast<int>(std::strlen(text)));
}

void ModemSendByte(ModemDevice& device, uint8_t byte) { ComDeviceWrite(device.com, &byte, 1); }

// The number one character per write, as the modem takes it; '.' is the dial pause ','.
void ModemSendNumber(ModemDevice& device, const TelNumberRecord& tel) {
    const size_t length = NumberLength(tel);
    for (size_t i = 0; i < length; ++i) {
        char c = tel.telNumber[i];
        ModemSendByte(device, static_cast<uint8_t>(c == '.' ? ',' : c));
    }
}

// -1 failed (status set), 1 connected, 0 no answer yet.
int ModemDialResult(ModemDevice& device, ModemLine& line) {
    if (!ModemReadLine(device, line)) return 0;
    const char* reply = line.response;
    if (std::strncmp(reply, "CONNECT", 7) == 0) return 1;
    if (std::strcmp(reply, "BUSY") == 0) {
        ModemSetStatus(device, kLineBusy);
        return -1;
    }
    if (::strcasecmp(reply, "ERROR") == 0) {
        ModemSetStatus(device, kErrorResponse);
        ModemSendText(device, "ATZ\r");
        return -1;
    }
    if (::strcasecmp(reply, "NO DIALTONE") == 0) {
        ModemSetStatus(device, kNoDialTone);
        ModemSendText(device, "ATZ\r");
        return -1;
    }
    return 0;
}

// Sends the command and waits up to two seconds for its "OK", three times at most.
void SendUntilOk(ModemDevice& device, ModemLine& line, const char* command) {
    for (int attempt = 0; attempt < kEscapeTries; ++attempt) {
        ModemSendText(device, command);
        SecondTimer timer;
        timer.Reset();
        for (;;) {
            if (ModemGotOk(device, line)) return;
            if (timer.IsExpired(kEscapeReplyLimit)) break;
            plat::SleepMs(kReplyPollMs);
        }
    }
}

void ModemEscape(ModemDevice& device, ModemLine& line) { SendUntilOk(device, line, "+++"); }

void ModemHangUpCommand(ModemDevice& device, ModemLine& line) { SendUntilOk(device, line, "ATH\r"); }

// Ends a call that is up: back to command mode, hang up, and the call counts as completed.
void EndCall(ModemDevice& device, ModemLine& line) {
    ModemEscape(device, line);
    ModemHangUpCommand(device, line);
    ModemResetStatus(device);
    ComDeviceClose(device.com);
    SetCallTimeNow(device);
    ModemRelease(device, line);
}

// "Command" of section "Init" in the modem file of the serial port, at most 30 characters.
std::string ModemReadInitCommand(const ModemDevice& device) {
    std::u16string folder;
    GetProjectFolder(folder);
    char name[32];
    std::snprintf(name, sizeof name, "\\scan\\modem%03d.ini", device.com.serialIndex);
    const std::u16string path = folder + plat::Utf8ToUtf16(name);
    char16_t command[160] = {};
    IniGetStringW(u"Init", u"Command", u"AT &C1 B0", command, 160, path.c_str());
    std::string narrow = plat::Utf16ToUtf8(std::u16string_view(command, plat::U16Length(command, 159)));
    if (narrow.size() > kInitCommandChars) {
        size_t cut = kInitCommandChars;
        // Never end on half of a character.
        while (cut > 0 && (static_cast<uint8_t>(narrow[cut]) & 0xC0) == 0x80) --cut;
        narrow.resize(cut);
    }
    return narrow;
}

int StepOwnedLine(ModemDevice& device, ModemLine& line, const TelNumberRecord& tel) {
    switch (line.state) {
    case kModemInitSent:
        if (line.timer.IsExpired(kInitReplyLimit)) {
            ComDeviceClose(device.com);
            line.owner = -1;
            ModemSetStatus(device, kInitTimeOut);
            return 0;
        }
        if (ModemGotOk(device, line)) {
            line.state = kModemDialling;
            line.timer.Reset();
            line.responseLength = 0;
            ComDeviceClear(device.com);
            ModemSendText(device, "ATDT ");
            ModemSendNumber(device, tel);
            ModemSendText(device, "\r");
        }
        return 0;
    case kModemDialling: {
        if (line.timer.IsExpired(kDialResultLimit)) {
            ModemSendByte(device, kEscapeByte);
            ComDeviceClose(device.com);
            line.owner = -1;
            ModemSetStatus(device, kCallTimeOut);
            return 0;
        }
        SetCountdown(device, kDialResultLimit - ElapsedUpTo(line.timer, kDialResultLimit));
        const int result = ModemDialResult(device, line);
        if (result == -1) {
            ComDeviceClose(device.com);
            line.owner = -1;
            return 0;
        }
        if (result == 1) {
            line.state = kModemConnected;
            line.timer.Reset();
            SetCallTimeNow(device);
            ModemSetConnectedBit(device, true);
            return 1;
        }
        return 0;
    }
    case kModemConnected: {
        if (device.connectRequest.load(std::memory_order_relaxed) != 0 && device.manualCallLimit == 0) return 1;
        const int32_t limit = LimitOf(tel.telConnectingTime);
        if (line.timer.IsExpired(limit)) {
            EndCall(device, line);
            return 0;
        }
        SetCountdown(device, static_cast<int64_t>(limit) - ElapsedUpTo(line.timer, limit));
        return 1;
    }
    default: return 0;
    }
}

}  // namespace

int ModemOpen(ModemDevice& device, CommaBlockString& fields, const ScanPort* port) {
    // The embedded line reports on its owner's code view and messages, not on port 0's.
    device.com.portNumber = device.portNumber;
    ComDeviceParse(device.com, fields);
    SetCallTimeNow(device);
    device.manualCallLimit = port ? port->telConnectingTimeOnManual : 60;
    const uint8_t autoConnection = port ? port->telRecord.telAutoConnection : 1;

    const int serialNumber = device.com.serialIndex + 1;
    if (device.com.serialIndex < 0 || device.com.serialIndex >= kModemLineCount) {
        char text[160];
        std::snprintf(text, sizeof text,
                      IsKorean() ? "COM%d: Modem 은 1~256까지 사용할 수 있습니다." : "COM%d: Modem port can use 1~256.",
                      serialNumber);
        MessageDisplay(text);
        return 0;
    }
    ModemLine& line = LineOf(device);
    {
        std::lock_guard guard(line.lock);
        // While another port of ours holds the line its serial port is open, and a probe would
        // find it taken: the port exists and is in use by this program, which is all the probe is
        // for. A line another port holds stays with it.
        const bool heldByOther = line.owner != -1 && line.owner != device.portNumber;
        // The serial driver's queue sizes are fixed on this system: there is nothing to set up.
        if (!heldByOther && !ComDeviceProbe(device.com, "Modem OpenComm")) return 0;
        if (line.owner == device.portNumber) line.owner = -1;
    }
    SetPortStatusBitByIndex(device.portNumber, kAutoConnectBit, autoConnection != 0 ? 1 : 0);
    return 1;
}

int ModemClose(ModemDevice& device) {
    ModemLine& line = LineOf(device);
    std::lock_guard guard(line.lock);
    if (line.owner != device.portNumber) {
        ComDeviceClose(device.com);
        return 1;
    }
    if (line.state == kModemConnected) {
        ModemEscape(device, line);
        ModemHangUpCommand(device, line);
    } else {
        ModemSendByte(device, kEscapeByte);
    }
    line.owner = -1;
    return ComDeviceClose(device.com);
}

int ModemRead(ModemDevice& device, uint8_t* buffer, int maximum) {
    std::lock_guard guard(LineOf(device).lock);
    return ComDeviceRead(device.com, buffer, maximum);
}

int ModemWrite(ModemDevice& device, const uint8_t* data, int length) {
    std::lock_guard guard(LineOf(device).lock);
    return ComDeviceWrite(device.com, data, length);
}

int ModemClear(ModemDevice& device) {
    std::lock_guard guard(LineOf(device).lock);
    return ComDeviceClear(device.com);
}

int ModemDialStep(ModemDevice& device, TelNumberRecord* tel) {
    if (tel == nullptr) return 0;
    ModemLine& line = LineOf(device);
    std::lock_guard guard(line.lock);
    if (line.owner == device.portNumber) return StepOwnedLine(device, line, *tel);
    if (line.owner != -1) {
        ModemTimeToDial(device, *tel);  // only for this port's countdown
        return 0;
    }
    line.owner = device.portNumber;
    if (device.errorCount.load(std::memory_order_relaxed) >= kModemFailureLimit) {
        ModemRelease(device, line);
        return 0;
    }
    if (NumberLength(*tel) == 0) {
        ModemSetStatus(device, kNoNumber);
        line.owner = -1;
        return 0;
    }
    if (!ModemTimeToDial(device, *tel)) {
        line.owner = -1;
        return 0;
    }
    if (!ComDeviceOpen(device.com)) {
        ModemSetStatus(device, kOpenFailed);
        line.owner = -1;
        return 0;
    }
    line.state = kModemInitSent;
    line.timer.Reset();
    line.responseLength = 0;
    ComDeviceClear(device.com);
    ModemSendText(device, ModemReadInitCommand(device).c_str());
    ModemSendText(device, "\r");
    return 0;
}

void ModemConnect(ModemDevice& device) { device.connectRequest.store(1, std::memory_order_relaxed); }

void ModemHangUp(ModemDevice& device) {
    ModemLine& line = LineOf(device);
    std::lock_guard guard(line.lock);
    if (line.owner != device.portNumber) return;
    switch (line.state) {
    case kModemInitSent:
        ComDeviceClose(device.com);
        ModemRelease(device, line);
        break;
    case kModemDialling:
        ModemSendByte(device, kEscapeByte);
        ComDeviceClose(device.com);
        ModemRelease(device, line);
        break;
    default: EndCall(device, line); break;
    }
}

void ModemSetAutoConnect(ModemDevice& device, TelNumberRecord* tel, int value) {
    if (tel != nullptr) tel->telAutoConnection = static_cast<uint8_t>(value);
    SetPortStatusBitByIndex(device.portNumber, kAutoConnectBit, value != 0 ? 1 : 0);
}

void ModemClearError(ModemDevice& device) { ModemResetStatus(device); }

int ModemErrorCount(ModemDevice& device) { return device.errorCount.load(std::memory_order_relaxed); }

void ModemStatusText(ModemDevice& device, std::u16string& out) {
    std::lock_guard guard(device.displayLock);
    out.assign(device.statusText, plat::U16Length(device.statusText, kModemStatusChars));
}

void ModemCallTime(ModemDevice& device, SYSTEMTIME& out) {
    std::lock_guard guard(device.displayLock);
    out = device.callTime;
}

void ModemTimeLeft(ModemDevice& device, SYSTEMTIME& out) {
    std::lock_guard guard(device.displayLock);
    out = device.timeLeft;
}

int ModemLineOwner(int serialIndex) {
    if (serialIndex < 0 || serialIndex >= kModemLineCount) return -1;
    ModemLine& line = LineTable()[serialIndex];
    std::lock_guard guard(line.lock);
    return line.owner;
}
