// vl-modbus-sim: a Modbus TCP device with moving values for sample projects (see sim_device.h).
#include <csignal>
#include <cstdio>

#include "tools/modbus-sim/sim_device.h"

namespace {
std::atomic<bool> g_stop{false};
void OnSignal(int) { g_stop = true; }
}  // namespace

int main(int argc, char** argv) {
    vlsim::SimOptions options;
    std::string message;
    if (!vlsim::ParseSimArguments(argc, argv, options, message)) {
        std::fputs(message.c_str(), message.rfind("usage:", 0) == 0 ? stdout : stderr);
        return message.rfind("usage:", 0) == 0 ? 0 : 2;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);  // a client that vanished mid-reply must not end the device

    vlsim::SimDevice device(options);
    std::string error;
    if (!device.Listen(error)) {
        std::fprintf(stderr, "vl-modbus-sim: %s\n", error.c_str());
        return 1;
    }
    std::printf("vl-modbus-sim: listening on %s:%d\n", options.listenAddress.c_str(), device.Port());
    std::fflush(stdout);
    device.Run(g_stop);
    return 0;
}
