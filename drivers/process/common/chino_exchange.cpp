#include "drivers/process/common/chino_exchange.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "drivers/process/common/driver_checks.h"

namespace chino {

namespace {

int32_t SendSelect(LOCAL_PORT_STRUCT* port, const Link& link, uint8_t station, bool& dataRequestSent) {
    const int32_t length = BuildSelect(port->requestFrame, LOCAL_PORT_REQUEST_FRAME, station);
    if (length < 0) return RefuseSelectStation(port, station);
    dataRequestSent = false;
    return drv::StartRead(port, port->requestFrame, length, drv::PortReply(port), kSelectReplyLength,
                          link.clearBeforeSelect);
}

int32_t SendReadRequest(LOCAL_PORT_STRUCT* port, const Link& link, const SCAN_METHOD_STRUCT* m,
                        CommandNumbers& numbers, bool& dataRequestSent) {
    numbers = ParseCommandText(drv::TypeText(m).c_str());
    const int32_t length =
        BuildReadRequest(port->requestFrame, LOCAL_PORT_REQUEST_FRAME, numbers.sub, m->startAddress, m->readSize);
    dataRequestSent = true;
    return drv::StartRead(port, port->requestFrame, length, drv::PortReply(port), link.requestReplyLength, true);
}

int64_t Modulo(int64_t value, int width) {
    int64_t m = 1;
    for (int i = 0; i < width; ++i) m *= 10;
    return value % m;
}

}  // namespace

int32_t ReadMethod(LOCAL_PORT_STRUCT* port, const Link& link, const SCAN_METHOD_STRUCT* m, CommandNumbers& numbers,
                   bool& dataRequestSent) {
    const drv::ReplyState reply = drv::PortReply(port);
    const auto station = static_cast<uint8_t>(m->station & 0xFF);
    if (!port->readPending) {
        return station ? SendSelect(port, link, station, dataRequestSent)
                       : SendReadRequest(port, link, m, numbers, dataRequestSent);
    }
    for (;;) {
        int32_t r = drv::CollectReply(port, link.readRule, reply);
        if (r != drv::kFrameComplete) return r;
        if (station && !dataRequestSent) {
            // The controller is selected: the request goes out within this call.
            r = link.checkSelect(port, reply.area, *reply.count, station);
            if (r != PROTOCOL_OK) return r;
            SendReadRequest(port, link, m, numbers, dataRequestSent);
            continue;
        }
        r = link.checkReply(port, reply.area, *reply.count, false);
        if (r == PROTOCOL_CODE_BAD) return PROTOCOL_OK;  // no such pattern to read: nothing to store
        if (r == PROTOCOL_OK) StoreReplyFields(port, m, reply.area, *reply.count, numbers.sub);
        return r;
    }
}

int32_t SelectStation(LOCAL_PORT_STRUCT* port, const Link& link, uint8_t station, int32_t timeoutSec) {
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t length = BuildSelect(port->requestFrame, LOCAL_PORT_REQUEST_FRAME, station);
    if (length < 0) return RefuseSelectStation(port, station);
    const int32_t r = drv::Exchange(port, port->requestFrame, length, link.writeRule, reply,
                                    {.clearInputFirst = link.clearBeforeSelect, .minLength = kSelectReplyLength,
                                     .timeoutSec = timeoutSec});
    if (r != drv::kFrameComplete) return r;
    return link.checkSelect(port, reply.area, *reply.count, station);
}

int32_t Transact(LOCAL_PORT_STRUCT* port, const Link& link, uint8_t station, int32_t timeoutSec,
                 const uint8_t* frame, int32_t length, int32_t minLength, bool writeReply) {
    if (length < 1 || length > LOCAL_PORT_REQUEST_FRAME) return PROTOCOL_SIZE_TOO_BIG;
    if (station) {
        const int32_t r = SelectStation(port, link, station, timeoutSec);
        if (r != PROTOCOL_OK) return r;
    }
    const drv::ReplyState reply = drv::PortReply(port);
    std::memcpy(port->requestFrame, frame, static_cast<size_t>(length));
    const int32_t r = drv::Exchange(port, port->requestFrame, length, link.writeRule, reply,
                                    {.clearInputFirst = true, .minLength = minLength, .timeoutSec = timeoutSec});
    if (r != drv::kFrameComplete) return r;
    return link.checkReply(port, reply.area, *reply.count, writeReply);
}

CommandText::CommandText(int32_t command) { Digits(2, command); }

CommandText::CommandText(const CommandNumbers& numbers) {
    uint8_t prefix[8];
    if (FormatCommandPrefix(prefix, sizeof prefix, 0, numbers) == 6) {
        text_.assign(reinterpret_cast<const char*>(prefix), 6);
    } else {
        fits_ = false;  // a sub-command of more than two digits
        badValue_ = static_cast<float>(numbers.sub);
        badWidth_ = 2;
    }
}

void CommandText::Unfit(float value, int width) {
    if (fits_) {
        badValue_ = value;
        badWidth_ = width;
    }
    fits_ = false;
}

CommandText& CommandText::Number(int width, float value) {
    uint8_t field[32];
    if (FormatNumberField(field, sizeof field, 0, width, value) < 0) {
        Unfit(value, width);
        return *this;
    }
    text_.append(reinterpret_cast<const char*>(field), static_cast<size_t>(width + 1));
    return *this;
}

CommandText& CommandText::Blank(int width) {
    text_.append(static_cast<size_t>(width), ' ');
    text_ += ',';
    return *this;
}

CommandText& CommandText::Digits(int width, int64_t value) {
    char field[32];
    const int printed = std::snprintf(field, sizeof field, "%*lld,", width,
                                      static_cast<long long>(width <= 4 ? Modulo(value, width) : value));
    if (width > 4 && printed != width + 1) {
        Unfit(static_cast<float>(value), width);
        return *this;
    }
    text_ += field;
    return *this;
}

CommandText& CommandText::ZeroDigits(int width, int64_t value) {
    char field[32];
    std::snprintf(field, sizeof field, "%0*lld,", width, static_cast<long long>(Modulo(value, width)));
    text_ += field;
    return *this;
}

CommandText& CommandText::Flag(int64_t value) {
    text_ += value ? "1," : "0,";
    return *this;
}

CommandText& CommandText::Time(int64_t hundreds, int64_t rest) {
    char field[48];
    std::snprintf(field, sizeof field, "%03lld.%02lld,", static_cast<long long>(hundreds), static_cast<long long>(rest));
    text_ += field;
    return *this;
}

CommandText& CommandText::Text(const char* text) {
    text_ += text;
    return *this;
}

int32_t CommandText::Refuse(LOCAL_PORT_STRUCT* port) const {
    SetProtocolErrorText(port, "Setting Value Error. Value = %g does not fit its field of %d characters.",
                         static_cast<double>(badValue_), badWidth_);
    return PROTOCOL_DRIVER_ERROR;
}

int32_t CommandText::Frame(uint8_t* frame, int32_t room) const {
    const auto length = static_cast<int32_t>(text_.size());
    if (room < length + 1) return -1;
    frame[0] = kStx;
    std::memcpy(frame + 1, text_.data(), text_.size());
    return FinishFrame(frame, room, length + 1);
}

bool RefusedNotFinite(LOCAL_PORT_STRUCT* port, double value, int width, int32_t& result) {
    if (std::isfinite(value)) return false;
    result = proc::RefuseValueField(port, value, width, PROTOCOL_DRIVER_ERROR);
    return true;
}

WriteAddress::WriteAddress(uint32_t address) : raw(address), decimal(drv::HexDigitsAsDecimal(address, value)) {}

bool WriteAddress::Refused(LOCAL_PORT_STRUCT* port, int32_t& result) const {
    if (decimal) return false;
    result = drv::RefuseNotDecimalAddress(port, raw);
    return true;
}

int32_t SendCommand(LOCAL_PORT_STRUCT* port, const Link& link, uint8_t station, const CommandText& text) {
    if (!text.Fits()) return text.Refuse(port);
    uint8_t frame[LOCAL_PORT_REQUEST_FRAME];
    const int32_t length = text.Frame(frame, sizeof frame);
    if (length < 0) {
        return drv::RefuseTooLong(port, "Command Length", static_cast<int64_t>(text.Str().size()) + 6,
                                  LOCAL_PORT_REQUEST_FRAME);
    }
    return Transact(port, link, station, port->writeTimeoutSec, frame, length, kSelectReplyLength, true);
}

}  // namespace chino
