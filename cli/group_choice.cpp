/*
 * Turns a request for an icon or cursor group into a position in a file's listing, and a group's
 * exported frames into a file on disk. An explicit choice must match or ChosenGroup throws;
 * without one, RequestedGroup falls back to a default and may return null. Failures of choosing,
 * exporting and writing all leave as ExportError, so callers have one type to catch. No state is
 * kept between calls.
 */
#include "cli/group_choice.h"

#include "cli/output_names.h"
#include "iconread/group_labels.h"
#include "safefile/readable_name.h"
#include "safefile/replacing_file.h"

#include <utility>

namespace cli {
namespace {

iconread::GroupKind KindOf(GroupKindOption kind)
{
    return kind == GroupKindOption::Icon ? iconread::GroupKind::Icon : iconread::GroupKind::Cursor;
}

std::string KindName(iconread::GroupKind kind)
{
    return kind == iconread::GroupKind::Icon ? "icon" : "cursor";
}

// Pointer subtraction, so `group` must be an element of listing.Groups itself; a copy would give a
// meaningless position.
std::size_t PositionOf(const iconread::GroupListing& listing, const iconread::IconGroup& group)
{
    return static_cast<std::size_t>(&group - listing.Groups.data());
}

} // namespace

std::size_t ChosenGroup(const std::string& input, const iconread::GroupListing* listing, const GroupChoice& choice)
{
    const iconread::GroupKind kind = KindOf(choice.kind);
    const std::string name = InputName(input);
    const std::size_t count = listing ? listing->Count(kind) : 0;
    // Also covers a null listing, whose count is 0; past this check `listing` can be dereferenced
    // and count - 1 cannot wrap.
    if (count == 0)
        throw ExportError(name + " has no " + KindName(kind) + " groups");
    if (const iconread::IconGroup* found = iconread::FindGroup(*listing, kind, choice.index))
        return PositionOf(*listing, *found);
    // Positions count from 0 within one kind: 3 icon groups read "0–2".
    const std::string range = name + " has " + KindName(kind) + " groups 0–" + std::to_string(count - 1);
    // A negative index stands for a resource ID, so -5 is reported as ID 5.
    if (choice.index < 0)
        throw ExportError("no " + KindName(kind) + " group has the ID " + std::to_string(-choice.index) + " (" +
                          range + ")");
    throw ExportError(range);
}

std::optional<std::size_t> RequestedGroup(const std::string& input, const iconread::GroupListing* listing,
                                          const std::optional<GroupChoice>& choice)
{
    if (choice)
        return ChosenGroup(input, listing, *choice);
    if (!listing || listing->Groups.empty())
        return std::nullopt;
    // Icons win over cursors when a file holds both.
    if (const iconread::IconGroup* first = iconread::FindGroup(*listing, iconread::GroupKind::Icon, 0))
        return PositionOf(*listing, *first);
    if (const iconread::IconGroup* first = iconread::FindGroup(*listing, iconread::GroupKind::Cursor, 0))
        return PositionOf(*listing, *first);
    return std::nullopt;
}

GroupKindOption OutputGroupKind(const iconread::GroupListing* listing, const std::optional<GroupChoice>& choice)
{
    // The kind is taken as asked, without checking that such a group exists; ChosenGroup does
    // that.
    if (choice)
        return choice->kind;
    const bool cursorFile = listing && listing->Carrier == iconread::GroupCarrier::CursorFile;
    return cursorFile ? GroupKindOption::Cursor : GroupKindOption::Icon;
}

OriginalFile OriginalOf(const iconread::IconGroup& group, iconread::LosslessFile exported)
{
    if (!exported.Refusal.empty())
        throw ExportError(iconread::GroupLabelText(group) + ": " + exported.Refusal);
    return {iconread::GroupLabelText(group) + ", original frames", std::move(exported.Bytes)};
}

void WriteWholeFile(std::span<const std::uint8_t> bytes, const std::filesystem::path& output)
{
    // The constructor is inside the try too, so a failure at any of the three steps becomes an
    // ExportError.
    try {
        safefile::ReplacingFile file(output);
        file.Write(bytes);
        file.Finish();
    } catch (const safefile::ReplaceError& error) {
        throw ExportError(WriteFailure(output, iconconv::IconFileError(error)));
    }
}

std::string WriteFailure(const std::filesystem::path& output, const iconconv::IconFileError& error)
{
    return "cannot write " + safefile::ReadableName(output.native()) + ": " + error.reason();
}

} // namespace cli
