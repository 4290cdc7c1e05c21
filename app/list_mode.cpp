/*
 * Turns the arguments of --list into cli::ListOptions and words its usage line and help, without
 * running anything. One option table serves both the argument reader and, through ListOptionTable,
 * the mode's entry. A caller looks at the result's help first, then at error, and only then uses
 * files: the parser leaves error empty when help was asked for.
 */
#include "app/list_mode.h"

#include <array>
#include <utility>

namespace app {
namespace {

// One line per option: a new option of --list is one more line here, its reading in ParseListArguments and its
// full description in ListHelp.
constexpr std::array<Option, 4> ListOptionArray = {{
    {'\0', "json", {}, "one JSON object per FILE per line, for scripts"},
    {'\0', "own", {}, "a FILE without an icon of its own is an error"},
    {'r', "recursive", {}, "list the files in each folder FILE and its folders, not the folder"},
    {'h', "help", {}, "print the full help of --list and exit"},
}};

} // namespace

// The span views an array of static storage, so a caller may keep it for the whole run.
std::span<const Option> ListOptionTable()
{
    return ListOptionArray;
}

// Copies what ReadArguments found into the options, then settles which outcome wins: help, then a
// reading fault, then a missing FILE. With `--json a.ico` json is true, files holds a.ico and
// error stays empty.
cli::ListOptions ParseListArguments(const std::vector<std::string>& arguments)
{
    Arguments read = ReadArguments(arguments, ListOptionArray);
    cli::ListOptions options;
    for (const GivenOption& given : read.options) {
        // Each flag is or-ed in, so a repeated option changes nothing and a later, different one
        // does not clear it.
        options.help = options.help || given.is("help");
        options.json = options.json || given.is("json");
        options.own = options.own || given.is("own");
        options.recursive = options.recursive || given.is("recursive");
    }
    options.files = std::move(read.files);
    // Returning before the fault is copied lets `--list --help` succeed although no FILE was
    // given.
    if (options.help)
        return options;
    options.error = std::move(read.fault);
    // A fault already found is kept, since it tells the user more than the missing FILE would.
    if (options.error.empty() && options.files.empty())
        options.error = "no FILE given";
    return options;
}

// Ends without a newline, because ListHelp continues straight after it. For `icon-extractor` it
// begins "usage: icon-extractor --list".
std::string ListUsage(const std::string& program)
{
    return "usage: " + program + " --list [--json] [--own] [-r] FILE...";
}

std::string ListHelp(const std::string& program)
{
    // The raw string's first newline ends the usage line and the empty line after it sets the text
    // apart. Quotes and braces stand unescaped, but a closing parenthesis directly followed by a
    // double quote would end the literal.
    return ListUsage(program) + R"(

Lists every icon and cursor group each FILE holds: a Windows program or library
(PE32, PE32+ or NE: .exe, .dll, .cpl, .ocx, .scr, .icl, .mun) in the order the
desktop numbers them (named groups first, sorted, then IDs ascending), an icon
or cursor file as one group. Each group with its index, ID or name, language and
frames (size, depth, PNG or BMP, bytes; a cursor frame's hot spot); icon 0, the
one the window shows, is marked (default). A frame that the group names but the
file lacks is marked missing. A frame is listed as its own header describes it;
where the directory said otherwise, the line says what was mended ("mended" in
JSON, for a frame or a group whose count runs past its entries). A file with no
group says where its icon comes from.

Options:
  --json        one JSON object per file per line (JSON Lines):
                {"file": F, "groups": [{"kind": "icon" or "cursor", "index": N,
                 "id": N or "name": S, "language": N, "frames": [{"width": N,
                 "height": N, "bits": N, "encoding": "png" or "bmp", "bytes": N,
                 "hotspot": [X, Y]}]}]}
                "hotspot" for cursors only, "language" for programs with
                languages (PE); a missing frame is {"width", "height", "bits",
                "missing": true}. A file with no group: "groups": [] and
                "icon": {"source": "launcher", "file type" or "own", "name": S}.
                "file" is the name as JSON text; a name that is not UTF-8
                also has "file_bytes": its bytes in base64.
  --own         a file with no icon of its own (no group, no launcher icon) is
                an error instead of showing its type's icon
  -r, --recursive
                a folder FILE stands for the files in it and in its folders,
                in the order of their names, each subfolder's in its place;
                links to folders are not followed, FIFOs, sockets and devices
                are passed over
  -h, --help    print this help and exit
  --            the arguments that follow are files, even if they start with -

Exit status: 0 when every file was listed; 1 when some could not be (each is
reported on standard error with its path and the reason); 2 for a usage error.
)";
}

} // namespace app
