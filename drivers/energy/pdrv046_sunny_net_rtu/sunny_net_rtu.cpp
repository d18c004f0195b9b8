// Sunny Net RTU: the panel answers on a Sunny Net network in HDLC framing as if it were a set of
// PV inverters. The port's station list names the emulated stations, and each station's tag
// list the values it answers a get-data request with: the current texts of shared tags, read
// from the settings subtree "TagShare", each also mirrored into the port's scan memory. Long
// answers go in packets; the master asks for each further one.
//
// Side files (read once at start): "%s\SCAN\station_%03d.ini", one station address a line, and
// "%s\SCAN\sun_%03d_%06d.ini", one "name[,kind]" a line (kind 1 word, 2 long, 3 float, else byte).
// The option text is read but changes nothing: every master that asks is answered.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/comma_block_string.h"
#include "common/system/registry_settings.h"
#include "drivers/energy/common/hdlc_octets.h"
#include "drivers/energy/common/sunny_net.h"
#include "drivers/framework/driver.h"
#include "drivers/framework/support/project_files.h"
#include "platform/utf.h"

namespace {

namespace sunny = energy::sunny;

constexpr int32_t kMaxStations = 256;
constexpr int32_t kMaxTags = 256;
constexpr int32_t kNameSize = 41;       // 40 characters and the terminator
constexpr int32_t kMinRequest = 7;
constexpr int32_t kFieldsEnd = 11;      // source 4-5, destination 6-7, control 8, counter 9, command 10
constexpr int32_t kValuesEnd = 210;     // values are written while the position is below it
constexpr int32_t kPacketArea = 256;
constexpr int32_t kLastIdleResult = 3;  // no request came: the host does not count it

struct Tag {
    uint8_t kind = 0;
    char name[kNameSize] = "";
};

struct Station {
    uint16_t address = 0;
    std::vector<Tag> tags;
};

struct PortState {
    std::vector<Station> stations;
    uint16_t requestStation = 0;
    uint16_t masterAddress = 0;
    uint8_t requestCommand = 0;
    int32_t nextTag = 0;
};

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
File Open(const std::string& path) { return File(std::fopen(path.c_str(), "rb"), std::fclose); }

constexpr drv::ProjectFolderRule kFolder = drv::ProjectFolderRule::Registry;

int KindBytes(uint8_t kind) {
    switch (kind) {
        case 1: return 2;
        case 2:
        case 3: return 4;
        default: return 1;
    }
}

void LoadStationTags(LOCAL_PORT_STRUCT* port, Station& station) {
    const File file = Open(drv::ProjectFilePathFor(kFolder, "SCAN\\sun_%03d_%06d.ini", port->portNumber,
                                                   static_cast<int>(station.address)));
    if (!file) return;
    char line[260];
    while (static_cast<int32_t>(station.tags.size()) < kMaxTags && ReadTextLine(file.get(), line, sizeof line)) {
        CommaBlockString fields(line);
        Tag tag;
        fields.GetToken(tag.name, kNameSize);
        if (tag.name[0] == '\0') continue;
        if (!fields.IsEnd()) fields.GetByte(tag.kind);
        station.tags.push_back(tag);
    }
}

void LoadStationList(LOCAL_PORT_STRUCT* port, PortState& st) {
    const File file = Open(drv::ProjectFilePathFor(kFolder, "SCAN\\station_%03d.ini", port->portNumber));
    if (!file) return;
    char line[100];
    while (static_cast<int32_t>(st.stations.size()) < kMaxStations && ReadTextLine(file.get(), line, sizeof line)) {
        if (line[0] == '\0') continue;
        const uint16_t address = static_cast<uint16_t>(std::atoi(line));
        bool listed = false;
        for (const Station& s : st.stations) listed = listed || s.address == address;
        if (listed) continue;
        st.stations.push_back(Station{address, {}});
    }
}

// The sum of both bytes of every UTF-16 unit, modulo 256.
uint8_t TagShareBucket(const std::u16string& name) {
    uint8_t sum = 0;
    for (char16_t u : name) sum = static_cast<uint8_t>(sum + (u & 0xFF) + (u >> 8));
    return sum;
}

// Every name is looked up under its bucket as it stands: the settings keys have no path
// semantics, so a name holding '\\' or '/' only names a deeper key of the TagShare subtree.
std::string ReadTagShareValue(const char* name) {
    std::u16string wide;
    for (const char* p = name; *p; ++p) wide.push_back(static_cast<char16_t>(static_cast<uint8_t>(*p)));
    const std::u16string section = plat::Utf8ToUtf16(std::to_string(TagShareBucket(wide)) + "\\") + wide;
    std::vector<char16_t> out(10000, 0);
    RegGetString(u"TagShare", section.c_str(), u"Value", u"", out.data(), static_cast<int>(out.size()));
    std::string text = plat::Utf16ToUtf8(out.data());
    if (text.size() > 79) text.resize(79);
    return text;
}

int32_t FindStationIndex(const PortState& st) {
    for (size_t i = 0; i < st.stations.size(); ++i)
        if (st.stations[i].address == st.requestStation) return static_cast<int32_t>(i);
    return -1;
}

// Packets the answer takes: counted with 16 header bytes for each further packet, as masters
// expect, although such a packet carries 14 (so an answer may end with a packet of no values).
int32_t CountAnswerPackets(const PortState& st) {
    const int32_t s = FindStationIndex(st);
    if (s < 0) return 1;
    int32_t n = 1, length = 24;
    for (const Tag& tag : st.stations[static_cast<size_t>(s)].tags) {
        if (length >= kValuesEnd) length = 16, ++n;
        length += KindBytes(tag.kind);
    }
    return n;
}

int32_t FillTagValues(LOCAL_PORT_STRUCT* port, PortState& st, uint8_t* packet, int32_t at) {
    const int32_t s = FindStationIndex(st);
    if (s < 0) return at;
    const std::vector<Tag>& tags = st.stations[static_cast<size_t>(s)].tags;
    int32_t t = st.nextTag;
    for (; t < static_cast<int32_t>(tags.size()) && at < kValuesEnd; ++t) {
        const std::string text = ReadTagShareValue(tags[static_cast<size_t>(t)].name);
        const char* v = text.c_str();
        switch (tags[static_cast<size_t>(t)].kind) {
            case 1: drv::PutLittleEndianWord(packet + at, static_cast<uint16_t>(std::atoi(v))); break;
            case 2: drv::PutDword(packet + at, static_cast<uint32_t>(std::atol(v)), drv::ByteOrder::LittleEndian); break;
            case 3: drv::PutFloat(packet + at, static_cast<float>(std::atof(v)), drv::ByteOrder::LittleEndian); break;
            default: packet[at] = static_cast<uint8_t>(std::atoi(v)); break;
        }
        at += KindBytes(tags[static_cast<size_t>(t)].kind);
        // The cell is made from the station's place in the list, not its address.
        const int32_t cell = s * 100 + t;
        PokeWord(port, cell, static_cast<uint16_t>(std::atoi(v)));
        PokeDword(port, cell, static_cast<uint32_t>(std::atol(v)));
        PokeFloat(port, cell, static_cast<float>(std::atof(v)));
    }
    st.nextTag = t;
    return at;
}

void BuildAnswerPacket(LOCAL_PORT_STRUCT* port, PortState& st, uint8_t counter, bool first) {
    uint8_t packet[kPacketArea] = {};
    int32_t at = 0;
    const uint8_t head[] = {0xFF, 0x03, 0x40, 0x41};
    std::memcpy(packet, head, sizeof head);
    drv::PutLittleEndianWord(packet + 4, st.requestStation);
    drv::PutLittleEndianWord(packet + 6, st.masterAddress);
    packet[8] = 0x40;
    packet[9] = counter;
    packet[10] = st.requestCommand;
    if (first) {
        const uint8_t channel[] = {0x0F, 0x09, 0x00, 0x01, 0x00};
        std::memcpy(packet + 11, channel, sizeof channel);
        drv::PutDword(packet + 16, sunny::LocalSecondsSince1970(), drv::ByteOrder::LittleEndian);
        drv::PutDword(packet + 20, 0x01000000, drv::ByteOrder::LittleEndian);
        st.nextTag = 0;
        at = 24;
    } else {
        at = 14;
    }
    at = FillTagValues(port, st, packet, at);
    drv::PutLittleEndianWord(packet + at, drv::Crc16X25(packet, at));
    at += 2;
    uint8_t wire[2 * kPacketArea + 2];
    const int32_t length = energy::StuffHdlcFrame(packet, at, wire, sizeof wire);
    drv::SendFrame(port, wire, length, true);
}

// 1 when the request holds its fields and its CRC is right (the fields then taken), else 2007.
int32_t CheckRequest(LOCAL_PORT_STRUCT* port, PortState& st) {
    auto* f = reinterpret_cast<uint8_t*>(port->replyBuffer);
    const int32_t n = energy::UnstuffHdlcFrame(f, port->receivedCount);
    port->receivedCount = n;
    // The fields run to byte 10 and the CRC follows: a shorter request would be read past its end.
    if (n < kFieldsEnd + 2) {
        SetProtocolErrorText(port, "Received Read Size is Too Short. Need Size >= %d, Read Size = %02d", kFieldsEnd + 2,
                             n);
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint16_t crc = drv::Crc16X25(f, n - 2);
    const uint16_t received = drv::GetLittleEndianWord(f + n - 2);
    if (crc != received) {
        SetProtocolErrorText(port, "Received CRC Data Error. Need CRC = %02Xh, Received CRC = %02Xh", crc, received);
        return PROTOCOL_REPLY_REJECTED;
    }
    st.requestStation = drv::GetLittleEndianWord(f + 6);
    st.masterAddress = drv::GetLittleEndianWord(f + 4);
    st.requestCommand = f[10];
    return PROTOCOL_OK;
}

// A flag that closes one frame and opens the next is taken as the one opening flag.
drv::ByteVerdict SyncRequestStart(const uint8_t* a, int32_t count, void*) {
    return count == 2 && a[0] == energy::kHdlcFlag && a[1] == energy::kHdlcFlag ? drv::ByteVerdict::DropLeading(1)
                                                                                 : drv::ByteVerdict::Next();
}
constexpr drv::FrameRule kRequestRule{.start = drv::StartFilter::Byte(energy::kHdlcFlag),
                                      .end = drv::EndRule::Terminator(energy::kHdlcFlag),
                                      .capacity = LOCAL_PORT_REPLY_BUFFER,
                                      .onByte = {SyncRequestStart, nullptr}};

// Packet after packet, each after the master's next request.
int32_t SendAnswer(LOCAL_PORT_STRUCT* port, PortState& st) {
    int32_t n = CountAnswerPackets(st);
    bool first = true;
    for (;;) {
        BuildAnswerPacket(port, st, static_cast<uint8_t>(n - 1), first);
        drv::ResetReply(drv::PortReply(port), kMinRequest);
        if (n == 1) return PROTOCOL_OK;
        // Whatever it asks, any request that passes its checks releases the next packet, and its
        // addresses and command are those the packet answers.
        int32_t r = drv::AwaitReply(port, kRequestRule, drv::PortReply(port),
                                    {.minLength = kMinRequest, .timeoutSec = port->readTimeoutSec});
        if (r == drv::kFrameComplete) r = CheckRequest(port, st);
        drv::ResetReply(drv::PortReply(port), kMinRequest);
        if (r != PROTOCOL_OK) return r;
        first = false;
        --n;
    }
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Sunny Net RTU"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    LoadStationList(port, *st);
    for (Station& s : st->stations) LoadStationTags(port, s);
    drv::ResetReply(drv::PortReply(port), kMinRequest);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st || !MethodAt(port, methodIndex)) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) return drv::StartListening(port, reply, kMinRequest);
    const int32_t r = drv::CollectReply(port, kRequestRule, reply,
                                        drv::PortReadDeadline(port).Answering(kLastIdleResult));
    if (r != drv::kFrameComplete) {
        if (r != PROTOCOL_PENDING) drv::ResetReply(reply, kMinRequest);
        return r;
    }
    const int32_t c = CheckRequest(port, *st);
    drv::ResetReply(reply, kMinRequest);
    if (c != PROTOCOL_OK) return c;
    if (st->requestCommand != sunny::kGetData) return kLastIdleResult;
    return SendAnswer(port, *st);
}

// Nothing is written to the master: every write is counted as done.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT*, int32_t, int32_t, uint16_t, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT*, int32_t, int32_t, double, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read type,", "start address,", "buf address,",
                                            "read Size(eRTU Client for KEMCO)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Standard());
}
