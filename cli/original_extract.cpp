#include "cli/original_extract.h"

#include "cli/extract_command.h"
#include "cli/group_choice.h"
#include "cli/interruption.h"
#include "cli/listing.h"
#include "cli/output_names.h"
#include "confine/isolated_call.h"
#include "iconformat/limits.h"
#include "iconread/byte_source.h"
#include "safefile/readable_name.h"

#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace cli {
namespace {

bool TakesOneOriginal(const ExtractOptions& options)
{
    return options.format == ExtractFormat::Original && !options.all && !options.recursive &&
           options.files.size() == 1 && options.output != std::string(StandardOutputName);
}

// What the confined child found: the group's kind, its description and its original frames.
struct FoundOriginal
{
    GroupKindOption kind = GroupKindOption::Icon;
    OriginalFile file;
};

// Reads the group in a child confined before it reads a byte (confine/isolated_call.h): the kind as one byte, then
// the description and the bytes as confine::PackNamedBytes packs a name and bytes. Null when the group is not
// there, is refused, or the child failed: the full run then says why.
std::optional<FoundOriginal> FindOriginalConfined(std::shared_ptr<const iconread::ByteSource> source,
                                                  const std::string& input, const std::optional<GroupChoice>& choice)
{
    const confine::IsolatedResult result = confine::RunIsolated(
        [&]() -> std::optional<std::vector<std::uint8_t>> {
            const std::optional<iconread::GroupsInSource> groups = ReadSourceGroups(source);
            if (!groups || groups->Listing.Groups.empty())
                return std::nullopt;
            try {
                const std::optional<std::size_t> position = RequestedGroup(input, &groups->Listing, choice);
                if (!position)
                    return std::nullopt;
                const iconread::IconGroup& group = groups->Listing.Groups[*position];
                OriginalFile file = OriginalOf(group, iconread::ExportGroup(*groups->Source, group));
                std::vector<std::uint8_t> packed{static_cast<std::uint8_t>(
                    OutputGroupKind(&groups->Listing, choice) == GroupKindOption::Cursor ? 1 : 0)};
                const std::vector<std::uint8_t> named =
                    confine::PackNamedBytes({std::move(file.description), std::move(file.bytes)});
                packed.insert(packed.end(), named.begin(), named.end());
                return packed;
            } catch (const ExportError&) {
                return std::nullopt;
            }
        },
        limits::MaxExportBytes + limits::MaxListingBytes);
    if (!result.Bytes || result.Bytes->empty())
        return std::nullopt;
    std::optional<confine::NamedBytes> named =
        confine::UnpackNamedBytes(std::vector<std::uint8_t>(result.Bytes->begin() + 1, result.Bytes->end()));
    if (!named)
        return std::nullopt;
    return FoundOriginal{result.Bytes->front() == 1 ? GroupKindOption::Cursor : GroupKindOption::Icon,
                         {std::move(named->Name), std::move(named->Bytes)}};
}

} // namespace

std::optional<int> ExtractOneOriginal(const ExtractOptions& options, const std::string& program)
{
    if (!TakesOneOriginal(options))
        return std::nullopt;
    const std::string& input = options.files.front();
    if (!InputProblem(input).empty())
        return std::nullopt;
    const std::optional<FoundOriginal> found =
        FindOriginalConfined(iconread::FileSource::Open(input.c_str()), input, options.group);
    if (!found)
        return std::nullopt;
    const OutputPlan plan =
        PlanOutputs(options.files, options.output, found->kind == GroupKindOption::Cursor ? ".cur" : ".ico");
    if (!plan.usageError.empty() || !plan.folderToMake.empty() || plan.outputs.size() != 1 ||
        !plan.outputs.front().refusal.empty())
        return std::nullopt;
    const std::filesystem::path output(plan.outputs.front().path);

    const InterruptionWatch watch;
    bool written = false;
    try {
        if (InterruptionWatch::Signal() == 0) {
            WriteWholeFile(found->file.bytes, output);
            written = true;
        }
        if (written && options.verbosity == Verbosity::Verbose) {
            const std::string line = safefile::ReadableName(input) + " -> " + safefile::ReadableName(output.native()) +
                                     " (" + found->file.description + ")\n";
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
