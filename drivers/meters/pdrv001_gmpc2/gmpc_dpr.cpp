// DPR protection relay: data blocks, and its settings panels written by reading the panel,
// replacing one setting and sending the whole panel back.
#include <cmath>

#include "drivers/meters/pdrv001_gmpc2/gmpc.h"

namespace gmpc {

namespace {

// A settings panel: the wire width (1 or 2 bytes) of each setting in order, the shortest reply
// that holds them from byte 7, and the highest setting a write may address.
struct Panel {
    uint8_t widths[7];
    int count;
    int32_t minLength;
};
constexpr Panel kPanels[] = {
    {{1, 1, 2, 2, 1, 1, 1}, 7, 18},
    {{1, 1, 2, 2, 1, 1, 1}, 7, 18},
    {{2, 2, 1, 1}, 4, 15},
    {{1, 2, 2, 2, 2, 1}, 6, 19},
    {{1, 2, 2, 2, 2, 1}, 6, 19},
    {{1, 2, 2, 1, 1, 1}, 6, 18},
};
constexpr uint8_t kLastPanel = 5;
constexpr uint8_t kPanelCommand = 0xFF;  // panel 255: a command, not a setting
constexpr const char* kPanelText = "DPR Sub Command( pannel ) Input Error.  Sub Command = Pannel 0 ~ 5";

int32_t Build(const Selectors& s, uint8_t* tx) {
    const uint8_t command = static_cast<uint8_t>(0x10 + s.block);
    switch (s.block) {
        case 0: case 1: case 5: case 6: return PutCommand(tx, command);
        case 15: return PutCommand(tx, 0x1F, static_cast<uint8_t>(s.x6m32() + 0x80));
        default: return PutCommand(tx, command, s.x6m32());
    }
}

// Blocks 9 to 15 echo the sub-block; a reply for another one belongs to another request.
bool Matches(const Selectors& s, const uint8_t* tx, const Reply& r) {
    if (s.block < 9) return true;
    return r.Has(5) && (r.B(5) & 0x7F) == (tx[5] & 0x7F);
}

int32_t Parse(LOCAL_PORT_STRUCT* port, const Selectors& s, const Reply& r) {
    Values v(port, r, s.a);
    const int32_t n = r.n;
    const uint32_t sub = s.x6m32();
    switch (s.block) {
        case 0: v.BytesToEnd(5); break;
        case 1: case 5: case 6: v.Floats(5, (n - 7) / 4); break;
        case 9:
            if (n >= 14) {
                v.Clock(uint32_t{r.B(7) & 7u} << 24 | uint32_t{r.B(8)} << 16 | uint32_t{r.B(9)} << 8 | r.B(10));
                v.B(11).B(12);
            }
            break;
        case 10: v.Bytes(5, n - 6); break;  // up to the inner check byte
        case 13:
            // The panel's settings; panels 2 to 5 lead with byte 6.
            if (sub <= kLastPanel && n >= kPanels[sub].minLength) {
                if (sub >= 2) v.B(6);
                v.Layout(7, kPanels[sub].widths, kPanels[sub].count);
            }
            break;
        case 14: v.Floats(7, (n - 7) / 4); break;
        case 15:
            if (sub == 0) {
                if (n >= 19) v.B(6).W(7).W(9).W(11).W(13).W(15);
            } else if (sub <= 2) {
                // The text runs from byte 7 to a zero byte; the inner check byte stands in for
                // the terminator, and nothing past it is read (a reply too short to hold any
                // text stores an empty one).
                if (n >= 8) v.Text(7, n - 2);
            } else {
                v.BytesToEnd(6);
            }
            break;
        case 2: case 3: case 4: case 7: case 8: case 11: case 12:
            if (n >= 8) v.BytesToEnd(6);
            break;
    }
    return PROTOCOL_OK;
}

// The panel the settings read asked for, for the answers that do not echo it.
struct SettingsRead {
    uint8_t station;
    uint8_t panel;
    PortState* st;
};

int32_t TakeSettings(LOCAL_PORT_STRUCT* port, const Reply& r, void* context) {
    auto* read = static_cast<SettingsRead*>(context);
    int32_t result = CheckReplyFrame(port, r, read->station, port->requestFrame, true);
    if (result != PROTOCOL_OK) return result;
    if (!r.Has(5)) return PROTOCOL_CODE_BAD;
    if (r.B(5) != read->panel) return drv::kDropFrame;  // another request's answer
    if (read->panel > kLastPanel) return PROTOCOL_CODE_BAD;
    const Panel& p = kPanels[read->panel];
    if (r.n < p.minLength) return PROTOCOL_CODE_BAD;
    int32_t at = 7;
    for (int i = 0; i < p.count; ++i) {
        read->st->settingsImage[i] = p.widths[i] == 2 ? r.W(at) : r.B(at);
        at += p.widths[i];
    }
    return PROTOCOL_OK;
}

int32_t ReadSettingsDpr(LOCAL_PORT_STRUCT* port, PortState* st, uint8_t station, uint8_t panel) {
    uint8_t* tx = port->requestFrame;
    const uint8_t body[] = {0x1D, panel};
    SettingsRead read{station, panel, st};
    return SendAndWaitFor(port, tx, BuildCommandFrame(tx, station, body, 2, true),
                          {.timeoutSec = port->readTimeoutSec, .resync = false}, TakeSettings, &read);
}

int32_t RefuseInput(LOCAL_PORT_STRUCT* port, const char* text) {
    SetProtocolErrorMessage(port, text);
    return PROTOCOL_DRIVER_ERROR;
}

}  // namespace

const ReadSet kDprReadSet = {Build, CheckDprErrorReply, Matches, Parse};

int32_t WriteSettingsDpr(LOCAL_PORT_STRUCT* port, const WriteCall& w) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    // The panel is Extra2 as given: its low byte would take 105h as panel 5 and 1FFh as the
    // panel-255 command. No panel of this relay is past 255, so no address check applies first.
    if (w.extra2 > 0xFF) return RefuseInput(port, kPanelText);
    const uint8_t panel = static_cast<uint8_t>(w.extra2);
    if (panel <= 1 && w.address > 6) return RefuseInput(port, "Write Address Input Error. Address = 0 ~ 6");
    if (panel == 2 && w.address > 3) return RefuseInput(port, "Write Address Input Error. Address = 0 ~ 3");
    if (panel >= 3 && panel <= kLastPanel && w.address > 5) {
        return RefuseInput(port, "Write Address Input Error. Address = 0 ~ 5");
    }
    if (panel > kLastPanel && panel != kPanelCommand) return RefuseInput(port, kPanelText);

    uint8_t body[2 + 10];  // 2Dh, the panel and at most ten bytes of settings
    int32_t n = 0;
    if (panel == kPanelCommand) {
        for (uint8_t b : {0x2C, 0x1A, 0x02, 0x10, 0x04}) body[n++] = b;
    } else {
        // The settings are integers: NaN or an infinity is refused before the panel is asked for.
        if (!std::isfinite(w.value)) return drv::RefuseNonFiniteValue(port, w.value);
        int32_t r = ReadSettingsDpr(port, st, w.station, panel);
        if (r != PROTOCOL_OK) return r;
        st->settingsImage[w.address] = drv::WrapToU32(w.value);
        const Panel& p = kPanels[panel];
        body[n++] = 0x2D;
        body[n++] = panel;
        for (int i = 0; i < p.count; ++i) {
            const uint32_t v = st->settingsImage[i];
            if (p.widths[i] == 2) body[n++] = static_cast<uint8_t>(v >> 8);
            body[n++] = static_cast<uint8_t>(v);
        }
    }
    uint8_t* tx = port->requestFrame;
    int32_t r = SendAndWait(port, tx, BuildCommandFrame(tx, w.station, body, n, true),
                            {.timeoutSec = port->writeTimeoutSec, .resync = false});
    if (r != drv::kFrameComplete) return r;
    const Reply reply = PortReplyView(port);
    r = CheckReplyFrame(port, reply, w.station, tx, false);
    if (r != PROTOCOL_OK) return r;
    if (reply.B(4) == kAccepted) return PROTOCOL_OK;
    if (reply.B(4) == kErrorReply) return ReportDeviceErrorCode(port, reply);
    return PROTOCOL_CODE_BAD;
}

}  // namespace gmpc
