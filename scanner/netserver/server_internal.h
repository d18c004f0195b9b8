#pragma once
// What the parts of the network memory server share among themselves.
#include <cstdint>

#include "scanner/netserver/server_instance.h"

namespace netserver {

// Link operations of one instance (server_instance.cpp).
void OpenServerLink(ServerInstance& instance);
void CloseServerLink(ServerInstance& instance);
// Copies the link's state into the status fields.
void PublishLinkState(ServerInstance& instance);

// A TCP/IP or UDP/IP instance without "Allowed Clients" says, as it starts, that every host may
// connect (server_config.cpp).
void ReportOpenClientList(const ServerInstance& instance);

// True when the instance's own thread has been told to stop or to pause: long waits inside a
// cycle end early so the stop and the pause are acknowledged within one wait.
bool CycleShouldYield(const ServerInstance& instance);

// Traffic (server_traffic.cpp).
// Takes the bytes waiting on the link and acts on each whole frame; true when the acknowledgement
// of `awaited` arrived (the cycle passes 0 and ignores the result).
bool ReceiveServerFrames(ServerInstance& instance, uint16_t awaited);
// The senders of one port, in the cycle's order; single values or blocks by the block size.
void SendPortValues(ServerInstance& instance, int port);

}  // namespace netserver
