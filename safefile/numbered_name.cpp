/*
 * Splits a name at its last dot to insert a number.
 */
#include "safefile/numbered_name.h"

namespace safefile {

std::string NumberedName(std::string_view name, int number)
{
    if (number == 1)
        return std::string(name);
    const std::size_t dot = name.rfind('.');
    // A dot at position 0 starts no extension: ".png" with number 2 gives ".png (2)".
    const std::size_t end = dot == std::string_view::npos || dot == 0 ? name.size() : dot;
    return std::string(name.substr(0, end)) + " (" + std::to_string(number) + ")" + std::string(name.substr(end));
}

} // namespace safefile
