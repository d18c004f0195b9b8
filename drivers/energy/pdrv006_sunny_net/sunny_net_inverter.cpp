// SMA PV inverters on a Sunny Net network. The driver is the network's master: every read first
// broadcasts a time synchronisation, then asks the read method's station for its spot values and
// collects every packet of the answer; the values are stored once the last packet is in, by the
// channel table the method names (a CH_INFO side file) or by one of three fixed layouts. A write
// sets one channel of an inverter; the command "READ_CH" instead reads the inverter's channel
// list and saves its formats to a CH_SAVE side file.
//
// Option text, comma-separated, each field a 16-bit number (-1 reads as 65535):
//   own address, preamble AA AA (1 = on), HDLC framing (1 = on), fixed layout 0/1/2,
//   pause before each follow-up request in ms (at most 5000), short follow-up header (1 = on),
//   pause after the time synchronisation in ms (10 .. 3000, else 10).
#include <array>
#include <chrono>
#include <cmath>
#include <string>
#include <strings.h>
#include <vector>

#include "common/text_number.h"
#include "drivers/energy/common/method_rows.h"
#include "drivers/energy/common/sunny_net.h"
#include "drivers/energy/pdrv006_sunny_net/channel_files.h"
#include "drivers/framework/driver.h"
#include "platform/clock.h"

namespace {

using energy::sunny::Link;
using energy::sunny::Request;
namespace sn = energy::sunny;
namespace ch = sunny_inverter;

constexpr size_t kReplyDataLimit = 65535;
// Network addresses are 16 bits: a write's larger station would be cut onto another inverter's
// address (a read method's station is 16 bits already).
constexpr int32_t kMaxStation = 0xFFFF;

struct PortState {
    Link link;
    uint16_t dataLayout = 0;
    uint16_t packetDelayMs = 0;
    bool shortFollowUpHeader = false;
    uint16_t syncDelayMs = 10;
    // The data parts of one transaction's packets, joined.
    std::vector<uint8_t> replyData;
    // Row t: the format codes of CH_INFO file t (row 0 is never loaded).
    std::array<std::vector<uint16_t>, 256> channelTables;
    // The format words "READ_CH" collected.
    std::vector<uint16_t> channelFormats;
};

void ParseDriverOptions(LOCAL_PORT_STRUCT* port, PortState& st) {
    const auto text = drv::OptionText(port);
    if (text.empty()) return;
    CommaBlockString fields(text.c_str());
    uint16_t v = 0;
    auto next = [&] {
        if (fields.IsEnd()) return false;
        int16_t read = 0;
        fields.GetShort(read);
        v = static_cast<uint16_t>(read);
        return true;
    };
    if (!next()) return;
    st.link.ownAddress = v;
    if (!next()) return;
    st.link.preamble = v == 1;
    if (!next()) return;
    st.link.hdlcFraming = v == 1;
    if (!next()) return;
    st.dataLayout = v;
    if (!next()) return;
    st.packetDelayMs = v > 5000 ? 5000 : v;
    if (!next()) return;
    st.shortFollowUpHeader = v == 1;
    if (!next()) return;
    st.syncDelayMs = (v > 3000 || v < 10) ? 10 : v;
}

const uint8_t* Received(LOCAL_PORT_STRUCT* port) { return reinterpret_cast<const uint8_t*>(port->replyBuffer); }

bool HasTable(const PortState& st, int t) { return t != 0 && !st.channelTables[t].empty(); }

// The time synchronisation every transaction starts with (never answered), then the pause the
// inverters need before the request that follows it.
int32_t SendTimeSync(LOCAL_PORT_STRUCT* port, PortState& st, uint16_t station) {
    int32_t r = sn::SendTelegram(port, st.link, station, Request{.command = sn::kTimeSync});
    if (r == PROTOCOL_OK) plat::SleepMs(st.syncDelayMs);
    return r;
}

// Appends the data of the reply in the port's reply area. The data starts after the header:
// 16 bytes where a table or a fixed layout other than 0 reads it, else 14 (layout 0 reads the
// two bytes of the record count that follow the channel type and index); a follow-up's reply
// has 2 header bytes fewer (5 with the short follow-up header); a channel list's data starts at
// byte 11.
void AppendReplyData(LOCAL_PORT_STRUCT* port, PortState& st, int t) {
    int32_t header = (HasTable(st, t) || st.dataLayout != 0) ? 16 : 14;
    if (st.link.channelType == 0) header -= st.shortFollowUpHeader ? 5 : 2;
    if (st.link.command == sn::kChannelInfo) header = 11;
    const int32_t length = port->receivedCount - header - sn::TrailerLength(st.link);
    if (length <= 0) return;
    // A transaction longer than the data area keeps the packets that fitted.
    if (st.replyData.size() + static_cast<size_t>(length) >= kReplyDataLimit) return;
    const uint8_t* data = Received(port) + header;
    st.replyData.insert(st.replyData.end(), data, data + length);
}

// ---- Storing --------------------------------------------------------------------------------------
// Values are read only where the data holds them whole: a value, or a fixed layout's field, that
// would reach past the data of the transaction is not stored (nor any after it), rather than
// taken from what an earlier transaction left behind.

class Values {
public:
    Values(LOCAL_PORT_STRUCT* port, const std::vector<uint8_t>& data) : port_(port), data_(data) {}

    bool Holds(size_t offset, size_t n) const { return offset + n <= data_.size(); }

    // One value of a format code at offset into cell; answers its size, 0 when it does not fit.
    size_t Number(int32_t cell, uint16_t code, size_t offset) {
        const size_t size = code == ch::kWord ? 2 : (code == ch::kDword || code == ch::kFloat) ? 4 : 1;
        if (!Holds(offset, size)) return 0;
        const uint8_t* p = data_.data() + offset;
        double v = *p;
        if (code == ch::kWord) v = drv::GetLittleEndianWord(p);
        if (code == ch::kDword) v = drv::GetLittleEndianDword(p);
        if (code == ch::kFloat) v = drv::GetFloat(p, drv::ByteOrder::LittleEndian);
        PokeWordDwordFloatFromDouble(port_, cell, v);
        return size;
    }

    // Year, month, day, hour, minute and second of the seconds since 1970 at offset (UTC), in
    // cells a .. a + 5, and the double word after them in a + 6.
    bool TimeStamp(int32_t a, size_t offset) {
        if (!Holds(offset, 4)) return false;
        using namespace std::chrono;
        const sys_seconds t{seconds{drv::GetLittleEndianDword(data_.data() + offset)}};
        const sys_days day = floor<days>(t);
        const year_month_day ymd{day};
        const hh_mm_ss<seconds> hms{t - day};
        const double parts[6] = {static_cast<double>(static_cast<int>(ymd.year())),
                                 static_cast<double>(static_cast<unsigned>(ymd.month())),
                                 static_cast<double>(static_cast<unsigned>(ymd.day())),
                                 static_cast<double>(hms.hours().count()),
                                 static_cast<double>(hms.minutes().count()),
                                 static_cast<double>(hms.seconds().count())};
        for (int i = 0; i < 6; ++i) PokeWordDwordFloatFromDouble(port_, a + i, parts[i]);
        return Number(a + 6, ch::kDword, offset + 4) != 0;
    }

    // A text of length bytes at offset: at most 80 of them, leading zero bytes skipped; a text
    // with nothing left leaves its cell as it was.
    void Text(int32_t cell, size_t offset, size_t length) {
        size_t take = length < 80 ? length : 80;
        if (offset + take > data_.size()) take = data_.size() - offset;
        size_t first = 0;
        while (first < take && data_[offset + first] == 0) ++first;
        if (first == take) return;
        const std::string text(reinterpret_cast<const char*>(data_.data() + offset + first), take - first);
        PokeString(port_, cell, text.c_str());
    }

private:
    LOCAL_PORT_STRUCT* port_;
    const std::vector<uint8_t>& data_;
};

void StoreByChannelTable(LOCAL_PORT_STRUCT* port, const PortState& st, int32_t a, int t) {
    Values values(port, st.replyData);
    if (!values.TimeStamp(a, 0)) return;
    int32_t cell = a + 7;
    size_t offset = 8;
    for (uint16_t code : st.channelTables[t]) {
        if (offset >= st.replyData.size()) return;
        if (ch::IsText(code)) {
            values.Text(cell++, offset, static_cast<size_t>(ch::TextLength(code)));
            offset += static_cast<size_t>(ch::TextLength(code));
            continue;
        }
        const size_t size = values.Number(cell++, code, offset);
        if (size == 0) return;
        offset += size;
    }
}

struct Run {
    uint16_t code;
    int count;
};

// The fixed layouts: where the time stamp lies, where the values start and their runs.
struct Layout {
    size_t timeStamp;
    size_t valuesFrom;
    std::vector<Run> runs;
};

const Layout& FixedLayout(uint16_t number) {
    static const Layout kLayouts[3] = {
        {2, 10, {{ch::kWord, 15}, {ch::kDword, 5}, {ch::kByte, 2}}},
        {0, 28, {{ch::kDword, 2}, {ch::kWord, 1}, {ch::kFloat, 2}, {ch::kWord, 1}, {ch::kDword, 2},
                 {ch::kFloat, 9}, {ch::kWord, 1}, {ch::kDword, 7}, {ch::kWord, 20}, {ch::kFloat, 5},
                 {ch::kByte, 8}, {ch::kWord, 1}, {ch::kByte, 1}, {ch::kWord, 1}}},
        {0, 8, {{ch::kFloat, 1}, {ch::kWord, 1}, {ch::kDword, 4}, {ch::kWord, 4}, {ch::kDword, 2},
                {ch::kWord, 3}, {ch::kDword, 1}, {ch::kWord, 3}, {ch::kByte, 1}, {ch::kFloat, 8},
                {ch::kByte, 8}, {ch::kWord, 69}, {ch::kByte, 1}}},
    };
    return kLayouts[number == 1 || number == 2 ? number : 0];
}

void StoreByLayout(LOCAL_PORT_STRUCT* port, const PortState& st, int32_t a) {
    const Layout& layout = FixedLayout(st.dataLayout);
    Values values(port, st.replyData);
    if (!values.TimeStamp(a, layout.timeStamp)) return;
    int32_t cell = a + 7;
    size_t offset = layout.valuesFrom;
    for (const Run& run : layout.runs) {
        for (int i = 0; i < run.count; ++i) {
            const size_t size = values.Number(cell++, run.code, offset);
            if (size == 0) return;
            offset += size;
        }
    }
}

void StoreReplyValues(LOCAL_PORT_STRUCT* port, const PortState& st, int32_t a, int t) {
    if (HasTable(st, t)) {
        StoreByChannelTable(port, st, a, t);
    } else {
        StoreByLayout(port, st, a);
    }
}

// ---- Channel list ("READ_CH") -------------------------------------------------------------------

// The records of a channel list lie one after another; a record's kind (low four bits of its
// byte 1) gives its length, and a record of channel class 9 (low four bits of byte 2) carries its
// data format in bytes 3-4. A record whose fields lie past the data ends the list.
void ParseChannelInfoRecords(PortState& st, int32_t station) {
    const std::vector<uint8_t>& d = st.replyData;
    st.channelFormats.clear();
    size_t offset = 0;
    while (offset < d.size()) {
        if (offset + 5 > d.size()) break;
        const uint8_t* r = d.data() + offset;
        const int kind = r[1] & 0x0F;
        if ((r[2] & 0x0F) == 9 && st.channelFormats.size() < ch::kMaxTokens) {
            st.channelFormats.push_back(drv::GetLittleEndianWord(r + 3));
        }
        size_t length = 39;
        if (kind == 2) length = 55;
        if (kind == 4) length = 35;
        if (kind == 8) {
            if (offset + 25 > d.size()) break;
            length = 25 + drv::GetLittleEndianWord(r + 23);
        }
        offset += length;
    }
    if (!st.channelFormats.empty()) ch::WriteChannelSaveFile(station, st.channelFormats);
}

// The replies of a write or a channel list are awaited within the call against the port's write
// time-out, each after its own request.
int32_t AwaitCheckedReply(LOCAL_PORT_STRUCT* port, PortState& st, uint16_t station) {
    int32_t r = drv::AwaitReply(port, sn::ReplyRule(st.link), drv::PortReply(port), {.minLength = sn::kMinReplyLength});
    if (r != drv::kFrameComplete) return r;
    return sn::CheckReply(port, st.link, station);
}

// A read starts with packet counter 0 and no data. Only a read resets the counter: a channel list
// and a write go out with the counter the last read left (a channel-list request carries it, and
// an HDLC set-data reply skips its channel checks while it is not 0), as the inverters are driven.
void StartRead(PortState& st) {
    st.link.packetCounter = 0;
    st.replyData.clear();
}

int32_t ReadChannelInfo(LOCAL_PORT_STRUCT* port, PortState& st, uint16_t station) {
    st.replyData.clear();
    int32_t r = SendTimeSync(port, st, station);
    Request request{.command = sn::kChannelInfo, .channelType = sn::kSpotChannels};
    for (;;) {
        if (r == PROTOCOL_OK) r = sn::SendTelegram(port, st.link, station, request);
        if (r == PROTOCOL_OK) r = AwaitCheckedReply(port, st, station);
        if (r != PROTOCOL_OK) return r;
        AppendReplyData(port, st, 0);
        st.link.packetCounter = Received(port)[9];
        if (st.link.packetCounter == 0) break;
        request.channelType = 0;  // the follow-up carries the counter just received
    }
    ParseChannelInfoRecords(st, station);
    return PROTOCOL_OK;
}

// ---- Writes ---------------------------------------------------------------------------------------

// "AIN", "DOU", "SPA" ...: the first letter gives the low byte (A 1, D 2, C 4, S 8), the next two
// the high byte (IN 1, OU 2, PA 4); anything else 0.
uint16_t ChannelClassCode(const char* text) {
    static constexpr struct {
        const char* letters;
        uint16_t value;
    } kLow[] = {{"A", 1}, {"D", 2}, {"C", 4}, {"S", 8}}, kHigh[] = {{"IN", 1}, {"OU", 2}, {"PA", 4}};
    for (const auto& low : kLow) {
        if (strncasecmp(text, low.letters, 1) != 0) continue;
        for (const auto& high : kHigh) {
            if (strncasecmp(text + 1, high.letters, 2) == 0) return static_cast<uint16_t>(high.value << 8 | low.value);
        }
    }
    return 0;
}

uint16_t ChannelType(const char* extra1, bool isBit) {
    uint16_t type = ChannelClassCode(extra1);
    if (type == 0) type = static_cast<uint16_t>(textnum::ReadDecimal(extra1));
    if ((type & 0x0F) == 0) type = static_cast<uint16_t>(type | (isBit ? 2 : 1));
    if ((type & 0xFF00) == 0) type = static_cast<uint16_t>(type | 0x0900);
    return type;
}

// The value a set-data request carries, or false when its field cannot hold it: the value with
// its fraction dropped, read as unsigned or as two's complement of the field's width. NaN has no
// such form, whatever the width.
bool SetDataValue(double value, int32_t bytes, uint32_t& out) {
    if (std::isnan(value)) return false;
    const int64_t v = drv::TruncToInt64(value);
    const int bits = bytes * 8;
    const int64_t high = (int64_t{1} << bits) - 1, low = -(int64_t{1} << (bits - 1));
    if (v < low || v > high) return false;
    out = static_cast<uint32_t>(static_cast<uint64_t>(v) & static_cast<uint64_t>(high));
    return true;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value,
                         const char* extra1, uint16_t extra2, bool isBit) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* command = extra1 ? extra1 : "";
    if (station < 0 || station > kMaxStation) return drv::RefuseStationNumber(port, station, kMaxStation);
    const uint16_t target = static_cast<uint16_t>(station);
    if (strcasecmp(command, "READ_CH") == 0) return ReadChannelInfo(port, *st, target);

    // The channel index is typed in decimal digits (address 12h is channel 12). Digits A-F, or a
    // number past 255, name no channel: such a write is refused rather than sent to another one.
    int32_t index = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), index) || index > 255) {
        SetProtocolErrorText(port, "Write Channel Index Error. Address = %Xh, Need 0 ~ 255 in decimal digits",
                             static_cast<unsigned>(address));
        return PROTOCOL_BAD_ADDRESS;
    }
    const int32_t bytes = sn::SetDataValueBytes(extra2);
    uint32_t carried = 0;
    if (!SetDataValue(value, bytes, carried)) {
        SetProtocolErrorText(port, "Write Value Error. Value = %.0f does not fit %d byte(s)", value, bytes);
        return PROTOCOL_DRIVER_ERROR;
    }

    int32_t r = SendTimeSync(port, *st, target);
    if (r != PROTOCOL_OK) return r;
    const Request request{.command = sn::kSetData,
                          .channelType = ChannelType(command, isBit),
                          .channelIndex = static_cast<uint8_t>(index),
                          .value = carried,
                          .valueWidth = extra2};
    r = sn::SendTelegram(port, st->link, target, request);
    if (r != PROTOCOL_OK) return r;
    return AwaitCheckedReply(port, *st, target);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Sunny Net"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    ParseDriverOptions(port, *st);
    for (int t = 1; t < 256; ++t) st->channelTables[t] = ch::LoadChannelInfoFile(t);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!st || !method) return PROTOCOL_BAD_COMMAND;
    const uint16_t station = method->station;
    const int t = static_cast<int>(method->extraParam[0] & 0xFF);

    if (!port->readPending) {
        StartRead(*st);
        int32_t r = SendTimeSync(port, *st, station);
        if (r == PROTOCOL_OK) {
            r = sn::SendTelegram(port, st->link, station,
                                 Request{.command = sn::kGetData, .channelType = sn::kSpotChannels});
        }
        if (r != PROTOCOL_OK) return r;
        port->readPending = 1;
        return PROTOCOL_PENDING;
    }
    // Each packet of the answer is checked as it comes; the values are stored once the last one
    // (packet counter 0) is in, so a failure in a later packet stores nothing.
    for (;;) {
        int32_t r = drv::CollectReply(port, sn::ReplyRule(st->link), drv::PortReply(port));
        if (r != drv::kFrameComplete) return r;
        r = sn::CheckReply(port, st->link, station);
        if (r != PROTOCOL_OK) return r;
        AppendReplyData(port, *st, t);
        st->link.packetCounter = Received(port)[9];
        if (st->link.packetCounter == 0) {
            StoreReplyValues(port, *st, method->bufferAddress, t);
            return PROTOCOL_OK;
        }
        plat::SleepMs(st->packetDelayMs);
        r = sn::SendTelegram(port, st->link, station, Request{.command = sn::kGetData});
        if (r != PROTOCOL_OK) return r;
    }
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value,
                       const char* extra1, uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, value, extra1, extra2, true);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value,
                        const char* extra1, uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, value, extra1, extra2, false);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    energy::DrawMethodCaptions(dc, x, y, "read size(Sunny Net)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    energy::DrawMethodCells(dc, x, y, method);
}
