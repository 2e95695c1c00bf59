// A whole conversion inside the test process, over memory files: the
// input given as a string, the rows and the messages read back.  Every
// call starts a conversion afresh, as the fuzz target does, so a piece of
// state that a new conversion forgets to reset shows in the next one.
#pragma once

#include <cstddef>
#include <string>

namespace testing_support {

struct Converted {
    bool found = false;   // the start marker was there
    std::string rows;     // the output file
    std::string messages; // standard output
};

Converted ConvertInProcess(const std::string& input, std::size_t blockSize = 256 * 1024);

}  // namespace testing_support
