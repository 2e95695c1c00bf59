// tolvane: converts the FTP site list of a DOS text file into a flat file
// with one quoted-comma row per entry.
//
// usage: tolvane <infile> <outfile>

#include <csignal>
#include <unistd.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "convert/fields.h"
#include "convert/parser.h"
#include "run/failure.h"
#include "run/files.h"
#include "run/start.h"
#include "run/streams.h"

using namespace tolvane;

int main(int argc, char* argv[]) {
    run::SecureStandardDescriptors();
#ifdef SIGPIPE
    // A reader of standard output that leaves early ends the messages, not
    // the run: the output file is still completed.
    std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
    // A write past the file-size limit fails and is reported like any
    // other failed write, instead of killing the process silently.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
#ifdef _WIN32
    // The program writes its own CR LF line ends; a text-mode stream would
    // make them CR CR LF.
    ::_setmode(STDOUT_FILENO, _O_BINARY);
    ::_setmode(STDERR_FILENO, _O_BINARY);
#endif
    run::standardOutput.flushEachLine = ::isatty(STDOUT_FILENO) != 0;

    if (argc != 3) run::Fatal("usage: tolvane <infile> <outfile>");
    if (!convert::ObtainFields()) run::Fatal("*** Out of memory! ***");

    argv = run::UnicodeArguments(argc, argv);
    run::OpenInput(argv[1], argv[2]);
    run::OpenOutput(argv[2]);

    if (!run::FindStart()) run::Fatal("*** Never found '", run::startMarker, "' string.");
    // Only now is an existing output emptied: a run that never gets here
    // (names swapped, say) leaves it as it was.
    run::BeginOutput();
    convert::ProcessList();

    run::CloseInput();
    run::CloseOutput();
    run::Exit(0);
}
