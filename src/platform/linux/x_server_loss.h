#pragma once

namespace vorlix {

// The X server can go away under the program (a logout, a restart of the
// display manager). Each connection to it fails then, on whichever thread
// uses it next: the shell's, the capture's, the typing's. Xlib's answer, and
// Qt's, is exit(1) from that thread, which runs the static destructors there
// while the other threads still use what they destroy, or runs them twice at
// once. Nothing is left to do once the display is gone (the lent keys went
// with it), so from this call on the process ends at once instead, with the
// code such an exit gives: Xlib's loss of a connection ends it with 1, and an
// exit() that a library calls ends it with that code, without destructors.
// Call it on the main thread once the shell is built (Qt installs Xlib's
// handler of its own while it connects) and before the program's threads
// start; the program's own end goes around exit() already.
void end_process_when_x_server_lost();

}  // namespace vorlix
