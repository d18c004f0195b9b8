// GMPC-II relays, meters and remote units: the driver's hooks. A read method names its model by
// its type text and a write by its Extra1 text; the model's set builds the request, checks and
// parses the reply, and carries the write commands (gmpc_models.cpp).
#include <cstdio>

#include "drivers/meters/pdrv001_gmpc2/gmpc.h"

namespace gmpc {

Selectors SelectorsOf(const SCAN_METHOD_STRUCT* m) {
    return Selectors{static_cast<uint32_t>(m->startAddress) % 16, m->extraParam[0], m->extraParam[1], m->bufferAddress,
                     m};
}

}  // namespace gmpc

namespace {

using namespace gmpc;

// The station asked and the command's low nibble: a reply without them answers another request.
bool CommonMatch(const Reply& r, uint8_t station, const uint8_t* tx) {
    return r.B(2) == station && (r.B(4) & 0x0F) == (tx[4] & 0x0F);
}

int32_t ReadWithSet(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* m, const ReadSet& set) {
    static const drv::FrameRule kReadRule = ReplyRule(AnswerWait{});
    const Selectors s = SelectorsOf(m);
    const uint8_t station = static_cast<uint8_t>(m->station);
    uint8_t* tx = port->requestFrame;
    if (!port->readPending) {
        const int32_t length = FinishFrame(tx, station, set.build(s, tx));
        return drv::StartRead(port, tx, length, drv::PortReply(port), MinimumLength(AnswerWait{}), true);
    }
    // The model's error report first; a reply that answers another request is dropped and the
    // wait starts again with a full time-out; the check byte last.
    int32_t r = drv::CollectReplyUntil(port, kReadRule, drv::PortReply(port), MinimumLength(AnswerWait{}),
                                       drv::AfterDroppedFrame::RestartTimer,
                                       [&](const uint8_t* rx, int32_t n) {
                                           const Reply reply{rx, n};
                                           if (set.check) {
                                               const int32_t c = set.check(port, reply);
                                               if (c != PROTOCOL_OK) return c;
                                           }
                                           if (!CommonMatch(reply, station, tx)) return drv::kDropFrame;
                                           if (set.matches && !set.matches(s, tx, reply)) return drv::kDropFrame;
                                           if (rx[n - 1] != Checksum8(rx + 2, n - 3)) return int32_t{PROTOCOL_CODE_BAD};
                                           return drv::kFrameComplete;
                                       });
    if (r != drv::kFrameComplete) return r;
    return set.parse(port, s, PortReplyView(port));
}

WriteCall CallOf(int32_t station, int32_t address, double value, const char* extra1, uint16_t extra2) {
    return WriteCall{static_cast<uint8_t>(station), address, value, extra1, extra2};
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "GMPC II"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    // The project folder of the side files (the WDC3000 report parameters): every port of the
    // plug-in reads the same one.
    drv::ProjectFolder(drv::ProjectFolderRule::Registry);
    return NewDriverState<PortState>(port) ? 1 : 0;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!DriverStateOf<PortState>(port) || !m) return PROTOCOL_BAD_COMMAND;
    const auto type = drv::TypeText(m);
    const Model* model = FindModel(type.c_str());
    const ReadSet* set = model && model->read ? model->read : DefaultReadSet();
    if (!set) {
        SetProtocolErrorText(port, "GMPC II: the reads of type %s are not available in this driver version.",
                             type.c_str());
        return PROTOCOL_DRIVER_ERROR;
    }
    return ReadWithSet(port, m, *set);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    if (!DriverStateOf<PortState>(port)) return PROTOCOL_BAD_COMMAND;
    const Model* model = FindModel(extra1);
    const WriteRoutine write = model && model->writeBit ? model->writeBit : WriteBitCommand;
    return write(port, CallOf(station, address, value, extra1, extra2));
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    if (!DriverStateOf<PortState>(port)) return PROTOCOL_BAD_COMMAND;
    const Model* model = FindModel(extra1);
    if (!model || !model->writeWord) {
        SetProtocolErrorMessage(port, "GMPC 에서 설정한 기종은 아날로그 출력이 없습니다.");
        return PROTOCOL_DRIVER_ERROR;
    }
    // The operator's setting number is the address's hexadecimal digits read as decimal. One with
    // a letter among them names no setting (the panel's reading stopped at the letter, so 1Ah
    // changed setting 1): it is refused.
    if (model->decimalWordAddress && !drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), address)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    return model->writeWord(port, CallOf(station, address, value, extra1, extra2));
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Data Type,", "Read Address,", "buf address,",
                                            "read size", "Extra2", "Extra3 (GMPC-II)"};
    const int32_t unit = drv::CharacterUnit(dc);
    const int32_t height = drv::FontHeight(dc);
    int32_t left = x;
    for (int i = 0; i < 7; ++i) {
        const int32_t width = (i < 6 ? 12 : 40) * unit;
        const VL_RECT cell{left, y, left + width, y + height};
        DrawTextInRect(dc, kCaptions[i], &cell, i < 6 ? VL_DT_CENTER : VL_DT_LEFT);
        left += width;
    }
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* m) {
    if (!m) return;
    char cells[7][48];
    std::snprintf(cells[0], sizeof cells[0], "%s", drv::StationText(m).c_str());
    std::snprintf(cells[1], sizeof cells[1], "%s", drv::TypeText(m).c_str());
    drv::FormatStartAddress(m, cells[2], sizeof cells[2]);
    std::snprintf(cells[3], sizeof cells[3], "%3d", m->bufferAddress);
    std::snprintf(cells[4], sizeof cells[4], "%3d", m->readSize);
    std::snprintf(cells[5], sizeof cells[5], "%3d", static_cast<int32_t>(m->extraParam[0]));
    std::snprintf(cells[6], sizeof cells[6], "%3d", static_cast<int32_t>(m->extraParam[1]));
    const int32_t unit = drv::CharacterUnit(dc);
    const int32_t height = drv::FontHeight(dc);
    int32_t left = x + (m->dataType == DATA_TYPE_DWORD ? 6 * unit : 0);
    for (int i = 0; i < 6; ++i) {
        const VL_RECT cell{left, y, left + 12 * unit, y + height};
        DrawTextInRect(dc, cells[i], &cell, VL_DT_CENTER);
        left += 12 * unit;
    }
    // Extra3 starts two units into its cell.
    const VL_RECT last{left + 2 * unit, y, left + 40 * unit, y + height};
    DrawTextInRect(dc, cells[6], &last, VL_DT_LEFT);
}
