#pragma once
// The panel's local time the clock-writing tests set: Friday 2024-05-17 13:45:30.300.
#include "platform/clock.h"

namespace vl::modbustest {

inline plat::LocalTime PanelTime() {
    plat::LocalTime t;
    t.year = 2024;
    t.month = 5;
    t.day = 17;
    t.hour = 13;
    t.minute = 45;
    t.second = 30;
    t.millisecond = 300;
    t.dayOfWeek = 5;
    return t;
}

}  // namespace vl::modbustest
