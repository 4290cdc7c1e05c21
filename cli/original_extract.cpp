#include "cli/original_extract.h"

#include "cli/extract_command.h"
#include "cli/group_choice.h"
#include "cli/interruption.h"
#include "cli/listing.h"
#include "cli/output_names.h"
#include "safefile/readable_name.h"

#include <cstdio>
#include <filesystem>

namespace cli {
namespace {

bool TakesOneOriginal(const ExtractOptions& options)
{
    return options.format == ExtractFormat::Original && !options.all && !options.recursive &&
           options.files.size() == 1 && options.output != std::string(StandardOutputName);
}

} // namespace

std::optional<int> ExtractOneOriginal(const ExtractOptions& options, const std::string& program)
{
    if (!TakesOneOriginal(options))
        return std::nullopt;
    const std::string& input = options.files.front();
    if (!InputProblem(input).empty())
        return std::nullopt;
    const std::optional<iconread::GroupsInSource> groups = ReadFileGroups(input);
    if (!groups || groups->Listing.Groups.empty())
        return std::nullopt;
    const bool cursor = OutputGroupKind(&groups->Listing, options.group) == GroupKindOption::Cursor;
    const OutputPlan plan = PlanOutputs(options.files, options.output, cursor ? ".cur" : ".ico");
    if (!plan.usageError.empty() || !plan.folderToMake.empty() || plan.outputs.size() != 1 ||
        !plan.outputs.front().refusal.empty())
        return std::nullopt;
    const std::filesystem::path output(plan.outputs.front().path);

    const InterruptionWatch watch;
    bool written = false;
    try {
        const std::optional<std::size_t> position = RequestedGroup(input, &groups->Listing, options.group);
        if (!position)
            return std::nullopt;
        const iconread::IconGroup& group = groups->Listing.Groups[*position];
        const OriginalFile file = OriginalOf(group, iconread::ExportGroup(*groups->Source, group));
        if (InterruptionWatch::Signal() == 0) {
            WriteWholeFile(file.bytes, output);
            written = true;
        }
        if (written && options.verbosity == Verbosity::Verbose) {
            const std::string line = safefile::ReadableName(input) + " -> " + safefile::ReadableName(output.native()) +
                                     " (" + file.description + ")\n";
            std::fputs(line.c_str(), stdout);
            std::fflush(stdout);
        }
    } catch (const std::exception&) {
        if (InterruptionWatch::Signal() == 0)
            return std::nullopt; // the full run says why, in its words
    }
    if (const int signal = InterruptionWatch::Signal()) {
        if (options.verbosity != Verbosity::Quiet) {
            const std::string line =
                program + ": interrupted; " + (written ? "1" : "0") + " of 1 files written\n";
            std::fputs(line.c_str(), stderr);
        }
        return 128 + signal;
    }
    return ExitAllWritten;
}

} // namespace cli
