#pragma once
// Helpers of the built-in protocols and the scan step. Each has a file of its own: the built-in
// protocols' tests bring a recording trace hook, and a member of this library is only linked in
// for a symbol that is still missing.

// The trace hook: texts the operator does not see (why a read or write answered 2006). It writes
// nothing in this system. Callers pass their own texts through "%s", never as the format.
void TraceText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Waits until the seconds field of the local time has changed n times.
void WaitSeconds(int n);
