// How a keyword line names its field.
//
// The keyword text is the line from its first character to the end of its
// first token, the first run of characters that are neither space nor
// colon; the line is cut there (a NUL replaces the space or colon).  It is
// compared with the thirteen field names in index order, ignoring the case
// of the ASCII letters only, whole text against whole name; the first
// equal name gives the field.  A line that starts with spaces or colons
// keeps them in its keyword text, which then names no field.
#pragma once

namespace tolvane::convert {

struct Keyword {
    int length;  // of the keyword text; 0 when the line holds only spaces and colons
    int field;   // the field it names, -1 for none
};

// The keyword of the `length`-character line at `line`, whose column 8
// holds a colon; the line is cut behind it.
Keyword CutKeyword(char* line, int length);

}  // namespace tolvane::convert
