/*
 * Turns the arguments of --extract into the settings of a run, a request for help or one error
 * message, and holds the mode's usage and help texts. ParseExtractArguments has ReadArguments
 * split the strings against the option table, then a fresh ExtractReading applies the options one
 * by one and checks how they combine. Errors all go through fail, which keeps the first, so the
 * order of the checks decides which message the user sees. Nothing here opens a file or prints.
 */
#include "app/extract_mode.h"

#include "iconformat/limits.h"
#include "safefile/readable_name.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <optional>
#include <utility>

namespace app {
namespace {

// One line per option: a new option of --extract is one more line here, its reading in ExtractReading::take and
// its full description in ExtractHelp.
constexpr std::array<Option, 12> ExtractOptionArray = {{
    {'f', "format", "F", "ico (default: the icon Save writes), ico32, png, cur, bmp, or original: a group's own frames"},
    {'s', "size", "N", "the side of a png, 1 to 1024"},
    {'\0', "icon", "N", "take icon group N of each FILE; -N: the group of resource ID N"},
    {'\0', "cursor", "N", "take cursor group N; -N: the group of resource ID N"},
    {'\0', "all", {}, "take every icon and cursor group of every FILE"},
    {'\0', "own", {}, "a FILE without an icon of its own fails"},
    {'r', "recursive", {}, "take the files in each folder FILE and its folders, not the folder's icon"},
    {'j', "jobs", "N", "work on N files at a time (default: one per processor)"},
    {'o', "output", "OUT", "the file to write (one FILE; - for standard output) or the folder to write into"},
    {'q', "quiet", {}, "print errors only"},
    {'v', "verbose", {}, "print one line per file: input -> output (where its icon comes from)"},
    {'h', "help", {}, "print the full help of --extract and exit"},
}};

// Pairs a spelling of --format with its value. The message for an unknown format in
// ExtractReading::take lists the same names by hand, so a new entry must be added there too.
struct FormatName
{
    std::string_view name;
    cli::ExtractFormat format;
};

constexpr std::array<FormatName, 6> FormatNames = {{
    {"ico", cli::ExtractFormat::Icon},
    {"ico32", cli::ExtractFormat::ModernIcon},
    {"png", cli::ExtractFormat::Png},
    {"cur", cli::ExtractFormat::Cursor},
    {"bmp", cli::ExtractFormat::Bitmap},
    {"original", cli::ExtractFormat::Original},
}};

// The match is exact and case-sensitive: "png" is found, "PNG" gives null and becomes a usage
// error in take.
std::optional<cli::ExtractFormat> FormatNamed(std::string_view name)
{
    for (const FormatName& entry : FormatNames) {
        if (entry.name == name)
            return entry.format;
    }
    return std::nullopt;
}

// A whole decimal number within [low, high]; nothing else (no plus sign, no spaces, no trailing letters; a minus
// sign only where low is negative).
std::optional<int> NumberIn(std::string_view text, int low, int high)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Each test stops a different input: from_chars reports an error for "abc" or a number too big
    // for int, `stop` falls short of the end for "12a", and the bounds refuse a 0 where low is 1.
    // Leading zeros pass, so "010" is 10.
    if (text.empty() || error != std::errc() || stop != end || value < low || value > high)
        return std::nullopt;
    return value;
}

// Turns the options read into the settings of a run, in command-line order.
class ExtractReading
{
public:
    // Good for one call per object, because the result and the error are moved out on return.
    ParsedExtract read(Arguments arguments)
    {
        for (const GivenOption& given : arguments.options) {
            // Help answers only while no error is recorded. "--size 0 --help" is a usage error,
            // whereas "--help --size 0" prints the help and never looks at the size.
            if (given.is("help") && m_error.empty()) {
                m_result.outcome = ParseOutcome::Help;
                return std::move(m_result);
            }
            take(given);
        }
        // ReadArguments stopped at the fault, so the options above all stood before it and their
        // errors rightly come first. An empty fault changes nothing, since fail then stores an
        // empty string over an empty one.
        fail(std::move(arguments.fault));
        m_result.options.files = std::move(arguments.files);
        // These checks need the whole command line, so they wait until the loop is done: "--size
        // 64 --format png" is as good as the reverse order. An earlier error still wins over them.
        if (m_result.options.size && m_result.options.format != cli::ExtractFormat::Png)
            fail("--size applies to --format png only");
        else if (m_result.options.all && m_result.options.group)
            fail("--all takes every group: it excludes --icon and --cursor");
        else if (m_result.options.files.empty())
            fail("no FILE given");
        // The options may be half filled after an error, so a caller has to look at `outcome`
        // before using them.
        if (!m_error.empty()) {
            m_result.outcome = ParseOutcome::UsageError;
            m_result.error = std::move(m_error);
        }
        return std::move(m_result);
    }

private:
    // Applies one option to the settings; on an error the setting concerned keeps its former
    // value. An option with no branch here is passed over without a message, which is what happens
    // to a --help that follows an error. A new table entry therefore needs its own branch.
    void take(const GivenOption& given)
    {
        cli::ExtractOptions& options = m_result.options;
        if (given.is("quiet") || given.is("verbose")) {
            const cli::Verbosity wanted = given.is("quiet") ? cli::Verbosity::Quiet : cli::Verbosity::Verbose;
            // The flag tells a verbosity the user asked for from the default one. Repeating -q is
            // accepted, while -q followed by -v fails whichever value the default has.
            if (m_verbositySet && options.verbosity != wanted)
                return fail("--quiet and --verbose exclude each other");
            options.verbosity = wanted;
            m_verbositySet = true;
        } else if (given.is("format")) {
            const std::optional<cli::ExtractFormat> format = FormatNamed(given.value);
            if (!format)
                return fail("unknown format '" + safefile::ReadableName(given.value) + "' (ico, ico32, png, cur, bmp or original)");
            // A repeated --format replaces the earlier one, so "--format png --format bmp" writes
            // bmp. --size and --jobs behave the same way, unlike --output and the group options,
            // which refuse a second use.
            options.format = *format;
        } else if (given.is("size")) {
            number(given, 1, limits::MaxDrawnSide, options.size);
        } else if (given.is("icon") || given.is("cursor")) {
            group(given);
        } else if (given.is("all")) {
            options.all = true;
        } else if (given.is("own")) {
            options.own = true;
        } else if (given.is("recursive")) {
            options.recursive = true;
        } else if (given.is("jobs")) {
            number(given, 1, cli::MaxJobs, options.jobs);
        } else if (given.is("output")) {
            if (options.output)
                return fail("-o given twice");
            // An empty name gets this far through "--output=" or an empty argument after -o; a
            // bare -o at the end of the line is already a fault of ReadArguments.
            if (given.value.empty())
                return fail("-o needs a file or folder name");
            options.output = given.value;
        }
    }

    // Reads --icon and --cursor into the one choice of group. The sign is kept in the index: 5 is
    // the sixth group, counted from 0, and -5 the group whose resource ID is 5. "--icon -5" works
    // because ReadArguments takes the argument after a value option as it stands, dash included.
    void group(const GivenOption& given)
    {
        // Any second choice is refused, even the same one again, as `options.group` has room for
        // one.
        if (m_result.options.group)
            return fail("--icon and --cursor name one group: give one of them once");
        // A local takes the number first: if it is bad, `index` stays empty, the error is already
        // recorded and no group is set.
        std::optional<int> index;
        number(given, -cli::MaxGroupNumber, cli::MaxGroupNumber, index);
        if (index)
            m_result.options.group = cli::GroupChoice{
                given.is("icon") ? cli::GroupKindOption::Icon : cli::GroupKindOption::Cursor, *index};
    }

    // Stores the value in `into` if it is a whole number from low to high, both included.
    // Otherwise `into` is left as it was, and the message names the option as the user spelled it,
    // -s or --size.
    void number(const GivenOption& given, int low, int high, std::optional<int>& into)
    {
        if (const std::optional<int> parsed = NumberIn(given.value, low, high))
            into = parsed;
        else
            fail("option '" + given.writtenAs + "' needs a whole number from " + std::to_string(low) + " to " +
                 std::to_string(high) + ", not '" + given.value + "'");
    }

    // Keeps the first message and drops later ones, so callers may go on checking after a failure.
    void fail(std::string message)
    {
        if (m_error.empty())
            m_error = std::move(message);
    }

    // Empty as long as nothing was wrong; read and fail both rely on that, so a real error must
    // never have an empty message.
    std::string m_error;
    bool m_verbositySet = false;
    ParsedExtract m_result;
};

} // namespace

// The array is static, so the span stays valid for as long as the program runs and a Mode can hold
// it.
std::span<const Option> ExtractOptionTable()
{
    return ExtractOptionArray;
}

ParsedExtract ParseExtractArguments(const std::vector<std::string>& arguments)
{
    return ExtractReading().read(ReadArguments(arguments, ExtractOptionArray));
}

// Written by hand rather than made from the table, so a new option has to be added here and in
// ExtractHelp as well.
std::string ExtractUsage(const std::string& program)
{
    return "usage: " + program +
           " --extract [--format F] [--size N] [--icon N | --cursor N | --all] [--own] [-r] [--jobs N]"
           " [-o OUT] [--quiet | --verbose] FILE...";
}

std::string ExtractHelp(const std::string& program)
{
    // The usage line of a usage error is one line; here it is wrapped to fit 80 columns.
    const std::string indent(std::string("usage: ").size() + program.size() + 1, ' ');
    // For a program named "icon-extractor" the indent is 7 + 14 + 1 = 22 spaces, which puts the
    // continuation lines under "--extract". The widest of them has 55 characters, so names of up
    // to 17 fit in 80 columns. The raw string is printed exactly as typed: its lines must be
    // wrapped by hand, and a closing parenthesis directly followed by a double quote would end it.
    return "usage: " + program + " --extract [--format F] [--size N]\n" + indent +
           "[--icon N | --cursor N | --all] [--own] [-r] [--jobs N]\n" + indent +
           "[-o OUT] [--quiet | --verbose] FILE..." + R"(

Writes the icon that the desktop shows for each FILE (found exactly as the
window's Browse finds it) without opening a window; no display is needed. A
FILE may be any kind of file, a folder included.

Options:
  -f, --format F   what to write (default ico):
                     ico    the 32x32, 256-colour icon of 2238 bytes, byte for
                            byte what the window's Save writes
                     ico32  a modern icon: 16, 24, 32, 48 and 256 pixels,
                            32 bits with alpha, the 256-pixel frame as PNG
                     png    one PNG picture at --size pixels, with alpha
                     cur    the cursor that Save writes
                     bmp    the bitmap that Save writes
                     original  the group's own frames byte for byte: an .ico
                            for an icon group, a .cur for a cursor group
                            (needs a program, library, icon or cursor file)
  -s, --size N     the side of a png in pixels, 1 to 1024: the frame the
                   desktop picks for N (nearest size, shrinking preferred,
                   then the greatest depth), scaled only when none is N.
                   Without --size: a group's largest frame at its own size;
                   any other icon at 256
  --icon N         take icon group N (0 is the one the window shows) of each
                   FILE; -N takes the group whose resource ID is N (as in
                   shell32.dll,-101); --icon -5 or --icon=-5
  --cursor N       take cursor group N, numbered on their own; -N by ID
  --all            take every icon and cursor group of every FILE, named
                   NAME.INDEX.EXT and NAME.cursor-INDEX.EXT (shell32.dll.3.ico,
                   user32.dll.cursor-0.cur) in the -o folder. A FILE that holds
                   no group is passed over (noted under --verbose; with --own
                   it fails); the last line counts the groups written, the
                   files they came from and the files passed over
  --own            a FILE with no icon of its own (no group, no launcher
                   icon) fails instead of giving its file type's icon
  -r, --recursive  a folder FILE stands for the files in it and in its folders,
                   in the order of their names, each subfolder's in its place;
                   links to folders are not followed, FIFOs, sockets and
                   devices are passed over; the outputs go into a folder
  -j, --jobs N     work on N files at a time, 1 to 256 (default: one per
                   processor)
  -o, --output OUT with one FILE: the file to write (or an existing folder to
                   write into); with several: the folder to write into, made
                   if missing. -o - writes the one output to standard output
                   (a pipe or a file), not to a terminal; not with several
                   FILEs or --all
  -q, --quiet      print errors only
  -v, --verbose    print one line per file: input -> output, and where its icon
                   comes from: the group (index and ID) and the frame drawn;
                   say when a file's own icon is broken and its type's icon is
                   written instead
  -h, --help       print this help and exit
  --               the arguments that follow are files, even if they start
                   with -

Output names: each icon is named after its file plus the format's extension
(report.pdf -> report.pdf.ico; .ico for ico and ico32, .png, .cur, .bmp), in
the -o folder or, without -o, in the current folder. An existing file of that
name is replaced, but never one of the input files. When two inputs would get
the same name (report.pdf from two folders), the first in command-line order
keeps it and the next ones are numbered before their extension:
"report (2).pdf.ico", "report (3).pdf.ico"; a name that is one of the input
files is skipped the same way. The names depend only on the command line, never
on --jobs.

Every file is written to a temporary file beside it and renamed into place once
it is on disk (the files of a run are flushed together, one flush of the disk
for many files), so an interrupted run (Ctrl+C, SIGTERM) leaves whole files or
none, and no temporary files; after a power failure, each output holds its old
or its new content. A hidden temporary file that a killed run left in an output
folder is removed by the next run into it; an output name that is another
user's link in a folder every user may write to (/tmp) is refused, and so is
one that is no regular file (a device such as /dev/null, a FIFO). With more
than a few files and standard error on a terminal, a progress line shows the
count, the rate and the time left.

Exit status: 0 when every file was written; 1 when some failed (each is
reported on standard error with its path and the reason: missing, unreadable,
no icon, no such group ("shell32.dll has icon groups 0–183"), a group with a
missing frame for original, no icon of its own under --own, or an output that
cannot be written), the others are still written; 2 for a usage error; 130
after SIGINT (Ctrl+C), 143 after SIGTERM (129 after SIGHUP, 141 when the reader
of the messages goes away).
)";
}

} // namespace app
