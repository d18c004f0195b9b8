// Vantorelisk: the scanner program.
#include "scanner/app/app_shell.h"

// The leak check at exit (builds with the address sanitizer) asks each program for its
// suppressions: the toolkit's lifetime caches, when it ran.
extern "C" const char* __lsan_default_suppressions() { return app::ToolkitLeakSuppressions(); }

int main(int argc, char** argv) { return WinMainBody(argc, argv); }
