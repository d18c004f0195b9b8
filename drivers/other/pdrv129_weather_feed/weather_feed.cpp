// Forecast RSS of the weather web service over the port's TCP connection: an HTTP GET for one
// forecast zone per request period, the answer read line by line from its rss element to the
// closing rss tag, and the text of every one-line element stored, in document order, as a number
// (WORD, DWORD, FLOAT, DOUBLE, INT64) and a string in consecutive cells; a tm element gives its
// text and the year, month, day, hour and minute in five cells. The service's host name is the
// option text's third field. The zone is URL-encoded, so no zone text can add a header line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/timers.h"
#include "drivers/framework/driver.h"
#include "platform/clock.h"
#include "platform/utf.h"

namespace {

constexpr const char* kDefaultZone = "4113357000";
constexpr const char* kDefaultHost = "localhost";
constexpr uint16_t kDefaultPeriod = 60;
constexpr int32_t kRequestArea = 200;  // the request's formatting area, terminator included
constexpr int32_t kLineCapacity = 1024;

struct PortState {
    char zoneCode[20] = {};
    char hostName[64] = {};
    uint16_t requestPeriodSec = kDefaultPeriod;
    SecondTimer requestTimer;
    int32_t methodIndex = 0;
    int32_t lineCount = 0;
    int32_t cellCount = 0;
};

// While no line has been completed, only a beginning of "<rs" is kept: the status line, the
// headers and an XML declaration are dropped byte by byte. "</rss>" ends the answer at once.
drv::ByteVerdict OnByte(const uint8_t* area, int32_t count, void* context) {
    const auto* st = static_cast<const PortState*>(context);
    if (st->lineCount == 0 && count <= 3 && std::memcmp(area, "<rs", static_cast<size_t>(count)) != 0) {
        return drv::ByteVerdict::DropLeading(area[count - 1] == '<' ? count - 1 : count);
    }
    if (count >= 6 && std::memcmp(area + count - 6, "</rss>", 6) == 0) return drv::ByteVerdict::CompleteNow();
    return drv::ByteVerdict::Next();
}

drv::FrameRule LineRule(PortState* st) {
    drv::FrameRule r{.end = drv::EndRule::Terminator('\n'), .capacity = kLineCapacity};
    r.onByte = drv::ByteHook{OnByte, st};
    return r;
}

bool EndsWithRss(const drv::ReplyState& reply) {
    return *reply.count >= 6 && std::memcmp(reply.area + *reply.count - 6, "</rss>", 6) == 0;
}

// Percent-encodes every byte but the unreserved characters of a URL.
std::string EncodeZone(const char* zone) {
    std::string out;
    for (const char* p = zone; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

void StoreText(LOCAL_PORT_STRUCT* port, int32_t cell, const std::string& utf8) {
    // The element text as UTF-16 and back: an invalid UTF-8 sequence is replaced, not passed on.
    PokeString(port, cell, plat::Utf16ToUtf8(plat::Utf8ToUtf16(utf8)).c_str());
}

double NumberOf(const std::string& text, size_t from, size_t n) {
    if (from >= text.size()) return 0;
    return std::atof(text.substr(from, n).c_str());
}

// One answer line into the cells from base + cellCount.
void ParseRssLine(LOCAL_PORT_STRUCT* port, PortState* st, int32_t base, const uint8_t* bytes, int32_t n) {
    std::string line(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
    line.erase(0, line.find_first_not_of(' ') == std::string::npos ? line.size() : line.find_first_not_of(' '));
    const size_t length = line.size();
    const size_t p = line.find('>');
    if (p == std::string::npos || p <= 1 || p + 2 >= length) return;
    if (p >= 80) {
        SetProtocolErrorText(port, "Received XML header size Error. Header size >= 80.");
        return;
    }
    const size_t q = line.find("</");
    if (q == std::string::npos) {
        SetProtocolErrorText(port, "Received XML Data format Error. Don't exist '</' string.");
        return;
    }
    const std::string text = p + 1 < q ? line.substr(p + 1, q - p - 1) : std::string();
    const int32_t cell = base + st->cellCount;
    if (line.compare(0, 4, "<tm>") == 0) {
        StoreText(port, cell, text);
        const size_t at[5][2] = {{0, 4}, {4, 2}, {6, 2}, {8, 2}, {10, 2}};
        for (int i = 0; i < 5; ++i) {
            PokeWordDwordFloatDoubleInt64FromDouble(port, cell + i, NumberOf(text, at[i][0], at[i][1]));
        }
        st->cellCount += 5;
        return;
    }
    PokeWordDwordFloatDoubleInt64FromDouble(port, cell, std::atof(text.c_str()));
    StoreText(port, cell, text);
    st->cellCount += 1;
}

void ResetLine(LOCAL_PORT_STRUCT* port) {
    drv::ResetReply(drv::PortReply(port), 1);
    if (port->responseTimer) port->responseTimer->Reset();
}

// Sends the request for the zone (zoneCode when empty); 0 when sent, else the refusal.
int32_t SendForecastRequest(LOCAL_PORT_STRUCT* port, PortState* st, const char* zone) {
    const std::string encoded = EncodeZone(zone && zone[0] ? zone : st->zoneCode);
    char request[1024];
    const int n = std::snprintf(request, sizeof request, "GET /wid/queryDFSRSS.jsp?zone=%s HTTP/1.1\r\nHost: %s\r\n\r\n",
                                encoded.c_str(), st->hostName);
    if (n < 0 || n >= kRequestArea) {
        drv::RefuseTooLong(port, "Request", n, kRequestArea - 1);
        return PROTOCOL_SIZE_TOO_BIG;
    }
    CallPlcDeviceEnable(&port->device, 1);
    drv::SendFrame(port, request, n);
    ResetLine(port);
    st->lineCount = 0;
    st->cellCount = 0;
    return 0;
}

// The lines of the answer that have arrived; 1 at "</rss>", 2 for more, or the failure.
int32_t TakeLines(LOCAL_PORT_STRUCT* port, PortState* st, int32_t base, const drv::Deadline* deadline) {
    const drv::ReplyState reply = drv::PortReply(port);
    const drv::FrameRule rule = LineRule(st);
    for (;;) {
        const int32_t r = deadline ? drv::CollectReply(port, rule, reply, *deadline) : drv::CollectReply(port, rule, reply);
        if (r == PROTOCOL_PENDING) return r;
        if (r != drv::kFrameComplete) {
            CallPlcDeviceEnable(&port->device, 0);
            return r;
        }
        if (EndsWithRss(reply)) {
            CallPlcDeviceEnable(&port->device, 0);
            return PROTOCOL_OK;
        }
        st->lineCount += 1;
        ParseRssLine(port, st, base, reply.area, *reply.count);
        ResetLine(port);
    }
}

void NextMethod(LOCAL_PORT_STRUCT* port, PortState* st) {
    const int32_t count = port->readMethodCount;
    if (count <= 0) {
        st->methodIndex = 0;
        return;
    }
    const int32_t from = st->methodIndex + 1;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t k = ((from + i) % count + count) % count;
        const SCAN_METHOD_STRUCT* m = MethodAt(port, k);
        if (m && m->enabled) {
            st->methodIndex = k;
            return;
        }
    }
    st->methodIndex = 0;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t address, const char* extra1) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    // The address is the first cell as typed (120 arrives as 120h): all of its digits read as
    // decimal. One holding a digit A-F names no cell as typed and is refused unsent, where cutting
    // it at the letter would store the answer at another cell (1Ah at cell 1).
    int32_t base = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), base))
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    SecondTimer timer;
    if (int32_t refused = SendForecastRequest(port, st, extra1); refused != 0) return refused;
    timer.Reset();
    const drv::Deadline deadline = drv::Deadline::Seconds(&timer, port->writeTimeoutSec);
    for (;;) {
        const int32_t r = TakeLines(port, st, base, &deadline);
        if (r != PROTOCOL_PENDING) return r;
        plat::SleepMs(1);
    }
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "KMA Weather Data Read"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    std::snprintf(st->zoneCode, sizeof st->zoneCode, "%s", kDefaultZone);
    std::snprintf(st->hostName, sizeof st->hostName, "%s", kDefaultHost);
    const auto option = drv::OptionText(port);
    CommaBlockString fields;
    fields.Set(option.c_str());
    char zone[20] = {};
    fields.GetToken(zone, sizeof zone);
    if (std::strlen(zone) > 1) std::snprintf(st->zoneCode, sizeof st->zoneCode, "%s", zone);
    if (!fields.IsEnd()) {
        int16_t period = 0;
        fields.GetShort(period);
        st->requestPeriodSec = (period < 3 || period > 6000) ? kDefaultPeriod : static_cast<uint16_t>(period);
    }
    if (!fields.IsEnd()) {
        // The host name of the Host header: letters, digits, '.', '-' and ':' only.
        char host[64] = {};
        fields.GetToken(host, sizeof host);
        bool valid = host[0] != '\0';
        for (const char* p = host; *p; ++p) {
            const char c = *p;
            if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
                  c == '-' || c == ':')) {
                valid = false;
            }
        }
        if (valid) std::snprintf(st->hostName, sizeof st->hostName, "%s", host);
    }
    st->methodIndex = port->readMethodCount > 0 ? port->readMethodCount - 1 : 0;
    st->requestTimer.Start(st->requestPeriodSec);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    if (!port->readPending) {
        port->readPending = 1;
        if (!st->requestTimer.IsExpired(st->requestPeriodSec)) return PROTOCOL_NOT_COUNTED;
        st->requestTimer.Reset();
        NextMethod(port, st);
        const SCAN_METHOD_STRUCT* m = MethodAt(port, st->methodIndex);
        if (int32_t refused = SendForecastRequest(port, st, m ? drv::TypeText(m).c_str() : ""); refused != 0) {
            return refused;
        }
        return PROTOCOL_PENDING;
    }
    const int32_t count = port->readMethodCount;
    const SCAN_METHOD_STRUCT* m = count > 0 ? MethodAt(port, st->methodIndex % count) : nullptr;
    return TakeLines(port, st, m ? m->bufferAddress : 0, nullptr);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, uint16_t, const char* extra1, uint16_t,
                       const char*) {
    return WriteTransaction(port, address, extra1);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double, const char* extra1, uint16_t,
                        const char*) {
    return WriteTransaction(port, address, extra1);
}

int32_t DriverConfigOption(VlHostWindow*, intptr_t, intptr_t, intptr_t) { return 1; }

namespace {
// The card readers' row: the read size from 4 to 50 units past the buffer address's column.
drv::ColumnLayout Columns() {
    drv::ColumnLayout layout = drv::ColumnLayout::Widths(15, 15, 12, 12, 50);
    layout.lastCellEnd = 50;
    return layout;
}
}  // namespace

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"station,", "command,", "start address,", "buf address,",
                                            "read Size(KMA Weather Data Read)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, Columns());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, Columns());
}
