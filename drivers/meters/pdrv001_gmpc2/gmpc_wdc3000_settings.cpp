// The WDC3000's settings writes: a setting is changed by reading its panel back, changing the one
// value and sending the whole panel again. Panel 255 is no setting: it asks the device for report
// data with five parameters from the port's side file SCAN\commNNN.ini (written by another
// program, read once and deleted here) and stores the answer from the write's cell on.
//
//   settings read   FF 00 st 04 1D panel 00 c1 c2         answer: 1D panel values...
//   settings write  FF 00 st L 2D panel values c1 c2      answer: A0h, or A1h and an error number
//   report request  FF 00 st L 1A word b b b b c1 c2      answer: 1A word b b b b real real
#include <cmath>
#include <cstdio>
#include <string>

#include "drivers/meters/pdrv001_gmpc2/gmpc.h"

namespace gmpc {

namespace {

constexpr uint8_t kReportPanel = 255;
constexpr drv::ProjectFolderRule kFolder = drv::ProjectFolderRule::Registry;

// What a panel holds: its highest write address and the least answer that carries its values.
struct Panel {
    int32_t lastAddress;
    int32_t answerLength;
    const char* addressText;
};

bool PanelOf(uint8_t panel, Panel& out) {
    if (panel <= 7) out = {2, 20, "Write Address Input Error. Address = 0 ~ 2"};
    else if (panel == 8) out = {5, 18, "Write Address Input Error. Address = 0 ~ 5"};
    else if (panel == 9) out = {4, 16, "Write Address Input Error. Address = 0 ~ 4"};
    else if (panel == 16 || panel == 17) out = {11, 20, "Write Address Input Error. Address = 0 ~ 11"};
    else if (panel == 18) out = {7, 16, "Write Address Input Error. Address = 0 ~ 7"};
    else return false;
    return true;
}

// The panel's values as the device holds them: three reals (panels 0 to 7) or up to twelve
// integers; the report parameters share the integers.
struct Settings {
    float reals[3] = {};
    uint32_t values[12] = {};
};

int32_t Fail(LOCAL_PORT_STRUCT* port, int32_t result, const char* format, const std::string& name) {
    SetProtocolErrorText(port, format, name.c_str());
    return result;
}

// The five report parameters from the first line of the port's side file, which is deleted once
// it could be opened (also when it held too few).
int32_t LoadReportParameters(LOCAL_PORT_STRUCT* port, Settings& s) {
    const std::string path = drv::ProjectFilePathFor(kFolder, "SCAN\\comm%03d.ini", port->portNumber);
    const std::string name = drv::ProjectPanelPathFor(kFolder, "SCAN\\comm%03d.ini", port->portNumber);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return Fail(port, PROTOCOL_REPLY_REJECTED,
                    "WDC 3000 Report Data Read Parameter File Does Not Exist. \nFilename = %s", name);
    }
    char line[260] = "";
    int items = 0;
    if (ReadTextLine(file, line, sizeof line)) {
        CommaBlockString fields(line);
        for (; items < 5 && !fields.IsEnd(); ++items) fields.GetULong(s.values[items]);
    }
    std::fclose(file);
    std::remove(path.c_str());
    if (items < 5) {
        return Fail(port, PROTOCOL_REPLY_REJECTED, "WDC 3000 Report Data Read Parameter Items are < 5. \nFilename = %s",
                    name);
    }
    return PROTOCOL_OK;
}

// The panel's values read back. An answer for another panel belongs to another request: it is
// passed over and the wait starts again with a full time-out (within four time-outs in all).
int32_t ReadSettings(LOCAL_PORT_STRUCT* port, uint8_t station, uint8_t panel, const Panel& p, Settings& s) {
    uint8_t* tx = port->requestFrame;
    const int32_t length = FinishFrame(tx, station, PutCommand(tx, 0x1D, panel, 0x00));
    struct Want {
        uint8_t station;
        uint8_t panel;
    } want{station, panel};
    int32_t r = SendAndWaitFor(
        port, tx, length, {.timeoutSec = port->readTimeoutSec, .resync = false},
        [](LOCAL_PORT_STRUCT* port, const Reply& reply, void* context) {
            const auto* w = static_cast<const Want*>(context);
            const int32_t c = CheckReplyFrame(port, reply, w->station, port->requestFrame, true);
            if (c != PROTOCOL_OK) return c;
            return reply.B(5) == w->panel ? drv::kFrameComplete : drv::kDropFrame;
        },
        &want);
    if (r != drv::kFrameComplete) return r;
    const Reply reply = PortReplyView(port);
    if (reply.n < p.answerLength) return PROTOCOL_CODE_BAD;
    if (panel <= 7) {
        for (int i = 0; i < 3; ++i) s.reals[i] = reply.F(6 + 4 * i);
    } else if (panel == 8) {
        s.values[0] = reply.D(6);
        s.values[1] = reply.W(10);
        for (int i = 0; i < 4; ++i) s.values[2 + i] = reply.B(12 + i);
    } else if (panel == 9) {
        s.values[0] = reply.B(6);
        s.values[1] = reply.B(7);
        for (int i = 0; i < 3; ++i) s.values[2 + i] = reply.W(8 + 2 * i);
    } else {
        for (int i = 0; i <= p.lastAddress; ++i) s.values[i] = reply.B(6 + i);
    }
    return PROTOCOL_OK;
}

// The request's command and data: the panel's values with the written one changed, or the
// report parameters. Answers the body's length.
int32_t PutBody(uint8_t* body, uint8_t panel, const Panel& p, int32_t address, double value, Settings& s) {
    drv::FrameWriter f(body, 2 + 12);
    if (panel == kReportPanel) {
        f.RawByte(0x1A).Word(s.values[0] & 0xFFFF);
        for (int i = 1; i <= 4; ++i) f.RawByte(static_cast<uint8_t>(s.values[i]));
        return f.Length();
    }
    f.RawByte(0x2D).RawByte(panel);
    if (panel <= 7) {
        s.reals[address % 3] = static_cast<float>(value);
        for (float real : s.reals) f.Float(real);
        return f.Length();
    }
    s.values[address % (p.lastAddress + 1)] = drv::WrapToU32(value);
    auto low = [&](int i) { f.RawByte(static_cast<uint8_t>(s.values[i])); };
    if (panel == 8) {
        f.Dword(s.values[0]).Word(s.values[1] & 0xFFFF);
        for (int i = 2; i <= 5; ++i) low(i);
    } else if (panel == 9) {
        low(0);
        low(1);
        for (int i = 2; i <= 4; ++i) f.Word(s.values[i] & 0xFFFF);
    } else {
        for (int i = 0; i <= p.lastAddress; ++i) low(i);
    }
    return f.Length();
}

}  // namespace

int32_t WriteSettingsWdc3000(LOCAL_PORT_STRUCT* port, const WriteCall& w) {
    const auto panel = static_cast<uint8_t>(w.extra2 & 0xFF);
    Panel p{};
    // The panel is Extra2 as given: its low byte would take 105h as panel 5 and 1FFh as the
    // report request.
    if (w.extra2 > 0xFF || (panel != kReportPanel && !PanelOf(panel, p))) {
        SetProtocolErrorMessage(port, "WDC 3000 Sub Command( pannel ) Input Error.  Sub Command = Pannel 0 ~ 9, 16, "
                                      "17, 18, 255");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (panel != kReportPanel && w.address > p.lastAddress) {
        SetProtocolErrorMessage(port, p.addressText);
        return PROTOCOL_DRIVER_ERROR;
    }
    // Panels 8 to 18 hold integers, which NaN and the infinities are not; the reals of panels 0 to 7
    // go out as their bits, and the report request takes no value.
    if (panel >= 8 && panel != kReportPanel && !std::isfinite(w.value)) {
        return drv::RefuseNonFiniteValue(port, w.value);
    }
    Settings s;
    int32_t r = panel == kReportPanel ? LoadReportParameters(port, s) : ReadSettings(port, w.station, panel, p, s);
    if (r != PROTOCOL_OK) return r;

    uint8_t body[2 + 12];
    const int32_t n = PutBody(body, panel, p, w.address, w.value, s);
    uint8_t* tx = port->requestFrame;
    r = SendAndWait(port, tx, BuildCommandFrame(tx, w.station, body, n, true),
                    {.timeoutSec = port->writeTimeoutSec, .resync = false});
    if (r != drv::kFrameComplete) return r;
    const Reply reply = PortReplyView(port);
    if (panel == kReportPanel) {
        r = CheckReplyFrame(port, reply, w.station, tx, true);
        // A shorter answer carries no report and stores nothing.
        if (r == PROTOCOL_OK && reply.n >= 21) Values(port, reply, w.address).W(5).Bytes(7, 4).F(11).F(15);
        return r;
    }
    r = CheckReplyFrame(port, reply, w.station, tx, false);
    if (r != PROTOCOL_OK) return r;
    if (reply.B(4) == kAccepted) return PROTOCOL_OK;
    return reply.B(4) == kErrorReply ? ReportDeviceErrorCode(port, reply) : PROTOCOL_CODE_BAD;
}

}  // namespace gmpc
