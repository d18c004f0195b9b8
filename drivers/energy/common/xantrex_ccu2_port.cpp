#include "drivers/energy/common/xantrex_ccu2_port.h"

#include <cmath>
#include <cstring>

#include "drivers/energy/common/xantrex_password.h"
#include "drivers/framework/driver.h"

namespace energy::ccu2 {

bool ReadPortOptions(const LOCAL_PORT_STRUCT* port, Session& session, int16_t& firstField) {
    ReadPasswordSetting(session.password);
    const auto option = drv::OptionText(port);
    if (option.empty()) return false;
    CommaBlockString fields(option.c_str());
    fields.GetShort(firstField);
    if (fields.IsEnd()) return true;
    char password[kPasswordSize] = {};
    fields.GetToken(password, sizeof password);
    if (password[0]) std::memcpy(session.password, password, sizeof password);
    return true;
}

int32_t PrepareWrite(LOCAL_PORT_STRUCT* port, const char* extra1, uint32_t tagAddress, bool bitWrite, double value,
                     int32_t& command, RequestFields& fields) {
    command = ParseWriteCommand(extra1);
    if (command < 0) return RefuseWriteCommand(port);
    int32_t address = 0, bit = 0;
    const bool ok = bitWrite ? drv::SplitBitAddress(tagAddress, address, bit) : drv::HexDigitsAsDecimal(tagAddress, address);
    if (WriteUsesAddress(command) && (!ok || address > 0xFFFF)) return drv::RefuseNotDecimalAddress(port, tagAddress);
    if (WriteUsesValue(command) && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    fields.address = static_cast<uint16_t>(address);
    fields.value = drv::WrapToU32(value);
    return PROTOCOL_OK;
}

void BeginWrite(Session& session, int32_t command) {
    session.commandCode = session.loginState == kSignNext     ? kPasswordSign
                          : session.loginState == kAnswerNext ? kChallengeAnswer
                                                              : command;
}

int32_t FinishRead(LOCAL_PORT_STRUCT* port, Session& session, int32_t waited, const drv::ReplyState& reply,
                   const SCAN_METHOD_STRUCT* method) {
    if (waited == PROTOCOL_TIMEOUT) CountTimeout(session);
    if (waited != drv::kFrameComplete) return waited;
    StoreReplyValues(port, session, reply.area, *reply.count, method->bufferAddress);
    return PROTOCOL_OK;
}

int32_t FinishWrite(Session& session, int32_t waited) {
    if (waited == PROTOCOL_TIMEOUT) CountTimeout(session);
    return waited == drv::kFrameComplete ? PROTOCOL_OK : waited;
}

}  // namespace energy::ccu2
