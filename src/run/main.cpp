// tolvane: converts the FTP site list of a DOS text file into a flat file
// with one quoted-comma row per entry.
//
// usage: tolvane <infile> <outfile>

#include <unistd.h>

#include "convert/fields.h"
#include "convert/parser.h"
#include "run/failure.h"
#include "run/files.h"
#include "run/reader.h"
#include "run/streams.h"
#include "run/system.h"

using namespace tolvane;

int main(int argc, char* argv[]) {
    run::sys::PrepareProcess();
    run::standardOutput.flushEachLine = ::isatty(STDOUT_FILENO) != 0;

    if (argc != 3) run::Fatal("usage: tolvane <infile> <outfile>");
    if (!convert::ObtainFields()) run::Fatal("*** Out of memory! ***");

    argv = run::sys::Arguments(argc, argv);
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
