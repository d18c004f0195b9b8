#pragma once
// A station number that the two hexadecimal digits of a serial link's station field cannot carry.
// The panel wrote such a station wider than its field ("%02X" of 300 is three characters), so
// every following field slid and the request named something else; it is refused unsent.
#include <cstdint>

#include "drivers/framework/abi/port_records.h"

namespace plca {

constexpr int32_t kMaxHexStation = 0xFF;

// "Station Number Range Error. Station = %d, Need 0 ~ %d"; answers 2001.
int32_t RefuseStationNumber(LOCAL_PORT_STRUCT* port, int32_t station, int32_t limit = kMaxHexStation);

}  // namespace plca
