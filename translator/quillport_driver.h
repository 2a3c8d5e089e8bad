// The quillport program: command line, files and the line loop.
#ifndef QUILLPORT_DRIVER_H
#define QUILLPORT_DRIVER_H

namespace quillport {

// Runs quillport with the arguments `main` received: argv[2] is translated into argv[3] (argv[1]
// must be present and is not read). Returns the exit status: 0 after a complete translation, which
// prints nothing; 1 after a wrong argument count, or an input that cannot be opened or read (a
// directory too) or an output that cannot be opened or written (up to its final close), or is
// the input itself, reported on standard output behind the banner. A partial output file left
// by a read or write failure is removed. Nothing is ever written to standard error.
int quillport_main(int argc, char **argv);

}  // namespace quillport

#endif  // QUILLPORT_DRIVER_H
