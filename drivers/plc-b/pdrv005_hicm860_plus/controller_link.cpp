// The controller link of the HICM860 PLUS driver: datagrams of the driver's own socket to and
// from the controller, each exchange opening the socket, sending, waiting for the controller's
// "OK" within the port's write time-out and closing it again, all inside the calling write (or
// the read whose time-outs start a reconnect).
//
//   announcement port (5800)  the controller's announcement "... I <name> 255...", then the
//                             registration "1" LF "<announced address> 0" LF and its CRC
//   download port (5801)      LZO1X-1 packed messages followed by their CRC: the PCM and IOC
//                             table structures and data read from the project's side files, the
//                             download end, the clock, and control commands
//
// Local and controller port numbers are the same on a panel (settings LocalPort and
// ControllerPort of "HICM860 PLUS", both 5800 unless set). The socket is bound without address
// reuse, so while one port of the plug-in holds a port number another's exchange fails with the
// port's text instead of sharing its datagrams.
#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "drivers/framework/driver.h"
#include "drivers/plc-b/pdrv005_hicm860_plus/hicm860_state.h"
#include "platform/clock.h"

namespace hicm {
namespace {

static_assert(kLzoWorkMemory >= LZO1X_1_MEM_COMPRESS, "the packer's work memory");

constexpr int32_t kMaxDatagram = 19999;
constexpr drv::ProjectFolderRule kFolder = drv::ProjectFolderRule::RegistryProbedTwoLevel;
constexpr int32_t kFileLine = 20500;
constexpr int32_t kDownloadSendBuffer = 20500;

// Which of the two port numbers an exchange uses.
enum Link : uint16_t { kAnnounce = 0, kDownload = 1 };

uint16_t LocalPort(const PortState* st, Link link) { return static_cast<uint16_t>(st->localPort + link); }
uint16_t RemotePort(const PortState* st, Link link) { return static_cast<uint16_t>(st->controllerPort + link); }

int32_t Fail(LOCAL_PORT_STRUCT* port, const char* text) {
    SetProtocolErrorMessage(port, text);
    return PROTOCOL_DRIVER_ERROR;
}

// ---- Socket exchanges ---------------------------------------------------------------------------

int32_t OpenControllerSocket(LOCAL_PORT_STRUCT* port, PortState* st, Link link) {
    if (!st->socketReady) return Fail(port, "Afx Socket Oppen error");
    if (!st->socket.Open(LocalPort(st, link), link == kDownload ? kDownloadSendBuffer : 0)) {
        SetProtocolErrorText(port, "Port Oppen error - Port No : %d", LocalPort(st, link));
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

// Closes the socket however the exchange that opened it ends.
struct SocketCloser {
    ControllerSocket& socket;
    ~SocketCloser() { socket.Close(); }
};

int32_t SendDatagram(LOCAL_PORT_STRUCT* port, PortState* st, Link link, const uint8_t* data, int32_t length) {
    if (!st->socket.SendTo(st->controllerAddress, RemotePort(st, link), data, length)) {
        SetProtocolErrorText(port, "Socket Send Error. Port No = %d", RemotePort(st, link));
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

// Takes the next datagram of the controller into messageArea behind the bytes held; datagrams of
// any other sender are dropped. 1, 2003 (the area is full) or 2006 (nothing within the write
// time-out).
int32_t ReceiveDatagrams(LOCAL_PORT_STRUCT* port, PortState* st, Link link) {
    SecondTimer timer;
    timer.Reset();
    while (st->count < kMessageArea) {
        if (timer.IsExpired(port->writeTimeoutSec)) {
            SetProtocolErrorText(port, "Needed Data Read Error. Port No = %d", LocalPort(st, link));
            return PROTOCOL_DRIVER_ERROR;
        }
        if (!st->socket.Readable()) {
            plat::SleepMs(1);
            continue;
        }
        uint32_t from = 0;
        const int32_t room = std::min(kMaxDatagram, kMessageArea - st->count);
        const int32_t got = st->socket.ReceiveFrom(st->messageArea + st->count, room, from);
        if (got <= 0 || from != st->controllerAddress) continue;
        st->count += got;
        return PROTOCOL_OK;
    }
    return PROTOCOL_SIZE_TOO_BIG;
}

bool HoldsOk(const PortState* st) {
    const uint8_t* end = st->messageArea + st->count;
    static const uint8_t kOk[] = {'O', 'K'};
    return st->count >= 2 && std::search(st->messageArea, end, kOk, kOk + 2) != end;
}

// Collects the controller's datagrams until "OK" stands anywhere in them (also split over two).
int32_t WaitForOk(LOCAL_PORT_STRUCT* port, PortState* st, Link link) {
    st->count = 0;
    SecondTimer timer;
    timer.Reset();
    for (;;) {
        if (timer.IsExpired(port->writeTimeoutSec)) return PROTOCOL_TIMEOUT;
        const int32_t r = ReceiveDatagrams(port, st, link);
        if (r != PROTOCOL_OK) return r;
        if (HoldsOk(st)) return PROTOCOL_OK;
    }
}

// One blank-separated word from p (a line feed, a carriage return or the end also ends it);
// answers where the next word starts and whether the word was there.
const uint8_t* NextWord(const uint8_t* p, const uint8_t* end, char (&word)[50], bool& found) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    size_t n = 0;
    while (p < end && *p != ' ' && *p != '\n' && *p != '\r') {
        if (n + 1 < sizeof word) word[n++] = static_cast<char>(*p);
        ++p;
    }
    word[n] = '\0';
    found = n > 0;
    return p < end ? p + 1 : p;
}

// The controller's announcement: "I " followed by two words, the second beginning with 255.
bool IsAnnouncement(const uint8_t* bytes, int32_t length) {
    if (length <= 6) return false;
    const uint8_t* end = bytes + length;
    for (int32_t i = 0; i + 7 <= length; ++i) {
        if (bytes[i] != 'I' || bytes[i + 1] != ' ') continue;
        char first[50], second[50];
        bool hasFirst = false, hasSecond = false;
        const uint8_t* p = NextWord(bytes + i + 2, end, first, hasFirst);
        NextWord(p, end, second, hasSecond);
        if (hasFirst && hasSecond && std::strncmp(second, "255", 3) == 0) return true;
    }
    return false;
}

int32_t WaitForAnnouncement(LOCAL_PORT_STRUCT* port, PortState* st, Link link) {
    st->count = 0;
    SecondTimer timer;
    timer.Reset();
    for (;;) {
        if (timer.IsExpired(port->writeTimeoutSec)) return Fail(port, "Read PCM Name Error from HICM860. Port = 5800");
        const int32_t r = ReceiveDatagrams(port, st, link);
        if (r != PROTOCOL_OK) return r;
        if (st->count >= 6 && IsAnnouncement(st->messageArea, st->count)) return PROTOCOL_OK;
    }
}

int32_t ListenForAnnouncement(LOCAL_PORT_STRUCT* port, PortState* st) {
    const int32_t r = OpenControllerSocket(port, st, kAnnounce);
    if (r != PROTOCOL_OK) return r;
    SocketCloser closer{st->socket};
    return WaitForAnnouncement(port, st, kAnnounce);
}

// "1" LF, the announced address as a signed decimal number, " 0" LF, and the CRC, low byte first.
int32_t SendRegistration(LOCAL_PORT_STRUCT* port, PortState* st, Link link) {
    char* text = reinterpret_cast<char*>(st->messageArea);
    int32_t n = std::snprintf(text, kMessageArea, "%1d\n%1d 0\n", 1, static_cast<int32_t>(st->announcedAddress));
    n = drv::AppendCheck16(st->messageArea, n, Crc16Modbus(st->messageArea, n), drv::WordOrder::LowFirst);
    st->count = 0;
    return SendDatagram(port, st, link, st->messageArea, n);
}

int32_t RegisterWithController(LOCAL_PORT_STRUCT* port, PortState* st, Link link) {
    int32_t r = WaitForAnnouncement(port, st, link);
    if (r == PROTOCOL_OK) r = SendRegistration(port, st, link);
    if (r == PROTOCOL_OK) r = WaitForOk(port, st, link);
    return r;
}

// Packs the message of length bytes in messageArea with LZO1X-1, appends the CRC of the packed
// bytes, sends it and waits for "OK".
int32_t SendPackedMessage(LOCAL_PORT_STRUCT* port, PortState* st, Link link, int32_t length) {
    // The largest message (32 IOC records, 12716 bytes) packs into at most length + length / 16 +
    // 67 bytes, well within the packed area with its CRC.
    if (length < 0 || length + length / 16 + 64 + 3 + 2 > kPackedArea) return drv::RefuseTooLong(port, "Message", length, 12716);
    lzo_uint packed = 0;
    const int r = lzo1x_1_compress(st->messageArea, static_cast<lzo_uint>(length), st->packedArea, &packed,
                                   st->lzoWorkMemory);
    if (r != LZO_E_OK) {
        SetProtocolErrorText(port, "Data Decompressor error - Error Code : %d", r);
        return PROTOCOL_DRIVER_ERROR;
    }
    const int32_t n = drv::AppendCheck16(st->packedArea, static_cast<int32_t>(packed),
                                         Crc16Modbus(st->packedArea, static_cast<int32_t>(packed)), drv::WordOrder::LowFirst);
    st->count = 0;
    const int32_t sent = SendDatagram(port, st, link, st->packedArea, n);
    return sent == PROTOCOL_OK ? WaitForOk(port, st, link) : sent;
}

// ---- Configuration tables -----------------------------------------------------------------------

struct Field {
    const char* name;
    char type;   // 'C' text, 'N' number
    uint8_t width;
};

constexpr Field kPcmFields[] = {
    {"TAG_NAME", 'C', 16},   {"DESCRIPT", 'C', 33},   {"PORT", 'N', 11},       {"SCAN", 'N', 11},
    {"PRIM_PCM", 'C', 16},   {"PRI_IPADDR", 'C', 16}, {"PRI_IPADRS", 'C', 16}, {"SECOND_PCM", 'C', 16},
    {"SEC_IPADDR", 'C', 16}, {"SEC_IPADRS", 'C', 16},
};
constexpr int32_t kPcmTable = 0;
constexpr int32_t kPcmRecordLength = 168;
constexpr int32_t kIocTable = 250;
constexpr int32_t kIocFields = 36;
constexpr int32_t kIocRecordLength = 397;
constexpr int32_t kIocMaxRecords = 32;
constexpr uint32_t kStructureCode = 0x0F00;

// A 32-byte field descriptor: the name ended by a zero byte and filled with CCh to byte 10, the
// type, the field's offset in the record, its width, a zero and CCh to the end.
void PutDescriptor(drv::FrameWriter& f, const char* name, char type, uint32_t offset, uint8_t width) {
    uint8_t d[32];
    std::memset(d, 0xCC, sizeof d);
    const size_t n = std::min<size_t>(std::strlen(name), 10);
    std::memcpy(d, name, n);
    d[n] = 0;
    d[11] = static_cast<uint8_t>(type);
    drv::PutDword(d + 12, offset, drv::ByteOrder::BigEndian);
    d[16] = width;
    d[17] = 0;
    f.Bytes(d, sizeof d);
}

int32_t SendPcmTableStructure(LOCAL_PORT_STRUCT* port, PortState* st, Link link) {
    drv::FrameWriter f(st->messageArea, kMessageArea);
    f.Dword(kPcmTable + kStructureCode).Dword(10);
    uint32_t offset = 0;
    for (const Field& field : kPcmFields) {
        PutDescriptor(f, field.name, field.type, offset, field.width);
        offset += field.width;
    }
    return SendPackedMessage(port, st, link, f.Length());
}

int32_t SendIocTableStructure(LOCAL_PORT_STRUCT* port, PortState* st, Link link) {
    drv::FrameWriter f(st->messageArea, kMessageArea);
    f.Dword(kIocTable + kStructureCode).Dword(kIocFields);
    static const char* const kFirst[] = {"ADDR", "TYPE", "SCAN_FLAG", "ACT_PORT"};
    for (int32_t i = 0; i < kIocFields; ++i) {
        char name[16];
        if (i < 4) std::snprintf(name, sizeof name, "%s", kFirst[i]);
        else std::snprintf(name, sizeof name, (i % 2 == 0) ? "S%1d_TYPE" : "S%1d_ADDR", (i - 4) / 2);
        PutDescriptor(f, name, 'N', static_cast<uint32_t>(11 * i), 11);
    }
    return SendPackedMessage(port, st, link, f.Length());
}

// A number field "%11d"; a text field cut to its width; both filled with blanks to the width.
void PutField(drv::FrameWriter& f, const Field& field, const char* text) {
    char cell[64];
    if (field.type == 'N') std::snprintf(cell, sizeof cell, "%11d", static_cast<int32_t>(drv::ParseLongField(text, 20)));
    else std::snprintf(cell, sizeof cell, "%-*.*s", field.width, field.width, text);
    f.Bytes(cell, field.width);
}

struct FileCloser {
    std::FILE* file;
    ~FileCloser() {
        if (file) std::fclose(file);
    }
};

// The side file of this port, with the name a failure text shows (the panel's path).
std::FILE* OpenSideFile(LOCAL_PORT_STRUCT* port, const char* format, std::string& shownName) {
    shownName = drv::ProjectPanelPathFor(kFolder, format, port->portNumber);
    if (shownName.size() > 260) shownName.resize(260);
    return std::fopen(drv::ProjectFilePathFor(kFolder, format, port->portNumber).c_str(), "rb");
}

int32_t SendPcmTableData(LOCAL_PORT_STRUCT* port, PortState* st, Link link) {
    std::string name;
    FileCloser file{OpenSideFile(port, "scan\\resource_%03d.ini", name)};
    if (!file.file) {
        SetProtocolErrorText(port, "Record SaveData File Open Error - filename = %s", name.c_str());
        return PROTOCOL_DRIVER_ERROR;
    }
    drv::FrameWriter f(st->messageArea, kMessageArea);
    f.Dword(kPcmTable).Dword(1).Dword(kPcmRecordLength);
    std::vector<char> line(kFileLine);
    if (ReadTextLine(file.file, line.data(), kFileLine) == 0) {
        return Fail(port, "Resource Data Write Error. Total Size != Real Size");
    }
    CommaBlockString t(line.data());
    for (size_t i = 0; i < std::size(kPcmFields) && !t.IsEnd(); ++i) {
        char text[50] = {};
        t.GetToken(text, sizeof text);
        if (i == 0 && text[0] == '\0') break;
        PutField(f, kPcmFields[i], text);
    }
    f.Text(" ");
    return SendPackedMessage(port, st, link, f.Length());
}

int32_t SendIocTableData(LOCAL_PORT_STRUCT* port, PortState* st, Link link) {
    std::string name;
    FileCloser file{OpenSideFile(port, "scan\\ioc_%03d.ini", name)};
    if (!file.file) {
        SetProtocolErrorText(port, "IOC Record SaveData File Open Error - filename = %s", name.c_str());
        return PROTOCOL_DRIVER_ERROR;
    }
    std::vector<char> line(kFileLine);
    if (ReadTextLine(file.file, line.data(), kFileLine) == 0) return Fail(port, "IOC Record Size Field Not Exist");
    CommaBlockString t(line.data());
    int32_t records = 0;
    t.GetInt(records);
    records = std::min(records, kIocMaxRecords);
    if (records <= 0) {
        SetProtocolErrorText(port, "IOC Record Size Input Error. Record Size = %d", records);
        return PROTOCOL_DRIVER_ERROR;
    }
    drv::FrameWriter f(st->messageArea, kMessageArea);
    f.Dword(kIocTable).Dword(static_cast<uint32_t>(records)).Dword(kIocRecordLength);
    for (int32_t r = 0; r < records; ++r) {
        if (ReadTextLine(file.file, line.data(), kFileLine) == 0) {
            return Fail(port, "IOC Data Write Error. Total Size != Real Size");
        }
        t.Set(line.data());
        for (int32_t i = 0; i < kIocFields && !t.IsEnd(); ++i) {
            uint16_t value = 0;
            t.GetUShort(value);
            char cell[16];
            std::snprintf(cell, sizeof cell, "%11d", value);
            f.Bytes(cell, 11);
        }
        f.Text(" ");
    }
    return SendPackedMessage(port, st, link, f.Length());
}

int32_t SendDownloadEnd(LOCAL_PORT_STRUCT* port, PortState* st, Link link) {
    drv::FrameWriter f(st->messageArea, kMessageArea);
    f.Dword(0x0000FFFF);
    return SendPackedMessage(port, st, link, f.Length());
}

// The panel's local date and time as seconds since 1970 UTC by the platform's time-zone rules.
uint32_t LocalClockSeconds() {
    const plat::LocalTime now = plat::GetLocalTime();
    std::tm t{};
    t.tm_year = now.year - 1900;
    t.tm_mon = now.month - 1;
    t.tm_mday = now.day;
    t.tm_hour = now.hour;
    t.tm_min = now.minute;
    t.tm_sec = now.second;
    t.tm_isdst = -1;
    return static_cast<uint32_t>(static_cast<int64_t>(std::mktime(&t)));
}

int32_t SendTimeSync(LOCAL_PORT_STRUCT* port, PortState* st, Link link) {
    drv::FrameWriter f(st->messageArea, kMessageArea);
    f.Dword(0x0000FFFE).Dword(LocalClockSeconds()).Dword(0xCCCCCCCC);
    return SendPackedMessage(port, st, link, f.Length());
}

int32_t SendControlCommand(LOCAL_PORT_STRUCT* port, PortState* st, Link link, uint16_t station, uint16_t value) {
    drv::FrameWriter f(st->messageArea, kMessageArea);
    f.RawByte(0x00).RawByte(0x00).RawByte(0x8F).RawByte(0x00).RawByte(0x00).RawByte(0x00).Word(station);
    f.RawByte(0x00).RawByte(0x00).RawByte(0x00).RawByte(value != 0 ? 0x81 : 0x01);
    return SendPackedMessage(port, st, link, f.Length());
}

int32_t SendConfigurationTables(LOCAL_PORT_STRUCT* port, PortState* st, Link link) {
    using Step = int32_t (*)(LOCAL_PORT_STRUCT*, PortState*, Link);
    static constexpr Step kSteps[] = {SendPcmTableStructure, SendPcmTableData, SendIocTableStructure,
                                      SendIocTableData,      SendDownloadEnd,  SendTimeSync};
    for (Step step : kSteps) {
        const int32_t r = step(port, st, link);
        if (r != PROTOCOL_OK) return r;
    }
    return PROTOCOL_OK;
}

// Registration on the announcement port, then the tables on the download port.
int32_t DownloadConfiguration(LOCAL_PORT_STRUCT* port, PortState* st) {
    int32_t r = OpenControllerSocket(port, st, kAnnounce);
    if (r != PROTOCOL_OK) return r;
    {
        SocketCloser closer{st->socket};
        r = RegisterWithController(port, st, kAnnounce);
    }
    if (r != PROTOCOL_OK) return r;
    r = OpenControllerSocket(port, st, kDownload);
    if (r != PROTOCOL_OK) return r;
    SocketCloser closer{st->socket};
    return SendConfigurationTables(port, st, kDownload);
}

}  // namespace

int32_t WriteCommandCode(const char* text) {
    if (!text) return kOther;
    if (std::strncmp(text, "DOWN", 4) == 0) return kDown;
    if (std::strncmp(text, "CONT", 4) == 0) return kCont;
    if (std::strncmp(text, "TIME", 4) == 0 || std::strncmp(text, "SYNC", 4) == 0) return kTime;
    return kOther;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, PortState* st, uint16_t station, uint16_t value, const char* text) {
    CallPlcDeviceClear(&port->device);
    st->lastCommand = WriteCommandCode(text);
    switch (st->lastCommand) {
        case kDown: return DownloadConfiguration(port, st);
        case kCont:
        case kTime: {
            const int32_t r = OpenControllerSocket(port, st, kDownload);
            if (r != PROTOCOL_OK) return r;
            SocketCloser closer{st->socket};
            return st->lastCommand == kCont ? SendControlCommand(port, st, kDownload, station, value)
                                            : SendTimeSync(port, st, kDownload);
        }
        default:
            return Fail(port, "Write Command Error. Command : DOWN = Configuration Data Download, CONT, SYNC.");
    }
}

void ReconnectAfterTimeOuts(LOCAL_PORT_STRUCT* port, PortState* st) {
    if (ListenForAnnouncement(port, st) == PROTOCOL_OK) DownloadConfiguration(port, st);
}

}  // namespace hicm
