#pragma once
// What the FA-M3 drivers (PC link on a serial line, binary commands over Ethernet) read alike in
// a controller's reply: the end codes with their texts, and bit devices read ten to a cell; and
// the write refusals they give alike.
#include <cstdint>

#include "drivers/framework/abi/port_records.h"

namespace fa_m3 {

// The write texts the drivers give (the serial link and the 2010 Ethernet build name no F).
inline constexpr const char* kWriteDeviceError =
    "Write Device Error. Device = B, CI, CP, CU, D, E, I, L, M, R, TI, TP, TU, V, W, Y, Z";
inline constexpr const char* kWriteDeviceErrorWithF =
    "Write Device Error. Device = B, CI, CP, CU, D, F, E, I, L, M, R, TI, TP, TU, V, W, Y, Z";
inline constexpr const char* kWriteAddressError = "Write Address Error. Address = 1 ~  .";

// Stores the text of the controller's end code with the detail code beside it
// ("Device Name Does Not Exist. Error Code = 03, 00"; an unknown code gets "Unknown Error.") and
// answers 2006.
int32_t ReportEndCode(LOCAL_PORT_STRUCT* port, uint8_t endCode, uint8_t detail);

// Bit devices read by their decimal numbers from N x 10 + 1: items[i] is one device, `on` the
// value of a set one. Cell 0 takes items 0..8 as bits 1..9 (device N x 10 itself is not read),
// cell k >= 1 takes items 10k - 1 .. 10k + 8 as bits 0..9, so cell k holds the ten devices
// (N + k) x 10 + 0..9. Stores `cells` cells from the method's buffer address by its data type;
// the items must hold 10 x cells - 1 of them. With `next`, the last device read, item
// 10 x cells - 1 ((N + cells) x 10, bit 0 of the next decade), goes alone into the cell after
// them as 0 or 1, so a read of `cells` decades fills cells + 1 cells; the items must then hold
// 10 x cells of them.
void StoreDecades(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* method, const uint8_t* items, int32_t cells,
                  uint8_t on, bool next);

}  // namespace fa_m3
