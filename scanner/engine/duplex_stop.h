#pragma once
// The program's orderly stop of its duplex ports. Before the ports stop, what waits in their write
// queues is carried out or handed to the peer: an active panel carries out its queue, a standby
// hands its writes to the active peer until each is acknowledged, and neither takes a new write
// from the peer meanwhile (the peer keeps it, and carries it out once it has the port). What is
// still waiting when the limit is up is said, with its port, station and address.
#include <vector>

inline constexpr int kDuplexStopLimitMs = 10000;

// The shell's stop, before the ports close: every duplex port with its link open, at most
// kDuplexStopLimitMs. The window's thread steps the ports without a thread of their own meanwhile.
void FinishDuplexWritesBeforeStop();

// Its steps, for a test that steps the ports itself. Begin: the ports of the list whose link is
// open; the others are left out of the list.
void BeginDuplexStop(std::vector<int>& ports);
// Nothing of this panel waits any more on the port: its queue is empty and no write is handed over.
bool DuplexStopFinished(int port);
// The port's threads stop (scan thread and link thread, so nothing takes from its queue any more),
// and what is still waiting in its queue is said: this panel's own writes. Those the peer handed
// over it still holds.
void EndDuplexStop(int port);
