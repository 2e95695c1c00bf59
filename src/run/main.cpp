// tolvane: converts the FTP site list of a DOS text file into a flat file
// with one quoted-comma row per entry.
//
// usage: tolvane <infile> <outfile>

#include <csignal>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

#include "convert/fields.h"
#include "convert/parser.h"
#include "run/files.h"
#include "run/reader.h"
#include "run/streams.h"

using namespace tolvane;
using run::standardOutput;

int main(int argc, char* argv[]) {
    constexpr std::string_view marker = "BEGIN_FTP_LIST";
    int gotStart = 0;

    // A closed pipe on standard output is reported at exit like any other
    // failed write, after the output file has been completed.
    std::signal(SIGPIPE, SIG_IGN);
    standardOutput.flushEachLine = ::isatty(STDOUT_FILENO) != 0;

    if (argc != 3) {
        run::PutLine(standardOutput, "usage: tolvane <infile> <outfile>");
        run::Exit(1);
    }
    for (char*& field : convert::fields) {
        field = static_cast<char*>(std::calloc(1, convert::fieldSize));
        if (field == nullptr) {
            run::PutLine(standardOutput, "*** Out of memory! ***");
            run::Exit(1);
        }
    }

    run::OpenInput(argv[1]);
    // Opening the output would empty the input before a byte of it is read.
    if (run::IsInputFile(argv[2])) {
        run::PutLine(standardOutput, "*** Input and output are the same file.");
        run::Exit(1);
    }
    run::OpenOutput(argv[2]);

    while (!run::AtEndOfInput()) {
        int length = run::FillBuffer();
        if (length != 0 && std::string_view(run::buffer.data(), static_cast<std::size_t>(length)) == marker) {
            gotStart = 1;
            convert::ProcessList();
        }
    }
    if (gotStart == 0) {
        run::Put(standardOutput, "*** Never found '");
        run::Put(standardOutput, marker);
        run::PutLine(standardOutput, "' string.");
        run::Exit(1);
    }

    run::CloseInput();
    run::CloseOutput();
    run::Exit(0);
}
