// eRTU client for a KEMCO master: sends nothing on its own. It waits for the master's request
// for one value of a station, looks the tag up in the port's tag file, reads its value from the
// panel's tag tree and answers it in hexadecimal; the value also goes to WORD and DWORD cell
// station x 5 + command.
//
//   request  STX st st cmd(4) ... ETX BCC     st: station in hexadecimal, cmd WINS WACC CINS CACC
//   answer   ENQ st st vvvvvvvv EOT BCC       lower-case hexadecimal, the value in 32 bits
//   BCC      XOR of every byte before it, then XOR 20h
//
// Tag file "<project>\SCAN\tag_<port>.ini": the n-th non-empty line holds station n's tag names
// for the four commands, comma-separated. Only a request with a good check, one of the four
// commands and a tag configured for its station and command is answered.
#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/framework/driver.h"
#include "drivers/other/common/tag_share.h"

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03, kEot = 0x04, kEnq = 0x05;
constexpr int32_t kStations = 256;
constexpr int32_t kCommands = 4;
constexpr int32_t kNameLength = 40;
constexpr int32_t kLineLength = 259;
constexpr int32_t kAnswerLength = 13;
constexpr int32_t kNoCommand = 256;
constexpr const char* kCommandTexts[kCommands] = {"WINS", "WACC", "CINS", "CACC"};

struct KemcoStation {
    bool tagPresent[kCommands] = {};
    char tagNames[kCommands][kNameLength + 1] = {};
};

struct PortState {
    int32_t lastCommand = kNoCommand;
    KemcoStation stations[kStations];
    uint8_t station = 0;
    int32_t value = 0;
    uint16_t tagIndex = 0;
};

// The shortest frame looked at is 7 bytes: complete once its last but one byte is ETX.
constexpr int32_t kEndSearchFrom = 6;
constexpr drv::FrameRule kRequestRule{.start = drv::StartFilter::Byte(kStx),
                                      .end = drv::EndRule::TerminatorPlusCheck(kEtx, 1)};

uint8_t Bcc(const uint8_t* bytes, int32_t n) { return static_cast<uint8_t>(drv::XorBytes(bytes, n) ^ 0x20); }

void ReadTagFile(LOCAL_PORT_STRUCT* port, PortState& st) {
    const std::string path =
        drv::ProjectFilePathFor(drv::ProjectFolderRule::Registry, "SCAN\\tag_%03d.ini", port->portNumber);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return;
    char line[kLineLength + 1];
    int32_t station = 0;
    while (station < kStations && ReadTextLine(file, line, sizeof line)) {
        if (line[0] == '\0') continue;
        CommaBlockString fields(line);
        KemcoStation& s = st.stations[station++];
        for (int32_t c = 0; c < kCommands && !fields.IsEnd(); ++c) {
            fields.GetToken(s.tagNames[c], kNameLength + 1);
            s.tagPresent[c] = s.tagNames[c][0] != '\0';
        }
    }
    std::fclose(file);
}

int32_t CommandIndex(const uint8_t* text) {
    for (int32_t i = 0; i < kCommands; ++i) {
        if (std::memcmp(text, kCommandTexts[i], 4) == 0) return i;
    }
    return kNoCommand;
}

// 1 when the request is to be answered (station, command and value taken), else 2007 with its text.
int32_t CheckRequest(LOCAL_PORT_STRUCT* port, PortState& st, const uint8_t* r, int32_t n) {
    const uint8_t computed = Bcc(r, n - 1);
    if (computed != r[n - 1]) {
        SetProtocolErrorText(port, "Received BCC Code Error. Need BCC = %02Xh, Read BCC = %02Xh", computed, r[n - 1]);
        return PROTOCOL_REPLY_REJECTED;
    }
    st.lastCommand = CommandIndex(r + 3);
    if (st.lastCommand == kNoCommand) {
        SetProtocolErrorText(port,
                             "Received Command Error. Need Command = WINS, WACC, CINS or CACC, Received Command = %c%c%c%c",
                             r[3], r[4], r[5], r[6]);
        return PROTOCOL_REPLY_REJECTED;
    }
    const char digits[3] = {static_cast<char>(r[1]), static_cast<char>(r[2]), 0};
    st.station = HexToByte(digits);
    st.tagIndex = static_cast<uint16_t>(st.lastCommand);
    const KemcoStation& s = st.stations[st.station];
    if (!s.tagPresent[st.tagIndex]) {
        SetProtocolErrorText(port, "Match Tag Not Exist. Please Input Correct Tag.");
        return PROTOCOL_REPLY_REJECTED;
    }
    st.value = static_cast<int32_t>(static_cast<uint32_t>(other::ReadTagShareInteger(s.tagNames[st.tagIndex])));
    return PROTOCOL_OK;
}

int32_t Answer(LOCAL_PORT_STRUCT* port, PortState& st) {
    uint8_t* frame = port->requestFrame;
    static_assert(kAnswerLength < LOCAL_PORT_REQUEST_FRAME, "the answer fits the transmit area");
    char text[12];
    std::snprintf(text, sizeof text, "%02x%08x", static_cast<unsigned>(st.station), static_cast<uint32_t>(st.value));
    frame[0] = kEnq;
    std::memcpy(frame + 1, text, 10);
    frame[11] = kEot;
    frame[12] = Bcc(frame, 12);
    drv::SendFrame(port, frame, kAnswerLength, true);
    const int32_t cell = (st.station * 5 + st.tagIndex) & 0xFFFF;
    PokeWord(port, cell, static_cast<uint16_t>(st.value));
    PokeDword(port, cell, static_cast<uint32_t>(st.value));
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "eRTU Client for KEMCO"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    ReadTagFile(port, *st);  // a missing file leaves every station without tags
    drv::ResetReply(drv::PortReply(port), kEndSearchFrom);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState request = drv::PortReply(port);
    if (!port->readPending) return drv::StartListening(port, request, kEndSearchFrom);
    // No request within the read time-out is a quiet wait, not a failure.
    drv::Deadline deadline = drv::PortReadDeadline(port);
    deadline.Answering(PROTOCOL_NOT_COUNTED);
    int32_t r = drv::CollectReply(port, kRequestRule, request, deadline);
    if (r != drv::kFrameComplete) {
        if (r != PROTOCOL_PENDING) drv::ResetReply(request, kEndSearchFrom);
        return r;
    }
    r = CheckRequest(port, *st, request.area, *request.count);
    if (r == PROTOCOL_OK) r = Answer(port, *st);
    drv::ResetReply(request, kEndSearchFrom);
    if (r == PROTOCOL_OK && port->responseTimer) port->responseTimer->Reset();
    return r;
}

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
