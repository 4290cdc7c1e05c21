#include "cli/extract_options.h"

namespace cli {

std::string FormatExtension(ExtractFormat format)
{
    switch (format) {
    case ExtractFormat::Icon:
    case ExtractFormat::ModernIcon:
        return ".ico";
    case ExtractFormat::Png:
        return ".png";
    case ExtractFormat::Cursor:
        return ".cur";
    case ExtractFormat::Bitmap:
        return ".bmp";
    case ExtractFormat::Original:
        return ".ico"; // .cur for a cursor group, which the plan of names decides
    }
    return ".ico";
}

std::string ExtractUsage(const std::string& program)
{
    return "usage: " + program +
           " --extract [--format F] [--size N] [--icon N | --cursor N | --all] [--own] [--jobs N] [-o OUT]"
           " [--quiet | --verbose] FILE...";
}

std::string ExtractHelp(const std::string& program)
{
    return ExtractUsage(program) + R"(

Writes the icon that the desktop shows for each FILE (found exactly as the window's
Browse finds it) without opening a window; no display is needed. A FILE may be any
kind of file, a folder included.

Options:
  -f, --format F   what to write (default ico):
                     ico    the 32x32, 256-colour icon of 2238 bytes, byte for byte
                            what the window's Save writes
                     ico32  a modern icon: 16, 24, 32, 48 and 256 pixels, 32 bits
                            with alpha, the 256-pixel frame as PNG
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
                   user32.dll.cursor-0.cur) in the -o folder
  --own            a FILE with no icon of its own (no group, no launcher
                   icon) fails instead of giving its file type's icon
  -j, --jobs N     work on N files at a time, 1 to 256 (default: one per processor)
  -o, --output OUT with one FILE: the file to write (or an existing folder to write
                   into); with several: the folder to write into, made if missing
  -q, --quiet      print errors only
  -v, --verbose    print one line per file: input -> output, and where its icon
                   comes from: the group (index and ID) and the frame drawn;
                   say when a file's own icon is broken and its
                   type's icon is written instead
  -h, --help       print this help and exit
  --               the arguments that follow are files, even if they start with -

Output names: each icon is named after its file plus the format's extension
(report.pdf -> report.pdf.ico; .ico for ico and ico32, .png, .cur, .bmp), in the -o
folder or, without -o, in the current folder. An existing file of that name is
replaced, but never one of the input files. When two inputs would get the same name
(report.pdf from two folders), the first in command-line order keeps it and the
next ones are numbered before their extension: "report (2).pdf.ico",
"report (3).pdf.ico"; a name that is one of the input files is skipped the same
way. The names depend only on the command line, never on --jobs.

Every file is written to a temporary file beside it and renamed into place once
it is on disk (the files of a run are flushed together, one flush of the disk for
many files), so an interrupted run (Ctrl+C, SIGTERM) leaves whole files or none,
and no temporary files; after a power failure, each output holds its old or its
new content. A hidden temporary file that a killed run left in an output folder
is removed by the next run into it; an output name that is another user's link
in a folder every user may write to (/tmp) is refused. With more than a few
files and standard error on a terminal, a progress line shows the count, the
rate and the time left.

Exit status: 0 when every file was written; 1 when some failed (each is reported
on standard error with its path and the reason: missing, unreadable, no icon, no
such group ("shell32.dll has icon groups 0–183"), a group with a missing frame for
original, no icon of its own under --own, or an output that cannot be written), the others are still written; 2 for a usage
error; 130 after SIGINT (Ctrl+C), 143 after SIGTERM (129 after SIGHUP, 141 when
the reader of the messages goes away).
)";
}

} // namespace cli
