#pragma once
// The driver test kit: a real plug-in .so bound through the real loader to a port the kit plays
// the host of. One include for a driver test.
//
//   bytes.h            Hex("E0 11 '0A'") and ToHex
//   frames.h           frame texts with their check codes: WithCrc, WithSum, WithXor, Registers ...
//   scripted_device.h  the port's device: the requests it expects and the replies it gives, in
//                      chunks, on the test's clock (also used by the built-in protocols' tests)
//   kit_port.h         KitPort: the port record, read methods, in-memory scan memory, and the
//                      host functions that store into it and record stores, code view, messages
//                      and queued writes
//   recording_draw.h   a drawing context that records what a driver draws
//   driver_under_test.h DriverUnderTest: binds the plug-in (version, exports, setters, structure
//                      check, ProtocolInit) and steps it the way the scan step does
//   cases.h            driver tests as tables of cases, and RunCase
//
// Time: the kit lends the test's clock to the plug-in (platform/clock.h), so a test that installs
// a plat::ScopedFakeClock drives the plug-in's time-outs too. RunCase installs one.
#include "drivers/framework/testkit/bytes.h"
#include "drivers/framework/testkit/cases.h"
#include "drivers/framework/testkit/driver_under_test.h"
#include "drivers/framework/testkit/frames.h"
#include "drivers/framework/testkit/kit_port.h"
#include "drivers/framework/testkit/recording_draw.h"
#include "drivers/framework/testkit/scripted_device.h"
