// Anchors the driver tests' precompiled header (see AddDriverTest.cmake); runs no test.
int main() { return 0; }
