#pragma once
// Host services the built-in protocols call that live in parts of the scanner built separately
// (the scan step's trace hook and its wait for the clock's seconds). Declared here with the
// argument lists the rest of the scanner gives them; builtin_weak.cpp carries weak defaults so the
// library links on its own, and the real definitions replace them wherever they are linked in.

// The trace hook: texts the operator does not see (why a read or write answered 2006). It writes
// nothing in this system. Callers pass their own texts through "%s", never as the format.
void TraceText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Waits until the seconds field of the local time has changed n times.
void WaitSeconds(int n);
