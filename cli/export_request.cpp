/*
 * Works out from a request which sides to draw and whether a group of the file is taken, and puts
 * the first group's label before a description.
 */
#include "cli/export_request.h"

#include "cli/group_choice.h"
#include "iconread/group_labels.h"

namespace cli {

std::vector<int> SidesFor(const ExportRequest& request)
{
    switch (request.format) {
    case ExtractFormat::ModernIcon:
        return {ModernIconSides.begin(), ModernIconSides.end()};
    case ExtractFormat::Png:
        return {request.pngSize.value_or(DefaultPngSize)};
    default:
        return {PreviewIconSide};
    }
}

bool WantsGroup(const ExportRequest& request)
{
    // Original and Png take a group even when the request names none; the other formats do so only
    // when it names one.
    return request.group || request.format == ExtractFormat::Original || request.format == ExtractFormat::Png;
}

std::string NamedByFirstGroup(const std::string& input, const iconread::GroupListing* listing,
                              const std::string& description)
{
    if (const std::optional<std::size_t> first = RequestedGroup(input, listing, std::nullopt))
        return iconread::GroupLabelText(listing->Groups[*first]) + ", " + description;
    return description;
}

} // namespace cli
