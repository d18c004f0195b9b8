#pragma once
// Reply chunks of a line that keeps sending frames which are not the awaited reply, for the cases
// that pin what such frames do to a wait: a stray frame every `everyMs` after the request, up to
// `lastMs`, and how many of their bytes are still unread when the wait ends at `endMs` (a frame
// that comes at the very tick of the end is not taken: the deadline is tested first).
#include "drivers/framework/testkit/kit.h"
#include "drivers/framework/testkit/stray_frames.h"

namespace cards::test {

using vl::testkit::StraysEvery;
using vl::testkit::StrayBytesAfter;
using vl::testkit::StraysBefore;

}  // namespace cards::test
