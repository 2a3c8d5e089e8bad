// The child processes that a link runs (sdcc), and how a signal stops the link.
//
// A link may spend seconds in sdcc. A signal that stops quillport-link must not leave that child
// running nor the link's temporary files behind, and cleaning up inside the handler would need
// what a handler may not call. So the handler only ends the running child (its whole process
// group: sdcc runs a preprocessor of its own) and remembers the signal; the link gives up at its
// next step, cleans up on its normal failure path, and the program then ends by that signal.
#ifndef QUILLPORT_LINK_PROCESS_H
#define QUILLPORT_LINK_PROCESS_H

#include <string>
#include <vector>

namespace quillport_link {

// Catches the signals that stop a program (a signal that the parent set to be ignored stays
// ignored, as under nohup). Called once, by the program, before any work.
void install_stop_handlers();

// The signal that asked the program to stop, or 0.
int stop_signal();

// Ends the program by the signal that stopped it, as it would have ended without the handler.
[[noreturn]] void end_by_stop_signal();

// Runs a program with its standard output and error captured; returns its exit status, or -1
// when it could not be started, was ended by a signal, or the link is stopping.
int run_captured(const std::vector<std::string> &argv, std::string *output);

}  // namespace quillport_link

#endif  // QUILLPORT_LINK_PROCESS_H
