// Vantorelisk: the scanner program.
#include "scanner/app/app_shell.h"

// With a display the toolkit's libraries keep caches for the life of the process that they never
// free (font configuration, the accessibility bus connection and its GLib records). The leak check
// at exit (builds with the address sanitizer) is told about them only when the toolkit ran; a
// headless run is checked in full.
extern "C" const char* __lsan_default_suppressions() {
    if (!app::ToolkitStarted()) return "";
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libatk-bridge-2.0.so\n"
           "leak:libatspi.so\n"
           "leak:libglib-2.0.so\n";
}

int main(int argc, char** argv) { return WinMainBody(argc, argv); }
