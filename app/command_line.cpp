/*
 * Builds the usage line of a mode and the top-level help from the modes' own tables. TopLevelHelp
 * goes through Modes() twice, first for the usage lines and then for the summaries and options,
 * and grows one string throughout. AppendWrapped measures where that string's last line stands, so
 * what is appended before a call decides where its first word lands.
 */
#include "app/command_line.h"

#include "ui/site.h"

#include <algorithm>
#include <utility>

namespace app {

std::string UsageLine(const std::string& program, const Mode& mode)
{
    std::string line = "usage: " + program;
    // An empty option adds nothing, so no double space is left before the synopsis.
    if (!mode.option.empty())
        line += " " + std::string(mode.option);
    return line + " " + std::string(mode.synopsis);
}

// ---- The top-level --help

namespace {

constexpr std::size_t Columns = 80;
constexpr std::size_t DescriptionColumn = 24;

// Appends `text` in lines of at most Columns, each but the first indented by `indent`; the first continues
// whatever `out` ends with, which must leave room for a word.
void AppendWrapped(std::string& out, std::string_view text, std::size_t indent)
{
    // The column counts the bytes after the last newline, or the whole of `out` when it has none.
    std::size_t column = out.size() - (out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1);
    bool lineStarted = false;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find(' '), text.size());
        const std::string_view word = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        // The 1 is the space before the word: at column 75 a word of 4 letters ends at 80 and
        // stays, one of 5 wraps. A word longer than a line is never split, and as the first of its
        // line it is not wrapped again.
        if (lineStarted && column + 1 + word.size() > Columns) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
            lineStarted = false;
        }
        if (lineStarted) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        lineStarted = true;
    }
    out += '\n';
}

// "  -f, --format F", "      --json": letters in one column, names in the next, as GNU programs list them.
std::string OptionSpelling(const Option& option)
{
    // Both branches are six characters wide, which keeps the long names aligned.
    std::string spelling = option.letter ? std::string("  -") + option.letter + ", " : std::string(6, ' ');
    spelling += "--" + std::string(option.name);
    if (option.takesValue())
        spelling += " " + std::string(option.value);
    return spelling;
}

void AppendMode(std::string& out, const Mode& mode)
{
    AppendWrapped(out, mode.summary, 2);
    for (const Option& option : mode.options) {
        std::string spelling = OptionSpelling(option);
        // "  -f, --format F" is 16 characters and gets 8 spaces. A spelling over 22 would leave
        // less than a two-space gap, so its description starts on the next line; the test also
        // keeps the unsigned subtraction from wrapping round.
        spelling += spelling.size() + 2 <= DescriptionColumn ? std::string(DescriptionColumn - spelling.size(), ' ')
                                                             : "\n" + std::string(DescriptionColumn, ' ');
        out += spelling;
        AppendWrapped(out, option.description, DescriptionColumn);
    }
}

} // namespace

std::string TopLevelHelp(const std::string& program)
{
    std::string help;
    for (const Mode* mode : Modes()) {
        // "usage: " and "  or:  " are both 7 characters, so cutting the first and putting the
        // second in its place keeps the program names in one column.
        std::string line = help.empty() ? UsageLine(program, *mode) : "  or:  " + UsageLine(program, *mode).substr(7);
        help += line + "\n";
    }
    help += "  or:  " + program + " --help | --version\n";
    AppendWrapped(help,
                  "Shows the icon that your desktop shows for any file, and saves it as a 32x32 icon file; without a "
                  "window or a display, writes the icons of many files, lists the icon groups a file holds and makes "
                  "file managers' thumbnails.",
                  0);
    for (const Mode* mode : Modes()) {
        help += "\n";
        AppendMode(help, *mode);
    }
    help += "\n";
    AppendWrapped(help,
                  "\"--\" ends the options: the arguments after it are files, even if they start with a dash. Each "
                  "mode's own --help tells more (" + program + " --extract --help).",
                  0);
    help += "\nExamples:\n"
            "  " + program + " report.pdf\n"
            "  " + program + " --extract --format png --size 128 -o icons/ *.exe\n"
            "  " + program + " --list --json shell32.dll\n"
            "\n";
    AppendWrapped(help,
                  "Exit status: 0 when all went well; 1 when some FILE failed, or the window found no display; 2 for "
                  "a usage error.",
                  0);
    help += std::string("\nFull documentation: man ") + site::ExecutableName + "\n";
    return help;
}

} // namespace app
