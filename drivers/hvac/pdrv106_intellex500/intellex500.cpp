// Intellex-500 fire monitoring system. The fire panel talks first: it polls ("POL") and reports
// detector points turning on or off ("01-") and panel-wide events ("00-") in short STX ... ETX
// frames, each acknowledged with ACK. Point states live in the port's WORD cells (cell 0 the
// panel flag, 100 x loop + point for loops 1 to 10 and points 1 to 99) and are kept in a side
// file across restarts of the driver.
#include <cctype>
#include <cstdio>
#include <string>

#include "drivers/framework/driver.h"
#include "drivers/framework/support/whole_file.h"

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03, kAck = 0x06;
constexpr int32_t kShortestFrame = 5;
constexpr int32_t kReportLength = 12;
constexpr int kLoops = 10, kPoints = 99;

enum FrameKind : int32_t { kPoll = 0, kPointReport = 1, kPanelReport = 2, kUnknown = 3 };

struct PortState {
    int32_t frameKind = kPoll;
};

constexpr drv::FrameRule kFrameRule{.start = drv::StartFilter::Byte(kStx), .end = drv::EndRule::Terminator(kEtx)};

const char* const kSaveFile = "SCAN\\Intellex_500SaveData_%03d.ini";

std::string SaveFilePath(const LOCAL_PORT_STRUCT* port) {
    return drv::HostFilePath(drv::ProjectPanelPathFor(drv::ProjectFolderRule::RegistryProbedTwoLevel, kSaveFile,
                                                      port->portNumber));
}

uint16_t AsFlag(int32_t v) { return v != 0 ? 1 : 0; }

void LoadPointStates(LOCAL_PORT_STRUCT* port) {
    std::FILE* f = std::fopen(SaveFilePath(port).c_str(), "rb");
    if (!f) return;
    char line[300];
    for (int lineNo = 0; lineNo <= kLoops && ReadTextLine(f, line, sizeof line) == 1; ++lineNo) {
        CommaBlockString fields(line);
        const int count = lineNo == 0 ? 1 : kPoints;
        for (int i = 0; i < count && !fields.IsEnd(); ++i) {
            int16_t v = 0;
            fields.GetShort(v);
            PokeWord(port, lineNo == 0 ? 0 : 100 * lineNo + i + 1, AsFlag(v));
        }
    }
    std::fclose(f);
}

// Written whole through a file beside it, so a failed save leaves the last good one.
void SavePointStates(LOCAL_PORT_STRUCT* port) {
    std::string text = std::to_string(AsFlag(CallPeekValuePortWORD(port->portNumber, 0))) + ",\r\n";
    for (int loop = 1; loop <= kLoops; ++loop) {
        for (int point = 1; point <= kPoints; ++point) {
            text += std::to_string(AsFlag(CallPeekValuePortWORD(port->portNumber, 100 * loop + point)));
            text += point < kPoints ? "," : ",\r\n";
        }
    }
    drv::WriteFileWhole(SaveFilePath(port), text);
}

int32_t KindOf(const uint8_t* rx) {
    char head[4] = {};
    for (int i = 0; i < 3; ++i) head[i] = static_cast<char>(std::toupper(rx[1 + i]));
    const std::string h(head);
    if (h == "POL") return kPoll;
    if (h == "01-") return kPointReport;
    if (h == "00-") return kPanelReport;
    return kUnknown;
}

int TwoDigits(const uint8_t* p) {
    if (!std::isdigit(p[0]) || !std::isdigit(p[1])) return -1;
    return (p[0] - '0') * 10 + (p[1] - '0');
}

int32_t CheckFrame(LOCAL_PORT_STRUCT* port, PortState& st, const uint8_t* rx, int32_t n) {
    if (n < kShortestFrame) {
        SetProtocolErrorText(port, "Received Data Size too Short. Recv Size = %1d, Need Size >= 5", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    st.frameKind = KindOf(rx);
    if (st.frameKind == kUnknown) {
        SetProtocolErrorText(port, "Received Unknown Command. Command = = %c%c%c", rx[1], rx[2], rx[3]);
        return PROTOCOL_REPLY_REJECTED;
    }
    // The fire panel is answered before its check character is looked at.
    drv::SendFrame(port, &kAck, 1);
    if (st.frameKind == kPoll) return PROTOCOL_OK;
    uint32_t sum = 3;
    for (int32_t i = 0; i < n - 2; ++i) sum += rx[i];
    const uint8_t need = static_cast<uint8_t>(sum % 16 + 0x30);
    if (rx[n - 2] != need) {
        SetProtocolErrorText(port, "Received BCC Data Error. Recv BCC = %02Xh, Need BCC = %02Xh", rx[n - 2], need);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

// A report shorter than its 12 bytes has no loop, point or letter of its own: it changes nothing.
void ApplyFrame(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* rx, int32_t n) {
    if (st.frameKind == kPoll || n < kReportLength) return;
    const int first = TwoDigits(rx + 4), second = TwoDigits(rx + 7);
    const uint8_t letter = rx[9];
    if (st.frameKind == kPointReport) {
        if (first < 1 || first > kLoops || second < 1 || second > kPoints) return;
        if (letter == 'N' || letter == 'F') PokeWord(port, 100 * first + second, letter == 'N' ? 1 : 0);
        return;
    }
    if (first != 0 || second != 0) return;
    if (letter == 'R') {
        for (int loop = 1; loop <= kLoops; ++loop) {
            for (int point = 1; point <= kPoints; ++point) PokeWord(port, 100 * loop + point, 0);
        }
    } else if (letter == 'e' || letter == 'E') {
        PokeWord(port, 0, letter == 'e' ? 1 : 0);
    }
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Intellex-500 Fire Monitoring System"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    if (!NewDriverState<PortState>(port)) return 0;
    drv::ProjectFolder(drv::ProjectFolderRule::RegistryProbedTwoLevel);
    LoadPointStates(port);
    return 1;
}

int32_t DriverUnInit(LOCAL_PORT_STRUCT* port) {
    if (!port) return 0;
    if (DriverStateOf<PortState>(port)) SavePointStates(port);
    FreeDriverState(port);
    return 1;
}

// Every read method is a listening window of the read time-out; a quiet window answers 3.
int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) drv::StartListening(port, reply, kShortestFrame);
    const int32_t r =
        drv::CollectReply(port, kFrameRule, reply, drv::PortReadDeadline(port).Answering(PROTOCOL_NOT_COUNTED));
    if (r != drv::kFrameComplete) return r;
    const int32_t n = *reply.count;
    const int32_t checked = CheckFrame(port, *st, reply.area, n);
    if (checked != PROTOCOL_OK) return checked;
    ApplyFrame(port, *st, reply.area, n);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT*, int32_t, int32_t, uint16_t, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT*, int32_t, int32_t, double, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char* addressHex) {
    return WriteBlockArrayTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}

namespace {
const drv::ColumnLayout kColumns = drv::ColumnLayout::Widths(12, 15, 12, 12, 60);
}  // namespace

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read Command,", "start address,", "buf address,",
                                            "read Size(Intellex-500 Fire Monitoring System)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, kColumns);
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    // The captions' own columns: the read size under its caption, not indented.
    drv::DrawMethodRow(dc, x, y, method, kColumns.LastCellInColumn());
}
