// CIM1000 card machine: the writes. The write's command text names the command, its address the
// track, sector, block or set/read mode, its value a setting, a value or a key set, and extra2
// the cells of the write's status, the machine's result code and any data returned. Card data
// (track text, IC bytes, RF blocks, RF keys) comes from text files per station in the SCAN folder.
#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/cards/common/card_write.h"
#include "drivers/cards/common/side_file.h"
#include "drivers/cards/pdrv016_cim1000/cim1000_link.h"
#include "platform/clock.h"

using namespace cim;

namespace {

constexpr drv::Keyword kWriteKeywords[] = {
    {"C21", kC21}, {"C23", kC23}, {"C24", kC24}, {"C40", kC40}, {"C31", kC31}, {"C32", kC32},
    {"C33", kC33}, {"C34", kC34}, {"C36", kC36}, {"M33", kM33}, {"M34", kM34}, {"M51", kM51},
    {"I22", kI22}, {"R32", kR32}, {"R37", kR37}, {"R41", kR41}, {"R42", kR42}, {"R51", kR51},
    {"R52", kR52}, {"R53", kR53}, {"R54", kR54}, {"R55", kR55}, {"R56", kR56}, {"U32", kU32},
};
constexpr drv::KeywordTable kWriteTable(kWriteKeywords, drv::KeywordCase::Exact);

int32_t Refuse(LOCAL_PORT_STRUCT* port, const char* text) {
    SetProtocolErrorMessage(port, text);
    return PROTOCOL_REPLY_REJECTED;
}

// One station's side file, open for reading (closed however the loader ends), with the failure
// texts of its kind: "<kind> File Not Exist. \nFilename = <panel path>." and the like.
class StationFile {
public:
    StationFile(LOCAL_PORT_STRUCT* port, const char* nameFormat, int32_t station, const char* kind)
        : port_(port),
          kind_(kind),
          file_(cards::ProjectSideFile(drv::ProjectFolderRule::Registry, nameFormat, station)),
          f_(std::fopen(file_.host.c_str(), "rb")) {}
    ~StationFile() {
        if (f_) std::fclose(f_);
    }
    StationFile(const StationFile&) = delete;
    StationFile& operator=(const StationFile&) = delete;

    bool Opened() const { return f_ != nullptr; }
    int Descriptor() const { return fileno(f_); }
    bool ReadLine(char* out, int size) { return ReadTextLine(f_, out, size) != 0; }
    int32_t Refuse(const char* what) {
        SetProtocolErrorText(port_, "%s %s \nFilename = %s.", kind_, what, file_.panel.c_str());
        return PROTOCOL_REPLY_REJECTED;
    }

private:
    LOCAL_PORT_STRUCT* port_;
    const char* kind_;
    cards::SideFile file_;
    std::FILE* f_;
};

// Comma-separated hexadecimal fields, the low 8 bits of each ("A0, ff, 7" give A0h FFh 07h).
int32_t ReadHexFields(const char* line, uint8_t* out, int32_t most) {
    CommaBlockString fields(line);
    int32_t n = 0;
    while (n < most && !fields.IsEnd()) {
        int16_t v = 0;
        fields.GetHexShort(v);
        out[n++] = static_cast<uint8_t>(v);
    }
    return n;
}

int32_t LoadMagneticWriteData(LOCAL_PORT_STRUCT* port, PortState& st, int32_t station) {
    StationFile in(port, "SCAN\\MT_WRITE%03d.ini", station, "Write Magnetic Card Data");
    if (!in.Opened()) return in.Refuse("File Not Exist.");
    std::memset(st.magneticText, 0, sizeof st.magneticText);
    if (!in.ReadLine(st.magneticText, sizeof st.magneticText) || st.magneticText[0] == '\0') {
        return in.Refuse("is Empty.");
    }
    st.magneticLength = static_cast<uint16_t>(std::strlen(st.magneticText));
    return PROTOCOL_OK;
}

int32_t LoadIcWriteData(LOCAL_PORT_STRUCT* port, PortState& st, int32_t station) {
    StationFile in(port, "SCAN\\IC_WRITE%03d.ini", station, "Write IC Card Data");
    if (!in.Opened()) return in.Refuse("File Not Exist.");
    std::memset(st.icData, 0, sizeof st.icData);
    st.icLength = 0;
    char line[260];
    if (in.ReadLine(line, sizeof line)) st.icLength = static_cast<uint16_t>(ReadHexFields(line, st.icData, 262));
    return st.icLength == 0 ? in.Refuse("is Empty.") : PROTOCOL_OK;
}

int32_t LoadRfWriteData(LOCAL_PORT_STRUCT* port, PortState& st, int32_t station, int32_t blocks) {
    StationFile in(port, "SCAN\\RF_WRITE%03d.ini", station, "Write RF Card Data");
    if (!in.Opened()) return in.Refuse("File Not Exist.");
    std::memset(st.rfData, 0, sizeof st.rfData);
    char line[260];
    for (int32_t i = 0; i < blocks; ++i) {
        if (!in.ReadLine(line, sizeof line)) return in.Refuse("is Empty or Too Short.");
        ReadHexFields(line, st.rfData + 16 * i, 16);
    }
    return PROTOCOL_OK;
}

// RF keys are kept in a file its owner alone may read (mode 0600); a key file open to other
// users of the panel is not used.
int32_t LoadRfKeyData(LOCAL_PORT_STRUCT* port, PortState& st, int32_t station, int32_t keyBytes) {
    StationFile in(port, "SCAN\\RF_KEY%03d.ini", station, "Write RF Key Data");
    if (!in.Opened()) return in.Refuse("File Not Exist.");
    struct stat info {};
    if (fstat(in.Descriptor(), &info) != 0 || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        return in.Refuse("File Must Be Readable by Its Owner Only (mode 0600).");
    }
    char line[260];
    if (!in.ReadLine(line, sizeof line)) return in.Refuse("is Empty.");
    if (ReadHexFields(line, st.rfData, keyBytes) < keyBytes) {
        char what[40];
        std::snprintf(what, sizeof what, "Input Error(%d Byte).", keyBytes);
        return in.Refuse(what);
    }
    return PROTOCOL_OK;
}

constexpr const char* kSectorByThree = "Write Sector Number Input Error. Sector = 0 ~ 15(Address / 3).";
constexpr const char* kSectorOneTo15 = "Write Sector Number Input Error. Sector(Address) = 1 ~ 15.";
constexpr const char* kSectorTo15 = "Write Sector Number Input Error. Sector(Address) = 0 ~ 15.";
constexpr const char* kKeySet = "Write Key Set Number Input Error. Key Set(Write Val) = 0 ~ 2.";

// "set" (address 1) or "read" (any other address) forms of the settings commands.
bool SetForm(int32_t a) { return a == 1; }

// A value that is no number has no integer to send as C40's setting or as a card value (it would
// go out as 100 or 0): refused unsent.
int32_t RefuseValueOfNoNumber(LOCAL_PORT_STRUCT* port, double value) {
    return std::isfinite(value) ? PROTOCOL_OK : drv::RefuseNonFiniteValue(port, value);
}

// The checks before sending, in their order, and the card data the command loads. The key set is
// checked as written, the fraction dropped: its low 8 bits would pass 256 as key set 0 and -255 as 1,
// and a key set that is no number is none of 0 to 2.
int32_t CheckAndLoad(LOCAL_PORT_STRUCT* port, PortState& st, int32_t station, const std::string& text, int32_t a,
                     double value) {
    const int64_t keySet = drv::TruncToInt64(value);
    switch (st.commandType) {
        case kC40: return SetForm(a) ? RefuseValueOfNoNumber(port, value) : PROTOCOL_OK;
        case kU32: return RefuseValueOfNoNumber(port, value);
        case kM33:
        case kM34:
            if (a < 1 || a > 3) return Refuse(port, "Write Card Data Track No Error. Track(address) = 1 ~ 3.");
            st.magneticLength = 0;
            return text.size() <= 4 ? LoadMagneticWriteData(port, st, station) : PROTOCOL_OK;
        case kI22: return LoadIcWriteData(port, st, station);
        case kR32:
            if (a / 3 >= 16) return Refuse(port, kSectorByThree);
            return LoadRfWriteData(port, st, station, 1);
        case kR37:
            if (a < 1 || a > 15) return Refuse(port, kSectorOneTo15);
            return LoadRfWriteData(port, st, station, 3);
        case kR41:
        case kR42: return a / 3 >= 16 ? Refuse(port, kSectorByThree) : RefuseValueOfNoNumber(port, value);
        case kR51:
            if (a >= 16) return Refuse(port, kSectorTo15);
            return LoadRfKeyData(port, st, station, 12);
        case kR52: return LoadRfKeyData(port, st, station, 12);
        case kR54:
            if (a >= 16) return Refuse(port, kSectorTo15);
            return LoadRfKeyData(port, st, station, 16);
        case kR55:
        case kR56:
            if (!std::isfinite(value) || keySet < 0 || keySet >= 3) return Refuse(port, kKeySet);
            if (st.commandType == kR55 && a >= 16) return Refuse(port, kSectorTo15);
            return LoadRfKeyData(port, st, station, 12);
        default: return PROTOCOL_OK;
    }
}

void PutClock(drv::FrameWriter& f) {
    const plat::LocalTime t = plat::GetLocalTime();
    const int fields[] = {t.year / 100, t.year % 100, t.month, t.day, t.hour, t.minute, t.second};
    for (int field : fields) f.RawByte(field > 99 ? 0 : drv::ByteToBcd(static_cast<uint32_t>(field)));
}

int32_t BuildWriteRequest(LOCAL_PORT_STRUCT* port, PortState& st, int32_t station, const std::string& text,
                          int32_t a, double value) {
    const uint8_t aLow = static_cast<uint8_t>(a);
    const uint8_t v = static_cast<uint8_t>(drv::WrapToU32(value));
    const uint32_t V = drv::WrapToU32(value);
    Request request(st, text.c_str());
    drv::FrameWriter& f = request.Put();
    st.keyAt = -1;
    auto putKey = [&](int32_t n) {
        st.keyAt = f.Length();
        st.keyLength = n;
        f.Bytes(st.rfData, n);
    };
    // The track text of M33 and M34 follows the keyword and one separating character.
    auto trackText = [&]() -> std::string {
        return text.size() > 4 ? text.substr(4) : std::string(st.magneticText, st.magneticLength);
    };
    switch (st.commandType) {
        case kC21:
            f.RawByte(SetForm(a) ? 1 : 2);
            if (SetForm(a)) PutClock(f);
            break;
        case kC23:
            f.RawByte(SetForm(a) ? 1 : 2);
            if (SetForm(a)) f.RawByte(v >= 1 && v <= 6 ? v : 0);
            break;
        case kC24:
            f.RawByte(SetForm(a) ? 1 : 2);
            if (SetForm(a)) f.RawByte(v >= 1 && v <= 3 ? v : 0);
            break;
        case kC40:
            f.RawByte(SetForm(a) ? 1 : 2);
            if (SetForm(a)) {
                uint16_t w = static_cast<uint16_t>(V);
                if (w <= 100) w = 100;
                f.RawByte(static_cast<uint8_t>(station)).Word(w).Word(w);
            }
            break;
        case kC31: f.RawByte(0).RawByte(v == 2 || v == 3 ? v : 1); break;
        case kC32: f.RawByte(v == 2 || v == 3 ? v : 1); break;
        case kM33:
        case kM34: {
            // The transmit area has room for 249 track characters after M33 (248 after M34).
            const std::string track = trackText();
            const int32_t room = kRequestRoom - f.Length() - (st.commandType == kM34 ? 4 : 3);
            if (static_cast<int32_t>(track.size()) > room) {
                return -drv::RefuseTooLong(port, "Track text characters", static_cast<int64_t>(track.size()), room);
            }
            if (st.commandType == kM34) f.RawByte(0);
            f.RawByte(aLow).Text(track.c_str());
            break;
        }
        case kI22: f.Word(st.icLength).Bytes(st.icData, st.icLength); break;
        case kR32: f.RawByte(static_cast<uint8_t>(a / 3)).RawByte(static_cast<uint8_t>(a % 3)).Bytes(st.rfData, 16); break;
        case kR37:
            f.RawByte(aLow);
            for (uint8_t j = 0; j < 3; ++j) f.RawByte(j).Bytes(st.rfData + 16 * j, 16);
            break;
        case kR41:
        case kR42:
            f.RawByte(static_cast<uint8_t>(a / 3)).RawByte(static_cast<uint8_t>(a % 3));
            f.Dword(V, drv::ByteOrder::LittleEndian);
            break;
        case kR51:
            f.RawByte(aLow);
            putKey(12);
            break;
        case kR52: putKey(12); break;
        case kR53: f.RawByte(v == 2 ? 2 : 1); break;
        case kR54:
            f.RawByte(aLow);
            putKey(16);
            break;
        case kR55:
            f.RawByte(v).RawByte(aLow);
            putKey(12);
            break;
        case kR56:
            f.RawByte(v);
            putKey(12);
            break;
        case kU32: f.RawByte(aLow).Dword(V, drv::ByteOrder::LittleEndian); break;
        default: break;
    }
    return request.Finish(port);
}

// Whether a command takes the write address: as its track, sector, block or set/read mode, or as
// the parameter of a read command. The others send the same frame whatever the address.
bool UsesAddress(uint32_t command) {
    switch (command) {
        case kC52: case kM31: case kR31: case kR36: case kU31:
        case kC21: case kC23: case kC24: case kC40: case kM33: case kM34: case kR32: case kR37:
        case kR41: case kR42: case kR51: case kR54: case kR55: case kU32: return true;
        default: return false;
    }
}

}  // namespace

// The write address is the track, sector or mode as the operator typed it (12 means 12), read only
// by the commands that take one.
int32_t cards::WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* extra1,
                                double value, uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    std::string text = extra1 ? extra1 : "";
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    st->commandType = static_cast<uint32_t>(kWriteTable.Lookup(text.c_str(), kNotCommand));
    const bool asRead = st->commandType == kNotCommand;
    if (asRead) st->commandType = ReadCommandCode(text.c_str(), false);
    if (st->commandType == kNotCommand) {
        return Refuse(port, "Write Command Input Error. Command = C31 ~ C36, M31 ~, I21, I22, R31 ~, U31 ~ ...");
    }
    int32_t a = 0;
    if (UsesAddress(st->commandType)) {
        const int32_t typed = drv::TypedWriteAddress(port, address, 0xFFFF, a);
        if (typed != PROTOCOL_OK) return typed;
    }
    int32_t r = asRead ? PROTOCOL_OK : CheckAndLoad(port, *st, station, text, a, value);
    if (r != PROTOCOL_OK) return r;
    const int32_t length = asRead ? BuildReadRequest(port, *st, text.c_str(), static_cast<uint8_t>(a))
                                  : BuildWriteRequest(port, *st, station, text, a, value);
    if (length < 0) return -length;

    const int32_t s = extra2;
    // RF keys go out whole but are never shown in the code view.
    if (st->keyAt >= 0) drv::HideInCodeView(port, st->keyAt, st->keyLength);
    drv::SendFrame(port, st->request, length, true);
    StoreNumber(port, s, 2);
    // The write waits against the port's read time-out, which covers request, ACK, ENQ and reply;
    // a frame of another request starts it again.
    r = drv::AwaitReplyUntil(port, ReplyRule(port), drv::PortReply(port),
                             {.minLength = kReplyMinimum, .timeoutSec = port->readTimeoutSec},
                             drv::AfterDroppedFrame::RestartTimer,
                             [&](const uint8_t* rx, int32_t count) { return TakeReply(port, *st, s, rx, count); });
    return Conclude(port, *st, r, s);
}
