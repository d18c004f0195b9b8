// Vantorelisk: the scanner program.
#include "scanner/app/app_shell.h"

int main(int argc, char** argv) { return WinMainBody(argc, argv); }
