#pragma once
#include <cstddef>
#include <string_view>

// The byte rules of GBK text (code page 936), the text of the console and of
// standard error.

// The length in bytes of the printable GBK character that starts at text[at]:
// 1 for a printable ASCII character, 2 for a character of the GBK code table;
// 0 when the byte there starts none: a control byte, a byte that is never
// GBK, a lead byte whose pair is no character of the table or is cut off at
// the end. The cells of the table that hold no character (the user-defined
// areas and the gaps in the rows of symbols) are not text: a converter
// (iconv) refuses them.
size_t gbkCharacterLength(std::string_view text, size_t at);
