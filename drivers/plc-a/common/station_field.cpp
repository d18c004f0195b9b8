#include "drivers/plc-a/common/station_field.h"

#include "drivers/framework/core/error_text.h"

namespace plca {

int32_t RefuseStationNumber(LOCAL_PORT_STRUCT* port, int32_t station, int32_t limit) {
    SetProtocolErrorText(port, "Station Number Range Error. Station = %d, Need 0 ~ %d", station, limit);
    return PROTOCOL_BAD_STATION;
}

}  // namespace plca
