#pragma once
// How clashing output names are numbered, by the command line and by the icons window alike.

#include <string>
#include <string_view>

namespace safefile {

// The name that the `number`th of several outputs wanting `name` gets, as --all, --extract and the icons window
// number clashing names: the first (1) keeps it; a later one has " (N)" before the name's last extension, or at its
// end when it has none (a leading dot starts none). "ten.ico.0" gives "ten.ico (2).0" (the group suffix is the
// extension, so the number follows the source's name), "a.png" gives "a (2).png". Names are bytes.
std::string NumberedName(std::string_view name, int number);

} // namespace safefile
