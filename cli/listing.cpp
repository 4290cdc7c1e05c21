/*
 * Reads the groups of a file and renders them as text or JSON, either directly or inside a
 * confined child process. The renderers nest: a file's listing is put together from its groups,
 * and those from their frames, with names and reasons passing through JsonString.
 * ListInConfinedChild sorts out the unreadable files itself, has one child render the rest, and
 * unpacks the answers the child packed as number and text pairs. Should that child give nothing
 * usable, the files are tried again one child at a time. Answers match files by position, so both
 * sides must keep the order and stop at the same place.
 */
#include "cli/listing.h"

#include "confine/isolated_call.h"
#include "confine/packing.h"
#include "iconformat/limits.h"
#include "iconformat/utf8.h"
#include "iconread/byte_source.h"
#include "iconread/group_labels.h"
#include "safefile/readable_name.h"

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace cli {
namespace {

// The languages a group is stored in, for the text listing: "language 1033", "languages 1031, 1033".
std::string LanguageText(const iconread::IconGroup& group)
{
    if (group.Languages.empty())
        return {};
    std::string text = group.Languages.size() == 1 ? ", language " : ", languages ";
    for (std::size_t i = 0; i < group.Languages.size(); ++i)
        text += (i ? ", " : "") + std::to_string(group.Languages[i]);
    return text;
}

} // namespace

// The line is built in a fixed order: label, languages, colon, frames, then notes on the whole
// group. A frame's own "mended" note stands right behind that frame, so it can be told from the
// group's note at the end.
std::string GroupLine(const iconread::IconGroup& group, bool isDefault)
{
    std::string line = "  " + iconread::GroupLabelText(group) + LanguageText(group) + ":";
    for (std::size_t i = 0; i < group.Frames.size(); ++i) {
        const iconread::GroupFrame& frame = group.Frames[i];
        line += (i ? ", " : " ") + iconread::FrameLabelText(frame);
        // A missing frame gets no hot spot here, just as FrameJson leaves it out.
        if (group.Kind == iconread::GroupKind::Cursor && !frame.Missing)
            line += " hot spot " + std::to_string(frame.HotSpotX) + "," + std::to_string(frame.HotSpotY);
        if (!frame.Mended.empty())
            line += " (mended: " + frame.Mended + ")";
    }
    if (group.Frames.empty())
        line += " no frames";
    if (!group.Mended.empty())
        line += " (mended: " + group.Mended + ")";
    if (isDefault)
        line += " (default)";
    return line + "\n";
}

namespace {

std::string FrameJson(const iconread::GroupFrame& frame, iconread::GroupKind kind)
{
    const iconread::FrameEntry& entry = frame.Frame;
    std::string json = "{\"width\": " + std::to_string(entry.Width) + ", \"height\": " + std::to_string(entry.Height) +
                       ", \"bits\": " + std::to_string(entry.BitCount);
    // A missing frame keeps its width, height and bits and gets the "missing" mark in place of
    // encoding, bytes, hot spot and mended, so a script must not count on those keys.
    if (frame.Missing) {
        json += ", \"missing\": true";
    } else {
        json += std::string(", \"encoding\": ") +
                (entry.Encoding == iconread::FrameEncoding::Png ? "\"png\"" : "\"bmp\"") +
                ", \"bytes\": " + std::to_string(entry.Size);
        if (kind == iconread::GroupKind::Cursor)
            json += ", \"hotspot\": [" + std::to_string(frame.HotSpotX) + ", " + std::to_string(frame.HotSpotY) + "]";
        if (!frame.Mended.empty())
            json += ", \"mended\": " + JsonString(frame.Mended);
    }
    return json + "}";
}

} // namespace

std::string GroupJson(const iconread::IconGroup& group)
{
    std::string json = std::string("{\"kind\": ") + (group.Kind == iconread::GroupKind::Icon ? "\"icon\"" : "\"cursor\"") +
                       ", \"index\": " + std::to_string(group.Index);
    // A numeric id wins over a name, and a group with neither is told apart by kind and index
    // alone.
    if (group.Id)
        json += ", \"id\": " + std::to_string(*group.Id);
    else if (!group.Name.empty())
        json += ", \"name\": " + JsonString(group.Name);
    // JSON gives just the first language as a number; the text listing names them all.
    if (!group.Languages.empty())
        json += ", \"language\": " + std::to_string(group.Languages.front());
    json += ", \"frames\": [";
    for (std::size_t i = 0; i < group.Frames.size(); ++i)
        json += (i ? ", " : "") + FrameJson(group.Frames[i], group.Kind);
    json += "]";
    if (!group.Mended.empty())
        json += ", \"mended\": " + JsonString(group.Mended);
    return json + "}";
}

namespace {

// Turns three bytes at a time into four digits of six bits and pads the last block with "=". The
// bytes 4D 61 make the block 4D6100, whose first three digits are 19, 22 and 4, so the result is
// "TWE=".
std::string Base64(const std::string& bytes)
{
    static constexpr char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // The exact final length, with the block count rounded up: 4 bytes give (4 + 2) / 3 * 4 = 8
    // characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        // The cast to unsigned char comes first because char may be signed: a byte of 80 or above
        // would otherwise be sign-extended, and in the later positions its high bits would
        // overwrite the bytes before it.
        std::uint32_t block = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (left > 1)
            block |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (left > 2)
            block |= static_cast<unsigned char>(bytes[i + 2]);
        text += Digits[(block >> 18) & 63];
        text += Digits[(block >> 12) & 63];
        text += left > 1 ? Digits[(block >> 6) & 63] : '=';
        text += left > 2 ? Digits[block & 63] : '=';
    }
    return text;
}

std::string SystemReason(int error)
{
    return std::system_category().message(error);
}

} // namespace

// Makes one object on one line, ending in a newline, so the output of several files can be read
// line by line. The groups argument is pasted in as it stands and must already be valid JSON array
// content; an empty string gives an empty array.
std::string FileJson(const std::string& file, const std::string& groups, const std::optional<IconSourceJson>& icon)
{
    std::string json = "{\"file\": " + JsonString(file);
    // JsonString replaces malformed bytes, so such a path could not be recovered from "file"; the
    // Base64 copy holds its exact bytes.
    if (!iconformat::IsUtf8(file))
        json += ", \"file_bytes\": \"" + Base64(file) + "\"";
    json += ", \"groups\": [" + groups + "]";
    if (icon)
        json += ", \"icon\": {\"source\": " + JsonString(icon->source) + ", \"name\": " + JsonString(icon->name) + "}";
    return json + "}\n";
}

std::string GroupsText(const std::string& file, const iconread::GroupListing& listing)
{
    const std::size_t icons = listing.Count(iconread::GroupKind::Icon);
    const std::size_t cursors = listing.Count(iconread::GroupKind::Cursor);
    std::string text = safefile::ReadableName(file) + ": " + std::to_string(icons) + (icons == 1 ? " icon group, " : " icon groups, ") +
                       std::to_string(cursors) + (cursors == 1 ? " cursor group\n" : " cursor groups\n");
    // The default mark goes to icon group 0; a cursor group with index 0 does not get it.
    for (const iconread::IconGroup& group : listing.Groups)
        text += GroupLine(group, group.Kind == iconread::GroupKind::Icon && group.Index == 0);
    return text;
}

std::string GroupsJson(const std::string& file, const iconread::GroupListing& listing)
{
    std::string json;
    for (std::size_t i = 0; i < listing.Groups.size(); ++i)
        json += (i ? ", " : "") + GroupJson(listing.Groups[i]);
    return FileJson(file, json, std::nullopt);
}

// Returns the text quoted and escaped, and keeps the result valid UTF-8 whatever bytes come in.
// Well-formed characters beyond ASCII are copied unescaped.
std::string JsonString(const std::string& text)
{
    std::string json = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = iconformat::DecodeUtf8(std::string_view(text).substr(i)).length;
        if (length == 0) {
            json += "\\ufffd";
            ++i;
        } else if (c == '"' || c == '\\') {
            json += '\\';
            json += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
            ++i;
        } else {
            json.append(text, i, length);
            i += length;
        }
    }
    return json + "\"";
}

// Missing and unreadable files are reported rather than given the icon of their name: the icon of a file that the
// program cannot read may live in the very bytes it cannot read. A symbolic link that leads nowhere (a dangling link,
// a loop) is as missing as its target. Folders, devices and the like are never opened; their icon depends on their
// kind alone. A file without any read bit counts as unreadable also for the superuser, as file managers show it.
std::string InputProblem(const std::string& input)
{
    struct stat target{};
    // errno has to be read before any other call can change it. stat follows symbolic links, so
    // the reason is that of the target.
    if (::stat(input.c_str(), &target) != 0)
        return SystemReason(errno);
    if (!S_ISREG(target.st_mode))
        return {};
    const bool hasReadBit = (target.st_mode & (S_IRUSR | S_IRGRP | S_IROTH)) != 0;
    // The superuser passes access() even without a read bit, hence the separate test. Both cases
    // give the same "permission denied" reason.
    if (!hasReadBit || ::access(input.c_str(), R_OK) != 0)
        return SystemReason(EACCES);
    return {};
}

std::optional<iconread::GroupsInSource> ReadFileGroups(const std::string& path)
{
    // FileSource opens regular files only, so a FIFO or a device is never waited on.
    return ReadSourceGroups(iconread::FileSource::Open(path.c_str()));
}

std::optional<iconread::GroupsInSource> ReadSourceGroups(std::shared_ptr<const iconread::ByteSource> source)
{
    return iconread::ReadGroupsIn(std::move(source),
                                  [](const iconread::ByteSource& bytes) { return iconread::ListGroups(bytes); });
}

namespace {

// How the child hands back its answers: for each, its outcome and its text.
void PackListing(confine::Packer& packer, ConfinedListing::Outcome outcome, const std::string& text)
{
    packer.number(static_cast<std::uint32_t>(outcome));
    packer.text(text);
}

// Reads pairs until the data ends, mirroring PackListing. One bad pair discards the whole answer
// rather than part of it, since a gap would shift the later answers onto the wrong files.
std::optional<std::vector<ConfinedListing>> UnpackListings(const std::vector<std::uint8_t>& packed)
{
    std::vector<ConfinedListing> listings;
    confine::Unpacker unpacker(packed);
    while (!unpacker.atEnd()) {
        const std::optional<std::uint32_t> outcome = unpacker.number();
        std::optional<std::string> text = unpacker.text();
        // The number is checked before the cast, so a damaged answer cannot become some other
        // outcome. The child packs nothing but Listed and HoldsNoGroups; Failed is given on this
        // side.
        if (!outcome || *outcome > 1 || !text)
            return std::nullopt;
        listings.push_back({static_cast<ConfinedListing::Outcome>(*outcome), std::move(*text), {}});
    }
    return listings;
}

// What one confined child read of `files`: their listings, or why it gave none back.
struct ChildListings
{
    std::optional<std::vector<ConfinedListing>> listings;
    std::string failure;
};

// Has one child read and render the files in order. The result holds either listings or a failure
// text; the listings may be fewer than the files, as the child stops after the first file without
// groups.
ChildListings ListInOneChild(const std::vector<std::string>& files, bool json, int seconds)
{
    const std::vector<std::filesystem::path> readable(files.begin(), files.end());
    // The size limit passed along grows by MaxListingBytes for each file up to sixteen times that:
    // 3 files get three times the amount, 40 files get sixteen.
    const confine::IsolatedResult result = confine::RunIsolated(
        [&]() -> std::optional<std::vector<std::uint8_t>> {
            confine::Packer packed;
            for (const std::string& file : files) {
                const std::optional<iconread::GroupsInSource> groups = ReadFileGroups(file);
                // A file that cannot be read here counts as one without groups, and it is the last
                // one answered for.
                if (!groups || groups->Listing.Groups.empty()) {
                    PackListing(packed, ConfinedListing::Outcome::HoldsNoGroups, {});
                    break;
                }
                PackListing(packed, ConfinedListing::Outcome::Listed,
                            json ? GroupsJson(file, groups->Listing) : GroupsText(file, groups->Listing));
            }
            return packed.take();
        },
        std::min<std::size_t>(files.size() * limits::MaxListingBytes, limits::MaxListingBytes * 16), seconds,
        readable);
    if (!result.Bytes)
        return {std::nullopt, result.Failure.empty() ? "it gave back nothing" : result.Failure};
    std::optional<std::vector<ConfinedListing>> listings = UnpackListings(*result.Bytes);
    // The test after the move still works: a moved-from optional stays engaged, so it tells
    // whether unpacking succeeded.
    return {std::move(listings), listings ? std::string() : "it gave back what cannot be read"};
}

// A few seconds for a run, and a little more for each file: reading one costs milliseconds.
int SecondsFor(std::size_t files)
{
    // Whole-number division: 1 file gets 5 seconds, 100 files get 10, and from 71,900 files on the
    // limit stays at 3600.
    return static_cast<int>(std::min<std::size_t>(5 + files / 20, 3600));
}

} // namespace

// Gives one answer for each file in order, up to and including the first without groups, so the
// result can be shorter than files and the caller has to check its size. Unreadable files get
// their Failed answer here and do not end the list.
std::vector<ConfinedListing> ListInConfinedChild(const std::vector<std::string>& files, bool json)
{
    std::vector<ConfinedListing> answers(files.size());
    // Maps the child's k-th answer back to its place in files, as the child never sees the files
    // that failed the check.
    std::vector<std::size_t> readIndices;
    std::vector<std::string> readable;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (std::string problem = InputProblem(files[i]); !problem.empty()) {
            answers[i] = {ConfinedListing::Outcome::Failed, {}, std::move(problem)};
        } else {
            readIndices.push_back(i);
            readable.push_back(files[i]);
        }
    }
    // The reason for a failure of the shared child is dropped, because the retry below finds a
    // reason for each file.
    std::optional<std::vector<ConfinedListing>> read =
        ListInOneChild(readable, json, SecondsFor(readable.size())).listings;
    // One file that brings the child down would take the answers of all the others with it. Read
    // alone, it costs just its own, and each try has a time limit of its own.
    if (!read) {
        read.emplace();
        for (const std::string& file : readable) {
            ChildListings alone = ListInOneChild({file}, json, SecondsFor(1));
            read->push_back(alone.listings && alone.listings->size() == 1
                                ? std::move(alone.listings->front())
                                : ConfinedListing{ConfinedListing::Outcome::Failed, {},
                                                  "its groups could not be read: " + alone.failure});
            // Stops where the shared child would have stopped, so the loop below can treat both
            // results alike.
            if (read->back().outcome == ConfinedListing::Outcome::HoldsNoGroups)
                break;
        }
    }
    // The child's answers fill the places of the files it read, in order, up to the first without groups.
    for (std::size_t k = 0; k < readIndices.size(); ++k) {
        const std::size_t i = readIndices[k];
        // Fewer answers than files, without a closing HoldsNoGroups: the list is cut before the
        // first unanswered file, so no default-made entry is passed off as an answer.
        if (k == read->size()) {
            answers.resize(i);
            break;
        }
        answers[i] = std::move((*read)[k]);
        // Drops what follows, including Failed answers already filled in. With files A (groups), B
        // (missing), C (no groups) and D, readIndices is 0, 2, 3 and the child answers twice; the
        // second answer goes to place 2 and the list is cut to three.
        if (answers[i].outcome == ConfinedListing::Outcome::HoldsNoGroups) {
            answers.resize(i + 1);
            break;
        }
    }
    return answers;
}

} // namespace cli
