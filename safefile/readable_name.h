#pragma once
// A file name as messages show it. Linux names are any bytes but '/' and NUL, and a message goes to a terminal or a
// text field, either of which would act on some of them: a newline splits a message, a direction override reverses
// the text after it.

#include <string>
#include <string_view>

namespace safefile {

// Valid UTF-8 as it is, every byte that is not UTF-8 as \xHH, control characters as \n, \t, \r or \xHH (C1
// controls, line separators and the invisible direction marks, which could reorder or hide what follows, as
// \uHHHH). Backslashes are left as they are, so a name that needs none of this is shown exactly as it is.
std::string ReadableName(std::string_view native);

} // namespace safefile
