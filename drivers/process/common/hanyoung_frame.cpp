#include "drivers/process/common/hanyoung_frame.h"

namespace hanyoung {

drv::FrameWriter& Begin(drv::FrameWriter& f, int32_t station) {
    return f.RawByte(kStx).Decimal(((station % 100) + 100) % 100, 2);
}

int32_t Finish(drv::FrameWriter& f, bool withSum) {
    if (withSum) f.Sum8Hex(1);
    f.RawByte('\r').RawByte('\n');
    return f.Ok() ? f.Length() : -1;
}

int32_t BuildRegisterRead(uint8_t* frame, int32_t room, int32_t station, const char* command, int32_t count,
                          int32_t start, bool withSum) {
    drv::FrameWriter f(frame, room);
    Begin(f, station).Text(command).Text(",").Decimal(count, 2).Text(",").Decimal(((start % 10000) + 10000) % 10000, 4);
    return Finish(f, withSum);
}

int32_t BuildRegisterWrite(uint8_t* frame, int32_t room, int32_t station, const char* command, int32_t reg,
                           const char* value, bool withSum) {
    drv::FrameWriter f(frame, room);
    Begin(f, station).Text(command).Text(",01,").Decimal(((reg % 10000) + 10000) % 10000, 4).Text(",").Text(value);
    return Finish(f, withSum);
}

ReplySum SumOfReply(const uint8_t* reply, int32_t n) {
    ReplySum s;
    if (n < 5) return s;
    s.received = HexToByte(reinterpret_cast<const char*>(reply + n - 4));
    s.computed = drv::Checksum8Range(reply, 1, n - 4);
    return s;
}

}  // namespace hanyoung
