// Kwang Myung mimic map board: up to 16 maps of up to 16 boards of lamps and digit displays. The
// driver keeps an image of every board; a write changes the image and sends the changed board
// whole. After "RST" or a power failure the map is sent again (reset, board types, every
// configured board) by the following reads. The image is kept in a side file across restarts.
//
// Frames both ways: 7Eh, the count of bytes before the check, map, command, payload, XOR of all
// bytes before it. The answer is five bytes whose fourth is the board's status.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/checksum.h"
#include "drivers/framework/driver.h"
#include "drivers/framework/support/whole_file.h"
#include "drivers/lighting/common/seven_column_row.h"

namespace {

constexpr uint8_t kHead = 0x7E;
constexpr int kMaps = 16, kBoards = 16, kBoardBytes = 64;
constexpr int32_t kReplyLength = 5;
constexpr int kImageBytes = kMaps * kBoards * kBoardBytes;
constexpr char kImageHeader[] = "KM DUMP  WRITE SAVE.";
constexpr int kHeaderBytes = 20;

enum Command : uint8_t {
    kBoardData = 0x01, kLamp = 0x02, kBoardTypes = 0x04, kTest = 0x06, kStop = 0x08, kReset = 0x0A,
    kOtherBoardData = 0x11, kDigits = 0x12,
};
enum Step : int32_t { kIdle = 0, kSendReset = 1, kSendTypes = 2, kSendBoards = 3 };

struct Board {
    uint8_t type;
    uint8_t length;
};

struct PortState {
    Board boardTable[kMaps][kBoards] = {};
    uint8_t pointImage[kMaps][kBoards][kBoardBytes] = {};
    int32_t refreshBoard = 0;
    int32_t refreshMap = 1;
    int32_t refreshFailures = 0;
    int32_t refreshStep = kIdle;
};

const char* const kInvalidMap = "Invalid Map Number. map no = 1 ~ 16.";
const char* const kInvalidBoard = "Invalid Board Number. map board no = 0 ~ 15.";

constexpr drv::FrameRule kReplyRule{.end = drv::EndRule::Fixed(), .lineEnd = false};

std::string SideFile(const LOCAL_PORT_STRUCT* port, const char* format) {
    return drv::HostFilePath(
        drv::ProjectPanelPathFor(drv::ProjectFolderRule::Registry, format, port->portNumber + 1));
}

// Board type and data length pairs, one line per map. A data length above the board's 64 bytes
// is taken as 64: the image holds no more.
void LoadMapFile(const LOCAL_PORT_STRUCT* port, PortState& st) {
    std::FILE* f = std::fopen(SideFile(port, "TAG\\KM_MAP%02d.INI").c_str(), "rb");
    if (!f) return;
    char line[500];
    for (int map = 0; map < kMaps && ReadTextLine(f, line, sizeof line) == 1; ++map) {
        CommaBlockString fields(line);
        for (Board& b : st.boardTable[map]) {
            int16_t type = 0, length = 0;
            fields.GetShort(type);
            fields.GetShort(length);
            b.type = static_cast<uint8_t>(type);
            b.length = static_cast<uint8_t>(length);
            if (b.length > kBoardBytes) b.length = kBoardBytes;
        }
    }
    std::fclose(f);
}

void LoadImageFile(const LOCAL_PORT_STRUCT* port, PortState& st) {
    std::FILE* f = std::fopen(SideFile(port, "TAG\\KM_MAP%02d.CFG").c_str(), "rb");
    if (!f) return;
    char header[kHeaderBytes];
    uint8_t sum[2] = {};
    if (std::fread(header, 1, kHeaderBytes, f) == kHeaderBytes && std::memcmp(header, kImageHeader, kHeaderBytes) == 0) {
        const bool whole = std::fread(st.pointImage, 1, kImageBytes, f) == static_cast<size_t>(kImageBytes) &&
                           std::fread(sum, 1, 2, f) == 2;
        if (!whole || Checksum16(st.pointImage, kImageBytes) != (sum[0] | sum[1] << 8)) {
            std::memset(st.pointImage, 0, sizeof st.pointImage);
        }
    }
    std::fclose(f);
}

void SaveImageFile(const LOCAL_PORT_STRUCT* port, const PortState& st) {
    std::string data(kImageHeader, kHeaderBytes);
    data.append(reinterpret_cast<const char*>(st.pointImage), kImageBytes);
    const uint16_t sum = Checksum16(st.pointImage, kImageBytes);
    data.push_back(static_cast<char>(sum & 0xFF));
    data.push_back(static_cast<char>(sum >> 8));
    drv::WriteFileWhole(SideFile(port, "TAG\\KM_MAP%02d.CFG"), data);
}

// Closes a frame of `count` bytes before its check: count into byte 1, the XOR after it.
int32_t CloseFrame(uint8_t* f, int32_t count) {
    f[1] = static_cast<uint8_t>(count);
    f[count] = drv::XorBytes(f, count);
    return count + 1;
}

int32_t ShortFrame(uint8_t* f, int32_t map, uint8_t command) {
    f[0] = kHead;
    f[2] = static_cast<uint8_t>(map);
    f[3] = command;
    return 4;
}

// 0 when the frame is not built (no map, or a board without data).
int32_t BoardDataFrame(uint8_t* f, const PortState& st, int32_t map, int board) {
    if (map < 1) return 0;
    const Board& b = st.boardTable[map - 1][board];
    if (b.length == 0) return 0;
    int32_t n = ShortFrame(f, map, b.type == 1 ? kBoardData : kOtherBoardData);
    f[n++] = static_cast<uint8_t>(board);
    std::memcpy(f + n, st.pointImage[map - 1][board], b.length);
    return CloseFrame(f, n + b.length);
}

int32_t BoardTypesFrame(uint8_t* f, const PortState& st, int32_t map) {
    int32_t n = ShortFrame(f, map, kBoardTypes);
    for (const Board& b : st.boardTable[map - 1]) f[n++] = b.type;
    return CloseFrame(f, n);
}

bool ReplyGood(const uint8_t* rx) { return rx[0] == kHead && rx[4] == drv::XorBytes(rx, 4); }

// Two BCD digits of v (0..255) with the leading-blank rule of format f at position p, h being the
// code of the pair above; Fh is a blank digit.
uint8_t DigitPair(uint32_t v, uint32_t f, uint32_t p, uint8_t h) {
    uint32_t t = v / 10, u = v % 10;
    if (t >= 10) t = 0;
    if (f == 10) {
        if (t == 0) t = 0xF;
        if (t == 0xF && u == 0) u = 0xF;
    } else if (f != 9) {
        if (h == 0xFF && t == 0 && f < p + 1) t = 0xF;
        if (t == 0xF && u == 0 && f < p) u = 0xF;
    }
    return static_cast<uint8_t>(t * 16 + u);
}

uint16_t FourDigitValue(double value) { return static_cast<uint16_t>(drv::TruncToInt64(value)); }

void StartRefresh(PortState& st, int32_t map) {
    st.refreshMap = map;
    st.refreshFailures = 0;
    st.refreshStep = kSendReset;
}

void CountFailure(PortState& st) {
    if (++st.refreshFailures > 3) {
        st.refreshFailures = 0;
        st.refreshStep = kIdle;
    }
}

// The first configured board from `from` on, or -1.
int NextConfiguredBoard(const PortState& st, int from) {
    for (int b = from; b < kBoards; ++b) {
        const Board& board = st.boardTable[st.refreshMap - 1][b];
        if (board.type != 0 && board.length != 0) return b;
    }
    return -1;
}

int32_t Refuse(LOCAL_PORT_STRUCT* port, const char* text) {
    SetProtocolErrorText(port, "%s", text);
    return PROTOCOL_DRIVER_ERROR;
}

// Builds the frame of a write into port->requestFrame: its length, 0 when a board frame is not
// built, or -result when the write ends here.
int32_t BuildWrite(LOCAL_PORT_STRUCT* port, PortState& st, int32_t map, uint32_t address, bool bitWrite,
                   uint16_t bit, double value, const std::string& keyword, uint16_t extra2) {
    uint8_t* f = port->requestFrame;
    const uint8_t point = static_cast<uint8_t>(address & 0xFF);
    // A word write's value is a test value or four digits: NaN or an infinity has neither, and
    // no frame or point image takes it.
    if (!bitWrite && keyword != "STOP" && !std::isfinite(value)) return -drv::RefuseNonFiniteValue(port, value);
    if (keyword == "TEST") {
        const int32_t n = ShortFrame(f, map, kTest);
        f[n] = point;
        f[n + 1] = static_cast<uint8_t>(bitWrite ? extra2 : drv::TruncToInt64(value));
        return CloseFrame(f, n + 2);
    }
    if (keyword == "STOP") return CloseFrame(f, ShortFrame(f, map, kStop));
    if (bitWrite && keyword == "2") {
        const int32_t n = ShortFrame(f, map, kLamp);
        f[n] = point;
        f[n + 1] = static_cast<uint8_t>(bit == 1 ? extra2 : 0);
        return CloseFrame(f, n + 2);
    }
    const uint16_t v = FourDigitValue(value);
    const uint8_t high = DigitPair((v / 100) & 0xFF, extra2, 2, 0xFF);
    if (!bitWrite && keyword == "12") {
        const int32_t n = ShortFrame(f, map, kDigits);
        f[n] = point;
        f[n + 1] = DigitPair(v % 100, 0, extra2, high);
        f[n + 2] = high;
        return CloseFrame(f, n + 3);
    }
    const uint32_t board = address / 256, p = address % 256;
    if (board >= kBoards) return -Refuse(port, kInvalidBoard);
    uint8_t* image = st.pointImage[map - 1][board];
    if (bitWrite) {
        if (p > 63) return -Refuse(port, "Invalid Point Address. map point address = 0 ~ 63.");
        // A point code has four bits: a larger code would spill into the neighbouring point.
        const uint8_t code = static_cast<uint8_t>((bit == 1 ? extra2 : 0) & 0x0F);
        uint8_t& byte = image[p / 2];
        byte = (p % 2) ? static_cast<uint8_t>((byte & 0x0F) + code * 16) : static_cast<uint8_t>((byte & 0xF0) + code);
    } else {
        if (p > 62) return -Refuse(port, "Invalid Point Address. map point address = 0 ~ 62.");
        image[p + 1] = high;
        image[p] = DigitPair(v % 100, extra2, 0, high);
    }
    return BoardDataFrame(f, st, map, static_cast<int>(board));
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t map, int32_t address, bool bitWrite, uint16_t bit,
                         double value, const char* extra1, uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    if (map < 1 || map > kMaps) return Refuse(port, kInvalidMap);
    CallPlcDeviceClear(&port->device);
    const std::string keyword = extra1 ? extra1 : "";
    if (keyword == "RST") {
        StartRefresh(*st, map);
        return PROTOCOL_OK;
    }
    const int32_t length =
        BuildWrite(port, *st, map, static_cast<uint32_t>(address), bitWrite, bit, value, keyword, extra2);
    if (length < 0) return -length;
    const drv::ReplyState reply = drv::PortReply(port);
    const drv::ExchangeOptions options{.minLength = kReplyLength};
    // A board without data sends nothing but still waits for an answer.
    const int32_t r = length > 0 ? drv::Exchange(port, port->requestFrame, length, kReplyRule, reply, options)
                                 : drv::AwaitReply(port, kReplyRule, reply, options);
    if (r != drv::kFrameComplete) return r;
    if (!ReplyGood(reply.area)) return PROTOCOL_CODE_BAD;
    const uint8_t status = reply.area[3];
    if (status & 0x02) StartRefresh(*st, map);
    if (status == 0) return PROTOCOL_OK;
    static const char* const kStatusTexts[] = {"Current Map Board OffLine.", "Current Map Board Power Fail.",
                                               "Current Map Board Message Fail."};
    for (int bitNo = 0; bitNo < 3; ++bitNo) {
        if (status & (1 << bitNo)) SetProtocolErrorText(port, "%s", kStatusTexts[bitNo]);
    }
    return PROTOCOL_DRIVER_ERROR;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "KWANG MYUNG MAPBOARD"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    drv::ProjectFolder(drv::ProjectFolderRule::Registry);
    LoadMapFile(port, *st);
    LoadImageFile(port, *st);
    return 1;
}

int32_t DriverUnInit(LOCAL_PORT_STRUCT* port) {
    if (!port) return 0;
    if (const auto* st = DriverStateOf<PortState>(port)) SaveImageFile(port, *st);
    FreeDriverState(port);
    return 1;
}

// Reads carry no data: they send the map again step by step while a re-send is under way.
int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    uint8_t* f = port->requestFrame;
    if (!port->readPending && st->refreshStep != kIdle) {
        int32_t length = 0;
        if (st->refreshStep == kSendReset) {
            length = CloseFrame(f, ShortFrame(f, st->refreshMap, kReset));
        } else if (st->refreshStep == kSendTypes) {
            if (st->refreshMap < 1) {
                st->refreshStep = kIdle;
                return Refuse(port, kInvalidMap);
            }
            length = BoardTypesFrame(f, *st, st->refreshMap);
            st->refreshBoard = 0;
        } else {
            const int board = NextConfiguredBoard(*st, st->refreshBoard);
            if (board < 0) {
                st->refreshStep = kIdle;
                st->refreshBoard = 0;
            } else {
                st->refreshBoard = board;
                length = BoardDataFrame(f, *st, st->refreshMap, board);
            }
        }
        if (length > 0) return drv::StartRead(port, f, length, reply, kReplyLength, true);
        // No board left: nothing goes out; the next call finds the re-send over.
        CallPlcDeviceClear(&port->device);
        drv::ResetReply(reply, kReplyLength);
        port->readPending = 1;
        return PROTOCOL_PENDING;
    }
    if (st->refreshStep == kIdle) {
        drv::ResetReply(reply, 100);
        return PROTOCOL_OK;
    }
    const int32_t r = drv::CollectReply(port, kReplyRule, reply);
    if (r == PROTOCOL_TIMEOUT) CountFailure(*st);
    if (r != drv::kFrameComplete) return r;
    if (!ReplyGood(reply.area)) {
        CountFailure(*st);
        return PROTOCOL_CODE_BAD;
    }
    if (st->refreshStep == kSendReset) {
        st->refreshStep = kSendTypes;
    } else if (st->refreshStep == kSendTypes) {
        st->refreshStep = kSendBoards;
    } else if (NextConfiguredBoard(*st, ++st->refreshBoard) < 0) {
        st->refreshStep = kIdle;
        st->refreshBoard = 0;
    }
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, true, value, value, extra1, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, false, 0, value, extra1, extra2);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "station, type, address, buf address, read size (Glofa Ethernet)");
}

// Station, type, start address (decimal), buffer address, read size and the line's sixth and
// seventh fields.
void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    lighting::DrawSevenColumnRow(dc, x, y, method, drv::OneLineLayout{{0, 4, 7, 11, 15}}, 18, 21);
}
