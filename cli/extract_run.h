#pragma once
// The run of `--extract` in plain C++: the outputs planned and named, made on --jobs threads, put in place in
// groups, and reported in command-line order. What makes each output's bytes is handed in (IconPreparer): the
// program with Qt draws any file's icon as Browse does (cli/icon_export.h); the light front copies groups' own
// frames, read in a confined child (cli/original_extract.h). Both run the same run, so they name, write and report
// alike.

#include "cli/export_request.h"
#include "cli/extract_options.h"

#include <optional>
#include <string>
#include <vector>

namespace cli {

inline constexpr int ExitAllWritten = 0;
inline constexpr int ExitSomeFailed = 1;
// ExitUsageError (2): cli/usage_error.h

// Makes the bytes of outputs. Safe to call from several threads at once, after start().
class IconPreparer
{
public:
    virtual ~IconPreparer() = default;

    // The groups `--all` takes from `input`, in order, each as a choice by index; empty when it holds none (or
    // cannot be read: prepare() then says why).
    virtual std::vector<GroupChoice> allGroups(const std::string& input) = 0;
    // The kind of group the output of `input` would be taken from (it names an original's extension).
    virtual GroupKindOption outputGroupKind(const std::string& input, const std::optional<GroupChoice>& group) = 0;
    // One file's output made before start(), where that costs less than starting: null when the full run is to
    // decide (it then says why). Throws nothing.
    virtual std::optional<PreparedFile> prepareAlone(const std::string& input, const ExportRequest& request) = 0;
    // What the run needs before its threads start (the program with Qt: its headless application).
    virtual void start() {}
    // One output's bytes. Throws ExportError, which says why.
    virtual PreparedFile prepare(const std::string& input, const ExportRequest& request) = 0;
};

// What the run asks of a file for an output taken from `group` (null: the one Browse shows).
ExportRequest RequestFor(const ExtractOptions& options, const std::optional<GroupChoice>& group);

// Runs `--extract` with its options read (by app/extract_mode.*): walks the folders of -r, plans the outputs and
// writes them; returns the exit status. `usage` is the usage line, for an -o that cannot serve the FILEs given.
int RunExtract(const ExtractOptions& options, const std::string& program, const std::string& usage,
               IconPreparer& preparer);

} // namespace cli
