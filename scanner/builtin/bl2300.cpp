#include "scanner/builtin/bl2300.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/scoped_buffer.h"
#include "common/text_number.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "scanner/builtin/bl2300_state.h"
#include "scanner/builtin/exchange.h"
#include "scanner/builtin/method_list.h"
#include "scanner/devices/com_device.h"
#include "scanner/devices/device_layer.h"
#include "scanner/host/last_message.h"
#include "scanner/host/scan_memory.h"

using namespace builtin;

namespace {

constexpr char kCr = '\r';
constexpr int kLineRoom = 1023;      // a module line fills at most 1023 bytes of the reply buffer
constexpr int kLineLimitSeconds = 3;
constexpr int kPoints = 281;
constexpr int kBlockLineBytes = 129;  // 32 four-digit fields and CR

void Message(const char* format, int a, int b = 0) {
    char text[256];
    std::snprintf(text, sizeof text, format, a, b);
    MessageDisplay(text);
}

// The decimal number in the n characters at text (as atoi reads them), stopping at the line's end.
int DecimalAt(const char* text, int n) {
    char field[8] = {};
    for (int i = 0; i < n && i < 7 && text[i]; ++i) field[i] = text[i];
    const int64_t v = textnum::ReadDecimal(field);
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int>(v);
}

float FloatAt(const char* text, int n) {
    char field[8] = {};
    for (int i = 0; i < n && i < 7 && text[i]; ++i) field[i] = text[i];
    return textnum::NarrowToFloat(textnum::ReadDouble(field));
}

void SendLine(LOCAL_PORT_STRUCT* port, const char* text) {
    SendFrame(port, text, static_cast<int>(std::strlen(text)));
}

// Status index s (1..16) of a "D0" or block line: bit s - 1 alone in cell 0.
void StoreStatusIndex(LOCAL_PORT_STRUCT* port) {
    const int s = DecimalAt(port->replyBuffer + 2, 3);
    if (s >= 1 && s <= 16) PokeWORD(port, 0, static_cast<uint16_t>(1u << (s - 1)));
}

void StorePointLine(LOCAL_PORT_STRUCT* port) {
    const char* line = port->replyBuffer;
    const int p = DecimalAt(line, 3);
    if (p <= 0 || p >= kPoints + 1 || p >= port->wordCount) return;
    const uint16_t cell = static_cast<uint16_t>(p);
    PokeWORD(port, cell, 0);
    if (std::strncmp(line + 3, "P-SKIP", 6) == 0) {
        PokeWORD(port, cell, 0x2000);
    } else if (std::strncmp(line + 3, "TROUBLE", 7) == 0) {
        PokeWORD(port, cell, 0x0400);
    } else {
        const float v = FloatAt(line + 3, 4);
        if (p <= 200) {
            PokeWORD(port, cell, SaturateToU16(static_cast<double>(v) * 255.0 / 100.0));
        } else {
            PokeWORD(port, cell, v > 1.0f ? 1 : 0);
        }
    }
}

// A download line field: "%04d" holds -999..9999; values beyond are held at the nearest end so the
// line keeps its fixed length.
int Field4(int value) { return value > 9999 ? 9999 : value < -999 ? -999 : value; }

bool AnswerIs(LOCAL_PORT_STRUCT* port, Bl2300Reply expected) { return Bl2300ReadReply(port) == expected; }

}  // namespace

void PumpMessagesOneSecond() {
    // On the user-interface thread (a port stepped from the main timer) the windows' messages
    // are dispatched meanwhile, or the window would freeze for every second of the wait; a scan
    // thread has none and only waits for the next second.
    const int second = plat::GetLocalTime().second;
    while (plat::GetLocalTime().second == second) {
        plat::PumpPendingMessages();
        plat::SleepMs(1);
    }
}

void Bl2300DrawMethodTitle(VlDrawContext* dc, int x, int y) { TextOutString(dc, x, y, "READ, (BL2300)"); }

void Bl2300DrawMethod(VlDrawContext* dc, int x, int y, const SCAN_METHOD_STRUCT* method) {
    DrawMethodRow(dc, x, y, method, RowColumns::kFive);
}

int Bl2300WriteBit(LOCAL_PORT_STRUCT*, int, uint16_t, uint16_t) { return PROTOCOL_NOT_IMPLEMENTED; }
int Bl2300WriteWord(LOCAL_PORT_STRUCT*, int, uint16_t, float) { return PROTOCOL_NOT_IMPLEMENTED; }

int Bl2300ReadLine(LOCAL_PORT_STRUCT* port) {
    SecondTimer timer;
    port->receivedCount = 0;
    // The serial line's error state is cleared before every poll, so an overrun or framing error
    // does not hold the port's input.
    drv::ByteSource source;
    source.context = &port->device;
    source.read = [](void* device, uint8_t* into, int32_t maxBytes) {
        SerialStatus status;
        PortDeviceClearCommError(static_cast<DEVICE_STRUCT*>(device), &status);
        return PlcDeviceReadContinue(static_cast<DEVICE_STRUCT*>(device), reinterpret_cast<char*>(into), maxBytes);
    };
    // A line ends at its first CR; one that fills the room without one is as broken as a silent
    // module.
    const int result = AwaitLine(port, source, timer, kLineLimitSeconds, kCr, kLineRoom);
    // Keep the line zero-ended so it can be read as text.
    port->replyBuffer[port->receivedCount] = '\0';
    if (result == kReplyComplete) return 1;
    Message("Port %d번의 BL-2300 통신 초과.", port->portNumber);
    return 0;
}

Bl2300Reply Bl2300ReadReply(LOCAL_PORT_STRUCT* port) {
    if (!Bl2300ReadLine(port)) return kBl2300None;
    static const struct {
        const char* code;
        Bl2300Reply reply;
    } kCodes[] = {{"DI", kBl2300DI}, {"D0", kBl2300D0}, {"D1", kBl2300D1}, {"D2", kBl2300D2},
                  {"D3", kBl2300D3}, {"D4", kBl2300D4}, {"D5", kBl2300D5}, {"D6", kBl2300D6},
                  {"D7", kBl2300D7}, {"AC", kBl2300AC}, {"BC", kBl2300BC}, {"CC", kBl2300CC}};
    for (const auto& c : kCodes) {
        if (std::strncmp(port->replyBuffer, c.code, 2) == 0) return c.reply;
    }
    Message("Port %d번의 BL-2300 통신 코드 불량.", port->portNumber);
    return kBl2300Other;
}

void Bl2300SendAck(LOCAL_PORT_STRUCT* port) { SendLine(port, "AC\r\n"); }

void Bl2300ReadGroupBlock(LOCAL_PORT_STRUCT* port, int k) {
    Bl2300PortState& state = Bl2300StateOf(port->portNumber);
    if (!state.valueFileLoaded) {
        Bl2300LoadValueFile(port);
        state.valueFileLoaded = true;  // also when it could not be read: asked once
    }
    Bl2300SendAck(port);
    StoreStatusIndex(port);

    for (int i = 0; i < 32; ++i) {
        const int cell = 2000 + 10 * i;
        if (cell >= port->wordCount) break;
        PokeWORD(port, static_cast<uint16_t>(cell), static_cast<uint16_t>((k - 1) * 32 + i + 1));
    }

    for (int j = 0; j < 5; ++j) {
        const int got = Bl2300ReadLine(port);
        Bl2300SendAck(port);
        if (!got || port->receivedCount != kBlockLineBytes) continue;
        uint16_t values[32];
        for (int i = 0; i < 32; ++i) values[i] = static_cast<uint16_t>(DecimalAt(port->replyBuffer + 4 * i, 4));
        for (int i = 0; i < 32; ++i) {
            const int cell = 300 + 160 * (k - 1) + 5 * i + j;
            if (cell >= port->wordCount) break;
            PokeWORD(port, static_cast<uint16_t>(cell), values[i]);
        }
        for (int i = 0; i < 32; ++i) {
            const int cell = 2001 + 10 * i + j;
            if (cell >= port->wordCount) break;
            PokeWORD(port, static_cast<uint16_t>(cell), values[i]);
        }
    }

    for (int i = 0; i < 32 && port->wordCount >= kBl2300MinWords; ++i) {
        auto c = [&](int n) { return PeekWORD(port, 2000 + 10 * i + n); };
        PokeWORD(port, static_cast<uint16_t>(2006 + 10 * i), SaturateToU16((c(2) - 2048) / 2.05));

        float x = 0.0f;
        if (c(4) != c(3)) {
            x = (static_cast<float>(c(1)) - static_cast<float>(c(3))) / (static_cast<float>(c(4)) - static_cast<float>(c(3)));
        }
        x = x * static_cast<float>(c(5));
        double index = std::ceil(static_cast<double>(x)) - 1.0;
        index = index < 0 ? 0 : index > 255 ? 255 : index;
        const int t = Bl2300LltLookup(port, static_cast<int>(index));
        const double y = x < 0 ? 2048.0 - t * 2048.0 / 1000.0 : 2048.0 + t * 2048.0 / 1000.0;
        uint16_t out = SaturateToU16(y);
        if (out > 4095) out = 4095;
        PokeWORD(port, static_cast<uint16_t>(2007 + 10 * i), out);
    }

    for (int n = 0; n < 3; ++n) PumpMessagesOneSecond();
}

void Bl2300InitializeModule(LOCAL_PORT_STRUCT* port) {
    const int portNumber = port->portNumber;
    Bl2300PortState& state = Bl2300StateOf(portNumber);
    ScopedBuffer<int> group1(250), group2(250), group3(250), llt(256);
    if (!group1 || !group2 || !group3 || !llt) {
        Message("메모리 부족으로 Port %d번의 BL-2300 초기화 불가능.", portNumber);
        return;
    }
    if (!Bl2300LoadGroupFile(portNumber, 1, group1) || !Bl2300LoadGroupFile(portNumber, 2, group2) ||
        !Bl2300LoadGroupFile(portNumber, 3, group3) || !Bl2300LoadLltFile(portNumber, llt)) {
        return;  // the loader has said which file
    }
    Bl2300LoadValueFile(port);

    Message("Port %d번의 BL-2300 초기화중.", portNumber);
    SendLine(port, "DI281\r\n");
    if (!AnswerIs(port, kBl2300AC)) {
        state.moduleFailed = true;
        return;
    }

    char line[64];
    for (int p = 1; p <= kPoints; ++p) {
        Message("[Port:%d] BL-2300의 %d point 설정치 초기화 중.", portNumber, p);
        const bool special = (p >= 201 && p <= 208) || (p >= 225 && p <= 281);
        static const int kSpecial[7] = {100, 0, 20, 50, 50, 6, 0};
        static const int kNormal[7] = {1000, 1, 5, 250, 500, 0, 0};
        const int* fixed = special ? kSpecial : kNormal;
        const int base = 302 + 5 * (p - 1);
        std::snprintf(line, sizeof line, "%04d%04d%04d%04d%04d%04d%04d%04d%04d%04d\r\n", fixed[0], fixed[1], fixed[2],
                      fixed[3], fixed[4], fixed[5], fixed[6], Field4(PeekWORD(port, base)),
                      Field4(PeekWORD(port, base + 1)), Field4(PeekWORD(port, base + 2)));
        SendLine(port, line);
        if (!AnswerIs(port, kBl2300AC)) {
            Message("[Port:%d] BL-2300의 %d point 초기화 실패. No AC", portNumber, p);
            state.moduleFailed = true;
            return;
        }
    }

    for (int e = 1; e <= 256; ++e) {
        Message("[Port:%d] BL-2300의 검량선 Data#%d 초기화 중.", portNumber, e);
        const int v = Field4(llt[e - 1]);
        const int flag = e == 256 ? 3 : e <= 3 ? 2 : 0;
        std::snprintf(line, sizeof line, "%04d%04d%04d%04d%04d%04d%04d\r\n", v, v, v, v, v, v, flag);
        SendLine(port, line);
        if (!AnswerIs(port, kBl2300BC)) {
            Message("[Port:%d] BL-2300의 %d point 초기화 실패. No BC", portNumber, e);
            state.moduleFailed = true;
            return;
        }
    }

    for (int g = 1; g <= 250; ++g) {
        Message("[Port:%d] BL-2300의 Group 접점 출력 #%d 초기화 중.", portNumber, g);
        std::snprintf(line, sizeof line, "%04d%04d%04d\r\n", Field4(group1[g - 1]), Field4(group2[g - 1]),
                      Field4(group3[g - 1]));
        SendLine(port, line);
        if (!AnswerIs(port, kBl2300CC)) {
            Message("[Port:%d] BL-2300의 %d point 초기화 실패. No CC", portNumber, g);
            state.moduleFailed = true;
            return;
        }
    }
    for (int n = 0; n < 4; ++n) PumpMessagesOneSecond();
}

int Bl2300Read(LOCAL_PORT_STRUCT* port, int) {
    if (port->wordCount < kBl2300MinWords) {
        MessageDisplay("BL-2300 모듈 설정 오류 (BUF_LENGTH >= 2320) 일 것");
        return PROTOCOL_OK;
    }
    Bl2300PortState& state = Bl2300StateOf(port->portNumber);
    if (state.moduleFailed) {
        MessageDisplay("BL-2300 모듈의 초기화 실패 (BL-2300과 Halvoren를 다시실행할 것");
        return PROTOCOL_OK;
    }

    SendLine(port, "D0\r\n");
    port->replyLength = 8;
    port->receivedCount = 0;

    const Bl2300Reply reply = Bl2300ReadReply(port);
    switch (reply) {
    case kBl2300None: return PROTOCOL_TIMEOUT;
    case kBl2300Other: return PROTOCOL_CODE_BAD;
    case kBl2300DI: Bl2300InitializeModule(port); return PROTOCOL_OK;
    case kBl2300AC:
    case kBl2300BC:
    case kBl2300CC:
        // An acknowledgement where a poll answer belongs: the module lost its set-up.
        state.moduleFailed = true;
        return PROTOCOL_OK;
    case kBl2300D0: break;
    default:
        Bl2300ReadGroupBlock(port, reply - kBl2300D1 + 1);
        state.valuesChanged = true;
        return PROTOCOL_OK;
    }

    Bl2300SendAck(port);
    StoreStatusIndex(port);
    int n = DecimalAt(port->replyBuffer + 5, 3);
    if (n < 0) n = 1;
    if (n > 300) n = kPoints;
    for (int i = 0; i < n; ++i) {
        const int got = Bl2300ReadLine(port);
        Bl2300SendAck(port);
        if (got) StorePointLine(port);
    }
    if (state.valuesChanged) {
        state.valuesChanged = false;
        Bl2300SaveValueFile(port);
    }
    for (int i = 0; i < 2; ++i) PumpMessagesOneSecond();
    return PROTOCOL_OK;
}
