// The server files: "<project>\SCAN\SERVER\serv%04d.ini", one per instance.
#include <cstdio>
#include <string>
#include <vector>

#include "common/comma_block_string.h"
#include "common/ini_file.h"
#include "common/text_number.h"
#include "common/system/storage.h"
#include "platform/utf.h"
#include "scanner/host/daily_log.h"
#include "scanner/host/last_message.h"
#include "scanner/host/project_paths.h"
#include "scanner/netserver/server_internal.h"

namespace {

std::u16string WidePath(int n) { return plat::Utf8ToUtf16(ServerFilePath(n)); }

int32_t ConnectMethodOf(const std::string& text) {
    // Compared with case: "tcp/ip" is no method at all.
    if (text == "NULL") return kConnectNull;
    if (text == "Modem") return kConnectModem;
    if (text == "TCP/IP") return kConnectTcp;
    if (text == "UDP/IP") return kConnectUdp;
    return kConnectNone;
}

const char* ConnectMethodText(int32_t method) {
    switch (method) {
        case kConnectNull: return "NULL";
        case kConnectModem: return "Modem";
        case kConnectTcp: return "TCP/IP";
        case kConnectUdp: return "UDP/IP";
        default: return "None";
    }
}

// "Allowed Clients": dotted addresses separated by commas, each entry read whole (cut short, the
// last entry of a long list could become another address: 192.168.1.125 read as 192.168.1.12).
// An empty or blank entry is skipped wherever it stands: a stray comma must neither end the list
// (shutting out every address after it) nor, before the first entry, leave it unread (letting
// everyone in). A list that is given (any character but blanks) restricts the instance even when
// none of its entries can be read, so a mistyped list shuts clients out instead of letting
// everyone in; the entries that are no address are kept to be named.
struct ClientList {
    netserver::ClientFilter filter;
    std::vector<std::string> unreadable;
};

ClientList ReadClientFilter(const std::string& text) {
    ClientList list;
    list.filter.restricted = text.find_first_not_of(" \t") != std::string::npos;
    CommaBlockString fields(text.c_str());
    std::u16string entry;
    while (!fields.IsEnd()) {
        fields.GetTokenString(entry);
        std::string address;
        address.reserve(entry.size());
        for (char16_t c : entry) address.push_back(static_cast<char>(c));
        while (!address.empty() && (address.back() == ' ' || address.back() == '\t')) address.pop_back();
        if (address.empty()) continue;
        uint32_t value = 0;
        if (netserver::ParseDottedAddress(address, value)) {
            list.filter.allowed.push_back(value);
        } else {
            list.unreadable.push_back(address);
        }
    }
    return list;
}

// What the server file says that the instance cannot take as written, with the file named, in
// the status line and the daily log (the status line holds one message; with several instances
// only the last would be seen).
void ReportServerFile(int n, const std::string& what) {
    char file[64];
    std::snprintf(file, sizeof file, "Tarvisk Network Memory Server serv%04d.ini: ", n);
    const std::string message = file + what;
    MessageDisplay(message.c_str());
    AppendDailyLog(message);
}

// The entries of a given list that are no address are named once, when the file is read; a list
// that lets nobody in says so, since every client it turns away is otherwise only one more
// refusal.
void ReportClientList(int n, const ClientList& list) {
    if (!list.filter.restricted) return;
    std::string what;
    if (!list.unreadable.empty()) {
        what = "[tcp/ip] Allowed Clients ";
        for (size_t i = 0; i < list.unreadable.size(); ++i) {
            if (i > 0) what += ", ";
            what += "\"" + list.unreadable[i] + "\"";
        }
        what += list.unreadable.size() == 1 ? " is not an address; left out" : " are not addresses; left out";
        if (list.filter.allowed.empty()) what += "; no client may connect";
    } else if (list.filter.allowed.empty()) {
        what = "[tcp/ip] Allowed Clients holds no address; no client may connect";
    }
    if (!what.empty()) ReportServerFile(n, what);
}

// A setting that cannot be carried out as written: the instance is not started, and the file and
// the key are named (in the status line and the daily log) rather than the value being cut into
// something else.
void RefuseInstance(ServerInstance& s, int n, const std::string& what) {
    ReportServerFile(n, what + "; the server is not started");
    s.connectMethod = kConnectNone;
}

void ResetInstance(ServerInstance& s, int n) {
    s.index = n;
    s.connectMethod = kConnectNone;
    s.linkUp = 0;
    s.ownThread = 0;
    s.threadId = 0;
    s.threadStopped = 0;
    s.threadRun = 0;
    s.pauseRequest = 0;
    s.pauseAck = 0;
    s.sendDelayMs = 0;
    s.sendOnlyChange = 0;
    s.sendBlockSize = 0;
    s.sendDelayWatch = TickStopwatch();
    s.gate.reset();
    s.streaming = 0;
    for (auto& word : s.portMask) word = 0;
    s.idleTimer = SecondTimer();
    s.heardTimer = SecondTimer();
    s.retryTimer = SecondTimer();
    s.retryCount = 0;
    s.listenSocket.Close();
    s.waitingClients.Clear();
    s.tcpPort = 0;
    s.comSetting = netserver::ComSetting();
    s.initialCommand.clear();
    s.traffic.reset();
    s.reopenPending = 0;
    s.clientVersionMajor = 0;
    s.clientVersionMinor = 0;
    s.bindAddress = 0;
    s.bindAddressValid = true;
    s.clientFilter = netserver::ClientFilter();
    s.clientAddress = 0;
    s.bindAddressText.clear();
    s.allowedClientsText.clear();
    netserver::PublishLinkState(s);
}

}  // namespace

void netserver::ReportOpenClientList(const ServerInstance& s) {
    if (s.clientFilter.restricted || (s.connectMethod != kConnectTcp && s.connectMethod != kConnectUdp)) return;
    ReportServerFile(s.index, "no [tcp/ip] Allowed Clients; every host may connect");
}

std::string ServerFilePath(int n) {
    char name[40];
    std::snprintf(name, sizeof name, "\\SCAN\\SERVER\\serv%04d.ini", n);
    return EngineProjectFolder() + name;
}

void LoadServerConfig(int n) {
    ServerInstance* s = GetServerInstance(n);
    if (s == nullptr) return;
    ResetInstance(*s, n);
    const std::u16string path = WidePath(n);
    const char16_t* p = path.c_str();

    s->connectMethod = ConnectMethodOf(IniGetString("config", "Connect Method", "None", p));
    s->ownThread = static_cast<uint8_t>(IniGetInt("config", "Thread", 1, p));
    s->sendDelayMs = IniGetInt("config", "nSendDelay", 0, p);
    s->sendOnlyChange = static_cast<uint8_t>(IniGetInt("config", "bSendOnlyChange", 0, p));
    int blockSize = IniGetInt("config", "nSendBlockSize", 500, p);
    if (blockSize < 0) blockSize = 1;
    if (blockSize > 500) blockSize = 500;
    s->sendBlockSize = blockSize;

    // The serial line's number and rate are read wide: one past what the line setting carries
    // would otherwise open another line (COM257 kept to 8 bits is COM1) or run at another rate.
    const std::string comText = IniGetString("Modem", "port", "COM1", p);
    const int64_t comNumber = comText.size() > 3 ? textnum::ReadDecimal(comText.c_str() + 3) : 0;
    const int64_t baud = textnum::ReadDecimal(IniGetString("Modem", "baud", "19200", p).c_str());
    if (s->connectMethod == kConnectNull) {
        char what[128];
        if (comNumber < 0 || comNumber > 256) {
            std::snprintf(what, sizeof what, "[Modem] port=COM%lld is not a serial port (COM1 ~ COM256)",
                          static_cast<long long>(comNumber));
            RefuseInstance(*s, n, what);
        } else if (baud < 0 || baud > 0xFFFFFFFFLL) {
            std::snprintf(what, sizeof what, "[Modem] baud=%lld is not a rate (0 ~ 4294967295)",
                          static_cast<long long>(baud));
            RefuseInstance(*s, n, what);
        }
    }
    s->comSetting.portIndex = static_cast<uint8_t>(comNumber - 1);
    s->comSetting.baud = static_cast<uint32_t>(baud);
    s->comSetting.parity = static_cast<uint8_t>(IniGetInt("Modem", "parity", 0, p));
    s->comSetting.dataBits = static_cast<uint8_t>(IniGetInt("Modem", "data", 8, p));
    s->comSetting.stopBits = static_cast<uint8_t>(IniGetInt("Modem", "stop", 1, p));
    s->initialCommand = IniGetString("Modem", "Initial Command", "AT &C1 B0", p);
    // A port past 65535 cut to 16 bits would listen where nobody looks ("port=99999" became
    // 34463): such an instance is refused, with its file and the number named. The number is
    // read wide, so one past 2^32 is not first cut to 32 bits into the port range.
    const int64_t port = IniGetInt64("tcp/ip", "port", 6000 + n, p);
    if (port < 0 || port > 0xFFFF) {
        if (s->connectMethod == kConnectTcp || s->connectMethod == kConnectUdp) {
            char what[96];
            std::snprintf(what, sizeof what, "port=%lld is not a port number (0 ~ 65535)", static_cast<long long>(port));
            RefuseInstance(*s, n, what);
        }
    } else {
        s->tcpPort = static_cast<uint16_t>(port);
    }

    // The access control is read whole: nothing of an address or a list is lost to a buffer.
    s->bindAddressText = IniGetString("tcp/ip", "Bind Address", "", p);
    if (!s->bindAddressText.empty()) {
        s->bindAddressValid = netserver::ParseDottedAddress(s->bindAddressText, s->bindAddress);
    }
    s->allowedClientsText = IniGetString("tcp/ip", "Allowed Clients", "", p);
    const ClientList clients = ReadClientFilter(s->allowedClientsText);
    s->clientFilter = clients.filter;
    s->clientFilter.instance = n;
    if (s->connectMethod == kConnectTcp || s->connectMethod == kConnectUdp) ReportClientList(n, clients);

    if (s->connectMethod != kConnectNone) s->traffic = std::make_unique<ServerTraffic>();
}

void SaveServerConfig(int n) {
    ServerInstance* s = GetServerInstance(n);
    if (s == nullptr) return;
    char folder[40];
    std::snprintf(folder, sizeof folder, "\\SCAN\\SERVER");
    CreateFolderPath(plat::Utf8ToUtf16(EngineProjectFolder() + folder).c_str());
    const std::u16string path = WidePath(n);
    const char16_t* p = path.c_str();
    char text[40];
    IniSetString("config", "Connect Method", ConnectMethodText(s->connectMethod), p);
    IniSetInt("config", "Thread", s->ownThread, p);
    IniSetInt("config", "nSendDelay", s->sendDelayMs, p);
    IniSetInt("config", "bSendOnlyChange", s->sendOnlyChange, p);
    IniSetInt("config", "nSendBlockSize", s->sendBlockSize, p);
    std::snprintf(text, sizeof text, "COM%d", s->comSetting.portIndex + 1);
    IniSetString("Modem", "port", text, p);
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(s->comSetting.baud));
    IniSetString("Modem", "baud", text, p);
    IniSetInt("Modem", "parity", s->comSetting.parity, p);
    IniSetInt("Modem", "data", s->comSetting.dataBits, p);
    IniSetInt("Modem", "stop", s->comSetting.stopBits, p);
    IniSetString("Modem", "Initial Command", s->initialCommand.c_str(), p);
    IniSetInt("tcp/ip", "port", s->tcpPort.load(), p);
    // The access control is kept through a save; a file without it stays without it.
    if (!s->bindAddressText.empty()) IniSetString("tcp/ip", "Bind Address", s->bindAddressText.c_str(), p);
    if (!s->allowedClientsText.empty()) IniSetString("tcp/ip", "Allowed Clients", s->allowedClientsText.c_str(), p);
}
