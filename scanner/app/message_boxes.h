#pragma once
// How the program's message boxes reach the operator.
//  - Without a display: written to the program's log ("[caption] text") and answered with the
//    default button at once, so nothing waits for an operator who is not there.
//  - With a display: a modal GTK message box over the main window. A box asked for by another
//    thread (a port thread binding its driver) is shown by the user-interface thread while the
//    asking thread waits; once the program is stopping, such a box is answered with its default
//    at once, so a port thread never holds up the stop.
namespace app {

void InstallMessageBoxes(bool withDisplay);
// Set when the main window starts to close down.
void SetMessageBoxesStopping(bool stopping);

}  // namespace app
