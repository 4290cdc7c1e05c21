#pragma once
// Where each input's icon goes. Decided for the whole command line before any file is worked on, so the names
// depend only on the arguments (and on which of them exist), never on the order in which files finish.
//
// The rule: an icon is named after its input's last path component plus the format's extension
// (report.pdf -> report.pdf.ico; a folder "photos/" -> photos.ico). In one output folder, the first input in
// command-line order gets that name; a later input whose name is already taken, or a name that is one of the
// inputs themselves (same path, or an existing file that is the same file), is numbered before its own extension:
// "report (2).pdf.ico", "report (3).pdf.ico", ... An existing file that is not an input is replaced.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cli {

struct PlannedOutput
{
    std::string path;    // where the icon is written (a string, not a std::filesystem::path: it is kept for every
                         // input, and a path keeps its components besides)
    std::string refusal; // not empty: the input is not written, for this reason
};

struct OutputPlan
{
    std::vector<PlannedOutput> outputs; // one per input, in the same order
    std::filesystem::path folderToMake; // not empty: the -o folder, which does not exist yet
    std::string usageError;             // not empty: the -o argument does not fit the inputs
};

// `output` is the -o argument, if any. With one input, it is the file to write, unless it names an existing
// folder (or ends in '/'), which the icon goes into. With several inputs, it is a folder (folderToMake when missing).
// Without -o, icons go into the current folder.
OutputPlan PlanOutputs(const std::vector<std::string>& inputs, const std::optional<std::string>& output,
                       const std::string& extension);

// The same with an extension for each input (an original is .ico or .cur by its group's kind).
OutputPlan PlanOutputs(const std::vector<std::string>& inputs, const std::optional<std::string>& output,
                       const std::vector<std::string>& extensions);

// One output of `--all`: a group of inputs[input], named after the input plus a suffix (".3", ".cursor-0") plus
// the extension: shell32.dll.3.ico, user32.dll.cursor-0.cur.
struct GroupOutput
{
    std::size_t input = 0;
    std::string suffix;
    std::string extension;
};

// The names of `--all`'s outputs, in order: always in a folder (-o, made when missing, else the current one), by
// the same rule as PlanOutputs (a name taken or one of the inputs is numbered: "shell32.dll (2).3.ico").
OutputPlan PlanGroupOutputs(const std::vector<std::string>& inputs, const std::vector<GroupOutput>& outputs,
                            const std::optional<std::string>& output);

// The name that an input's icon is named after: its last path component ("photos/" gives "photos"; ".", ".." and
// "/" the name of the folder they stand for, "root" for "/").
std::string InputName(const std::string& input);

} // namespace cli
