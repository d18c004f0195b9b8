#pragma once
// The per-port table of a bound driver's entry points lives with the port records; the driver test
// kit (drivers/framework/testkit) includes it by this path.
#include "scanner/host/driver_function_table.h"
