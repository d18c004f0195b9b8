// PSDTech data sender: polls no device. Every send period, and at once on every write, it reads
// up to 22 integer tag values from the panel's tag tree, sends them to the PSDTech unit in one
// 100-byte frame and mirrors them into the port's first WORD cells. Nothing is read back.
//
//   frame  60 00 00 30 00 01 95 45 00 01, tag count (2 bytes, high first), 22 x "%04d" (0..9999)
//
// The tags are named one a line (first comma field) in "<project>\SCAN\sendTag<port>.ini".
// Option text: send period in seconds (0..3600, default 300), then 1 to key the transmitter off
// and on before every frame but the first.
#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/framework/driver.h"
#include "drivers/other/common/tag_share.h"
#include "platform/clock.h"

namespace {

constexpr int32_t kMaxTags = 22;
constexpr int32_t kNameLength = 80;
constexpr int32_t kFrameLength = 100;
constexpr uint8_t kHeader[10] = {0x60, 0x00, 0x00, 0x30, 0x00, 0x01, 0x95, 0x45, 0x00, 0x01};
constexpr uint16_t kDefaultPeriod = 300, kMaxPeriod = 3600;

struct SendTag {
    bool valueRead = false;
    char tagName[kNameLength + 1] = {};
    int16_t value = 0;
};

// Seconds counted on the local clock's seconds field while asked, as the host's second timer
// counts them, with the count readable so a late send can carry its overshoot into the next
// period and the schedule does not drift.
struct SendSchedule {
    int lastSecond = 0;
    int32_t elapsed = 0;
    void Start(int32_t n) {
        lastSecond = plat::GetWallSecond();
        elapsed = n;
    }
    int32_t Elapsed() {
        const int now = plat::GetWallSecond();
        if (now != lastSecond) {
            const int moved = now > lastSecond ? now - lastSecond : now + 60 - lastSecond;
            if (elapsed <= INT32_MAX - moved) elapsed += moved;
            lastSecond = now;
        }
        return elapsed;
    }
};

struct PortState {
    bool firstSend = true;
    uint16_t sendPeriodSec = kDefaultPeriod;
    bool keyToggle = false;
    SendTag tags[kMaxTags];
    int32_t tagCount = 0;
    SendSchedule sendTimer;
};

void ReadOptionText(LOCAL_PORT_STRUCT* port, PortState& st) {
    const auto text = drv::OptionText(port);
    if (text.empty()) return;
    CommaBlockString fields(text.c_str());
    int16_t period = 0;
    fields.GetShort(period);
    st.sendPeriodSec = static_cast<uint16_t>(period) > kMaxPeriod ? kDefaultPeriod : static_cast<uint16_t>(period);
    if (fields.IsEnd()) return;
    int16_t key = 0;
    fields.GetShort(key);
    st.keyToggle = key == 1;
}

// The tag list: the first field of every non-empty line, at most 22 names. A missing or empty
// list leaves no tags: frames then carry the count 0.
void ReadTagList(LOCAL_PORT_STRUCT* port, PortState& st) {
    st.tagCount = 0;
    const std::string path =
        drv::ProjectFilePathFor(drv::ProjectFolderRule::Registry, "SCAN\\sendTag%03d.ini", port->portNumber);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return;
    char line[kNameLength + 1];
    while (st.tagCount < kMaxTags && ReadTextLine(file, line, sizeof line)) {
        if (line[0] == '\0') continue;
        CommaBlockString fields(line);
        fields.GetToken(st.tags[st.tagCount].tagName, kNameLength + 1);
        ++st.tagCount;
    }
    std::fclose(file);
}

int32_t SendFrame(LOCAL_PORT_STRUCT* port, PortState& st) {
    if (st.keyToggle && !st.firstSend) {
        CallPlcDeviceEnable(&port->device, 0);
        CallPlcDeviceEnable(&port->device, 1);
    }
    st.firstSend = false;
    for (int32_t i = 0; i < st.tagCount; ++i) {
        st.tags[i].value = static_cast<int16_t>(other::ReadTagShareInteger(st.tags[i].tagName));
        st.tags[i].valueRead = true;
    }
    uint8_t* frame = port->requestFrame;
    static_assert(kFrameLength <= LOCAL_PORT_REQUEST_FRAME, "the frame fits the transmit area");
    std::memcpy(frame, kHeader, sizeof kHeader);
    frame[10] = static_cast<uint8_t>(st.tagCount >> 8);
    frame[11] = static_cast<uint8_t>(st.tagCount);
    for (int32_t i = 0; i < kMaxTags; ++i) {
        int value = i < st.tagCount ? st.tags[i].value : 0;
        value = value < 0 ? 0 : value > 9999 ? 9999 : value;
        char digits[5];
        std::snprintf(digits, sizeof digits, "%04d", value);
        std::memcpy(frame + 12 + 4 * i, digits, 4);
    }
    drv::SendFrame(port, frame, kFrameLength);
    if (port->responseTimer) port->responseTimer->Reset();
    for (int32_t i = 0; i < st.tagCount; ++i) PokeWord(port, i, static_cast<uint16_t>(st.tags[i].value));
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "PSDTech Send Data"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    ReadOptionText(port, *st);
    ReadTagList(port, *st);
    st->sendTimer.Start(st->sendPeriodSec);  // the first read sends at once
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    CallPlcDeviceClear(&port->device);
    const int32_t elapsed = st->sendTimer.Elapsed();
    if (elapsed < st->sendPeriodSec) return PROTOCOL_NOT_COUNTED;
    st->sendTimer.Start(elapsed - st->sendPeriodSec);
    return SendFrame(port, *st);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t, double, const char*, uint16_t, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    return SendFrame(port, *st);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char* addressHex) {
    return DriverWriteWord(port, station, address, static_cast<double>(value), extra1, extra2, addressHex);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Command,", "start address,", "buf address,",
                                            "read size(PSDTech Send Data)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}
