#include "drivers/plc-b/common/toshiba_computer_link.h"

#include <cstdio>

namespace toshiba {

namespace {

int32_t EndsAtParenCr(const uint8_t* a, int32_t count, void*) {
    return (a[count - 2] == ')' && a[count - 1] == '\r') ? count : -1;
}

constexpr drv::FrameRule kReplyRule{.end = drv::EndRule::LengthFrom(6, EndsAtParenCr)};

constexpr drv::CodeText kLinkErrors[] = {
    {1, "Command Error. Error Number = %02d", nullptr},
    {2, "Transmission Format Error. Error Number = %02d", nullptr},
    {3, "Checksum Error. Error Number = %02d", nullptr},
    {4, "Ending Code Error. Error Number = %02d", nullptr},
    {5, "Excessive text length Error. Error Number = %02d", nullptr},
    {8, "Timeout Error. Error Number = %02d", nullptr},
};
constexpr drv::CodeText kExecutionErrors[] = {
    {1, "No END Instruction. Error Number = %02d", nullptr},
    {2, "Illegal Pair Instruction. Error Number = %02d", nullptr},
    {3, "Program Failure. Error Number = %02d", nullptr},
    {4, "Memory Full. Error Number = %02d", nullptr},
    {5, "Illegal Page/Circuit Number. Error Number = %02d", nullptr},
    {6, "Mode Mismatch. Error Number = %02d", nullptr},
    {7, "PROM Error. Error Number = %02d", nullptr},
    {8, "Operand Error. Error Number = %02d", nullptr},
    {9, "Erroneous Register Number/Size. Error Number = %02d", nullptr},
    {10, "I/O Mismatch. Error Number = %02d", nullptr},
    {11, "I/O No SYNC. Error Number = %02d", nullptr},
    {12, "Erroneous Transmission. Error Number = %02d", nullptr},
    {13, "Type Mismatch. Error Number = %02d", nullptr},
    {14, "Page Full. Error Number = %02d", nullptr},
};

}  // namespace

const drv::FrameRule& LinkReplyRule() { return kReplyRule; }

int32_t FinishLinkFrame(drv::FrameWriter& f) {
    return f.Text("&").Sum8Hex(0).Text(")\r").LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

int32_t ReportLinkError(LOCAL_PORT_STRUCT* port, bool execution, int32_t number) {
    const drv::CodeText* entry =
        execution ? drv::FindCodeText(kExecutionErrors, number) : drv::FindCodeText(kLinkErrors, number);
    char text[128];
    std::snprintf(text, sizeof text, entry ? entry->english : "New Error. Error Number = %02d", number);
    SetProtocolErrorMessage(port, text);
    return PROTOCOL_DRIVER_ERROR;
}

bool RegisterFits(LOCAL_PORT_STRUCT* port, int32_t reg, int32_t limit) {
    if (reg >= 0 && reg <= limit) return true;
    SetProtocolErrorText(port, "Register Number Range Error. Register Number = %d, Need 0 ~ %d", reg, limit);
    return false;
}

}  // namespace toshiba
