// Linked into test executables that draw text. Font configuration keeps process-wide caches that
// it never frees (and cannot be shut down while the font map's loader thread may still hold
// them); the leak check at exit is told about those, and only those.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
