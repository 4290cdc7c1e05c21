#include "cli/original_extract.h"

#include "cli/group_choice.h"
#include "cli/listing.h"
#include "confine/isolated_call.h"
#include "confine/packing.h"
#include "iconformat/limits.h"
#include "iconread/byte_source.h"
#include "iconread/own_frames.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

namespace cli {
namespace {

using confine::Packer;
using confine::Unpacker;

// The answers kept by a run, at most, in bytes; the last file read is kept whatever its size.
constexpr std::size_t MaxKeptBytes = 64U << 20;
constexpr std::size_t MaxKeptFiles = 256;

bool SameChoice(const std::optional<GroupChoice>& a, const std::optional<GroupChoice>& b)
{
    if (!a || !b)
        return !a && !b;
    return a->kind == b->kind && a->index == b->index;
}

// A choice as one number: its kind in the top bit, its index (negative: a resource ID) below.
std::uint32_t PackedChoice(const GroupChoice& choice)
{
    const auto index = static_cast<std::uint32_t>(static_cast<std::int32_t>(choice.index)) & 0x7FFFFFFFU;
    return (choice.kind == GroupKindOption::Cursor ? 0x80000000U : 0U) | index;
}

GroupChoice UnpackedChoice(std::uint32_t packed)
{
    // The index's 31 bits, sign included, back to a number.
    const auto index = static_cast<std::int32_t>(packed << 1) >> 1;
    return {packed & 0x80000000U ? GroupKindOption::Cursor : GroupKindOption::Icon, index};
}

constexpr std::uint32_t NoChoice = 0xFFFFFFFFU;
enum AnswerKind : std::uint32_t { AnswerError, AnswerIcon, AnswerCursor };

// One answer as the child finds it: the choice asked, and its error or its kind, description and bytes.
struct FoundAnswer
{
    std::optional<GroupChoice> choice;
    std::string error;
    GroupKindOption kind = GroupKindOption::Icon;
    OriginalFile file;

    std::size_t packedSize() const { return 20 + error.size() + file.description.size() + file.bytes.size(); }
};

FoundAnswer AnswerOf(const std::string& input, const iconread::GroupsInSource* groups,
                     const std::optional<GroupChoice>& choice)
{
    const iconread::GroupListing* listing = groups ? &groups->Listing : nullptr;
    FoundAnswer answer{choice, {}, OutputGroupKind(listing, choice), {}};
    try {
        const std::optional<std::size_t> position = RequestedGroup(input, listing, choice);
        if (!position)
            throw ExportError("it holds no icon group to copy (original needs a program, library, icon or cursor "
                              "file)");
        const iconread::IconGroup& group = listing->Groups[*position];
        answer.file = OriginalOf(group, iconread::ExportGroup(*groups->Source, group));
    } catch (const ExportError& error) {
        answer.error = error.what();
    }
    return answer;
}

// Packed: the choice, then its error, or its kind, description and bytes.
void Pack(Packer& packer, const FoundAnswer& answer)
{
    packer.number(answer.choice ? PackedChoice(*answer.choice) : NoChoice);
    if (!answer.error.empty()) {
        packer.number(AnswerError);
        packer.text(answer.error);
        return;
    }
    packer.number(answer.kind == GroupKindOption::Cursor ? AnswerCursor : AnswerIcon);
    packer.text(answer.file.description);
    packer.bytes(answer.file.bytes);
}

// The choices asked for: `from` alone, or with `andAfter` every group from it on (null: from the first).
std::vector<std::optional<GroupChoice>> Wanted(const iconread::GroupsInSource* groups,
                                               const std::vector<GroupChoice>& choices,
                                               const std::optional<GroupChoice>& from, bool andAfter)
{
    if (!andAfter)
        return {from};
    std::size_t start = 0;
    if (from) {
        const iconread::IconGroup* found =
            groups ? iconread::FindGroup(groups->Listing,
                                         from->kind == GroupKindOption::Cursor ? iconread::GroupKind::Cursor
                                                                               : iconread::GroupKind::Icon,
                                         from->index)
                   : nullptr;
        if (!found)
            return {from};
        start = static_cast<std::size_t>(found - groups->Listing.Groups.data());
    }
    std::vector<std::optional<GroupChoice>> wanted;
    for (std::size_t i = start; i < choices.size(); ++i)
        wanted.emplace_back(choices[i]);
    return wanted;
}

std::vector<GroupChoice> ChoicesOf(const iconread::GroupsInSource* groups)
{
    std::vector<GroupChoice> choices;
    if (!groups)
        return choices;
    for (const iconread::IconGroup& group : groups->Listing.Groups)
        choices.push_back({group.Kind == iconread::GroupKind::Icon ? GroupKindOption::Icon : GroupKindOption::Cursor,
                           static_cast<std::int64_t>(group.Index)});
    return choices;
}

// The answers for a file whose groups are `groups` (null: it holds none), packed as they are found: its groups, then
// as many answers as fit in `maxBytes`, always at least one. `expected`: the bytes to make room for at
// once (the child's room is only its address space until written).
std::vector<std::uint8_t> PackedAnswers(const std::string& input, const iconread::GroupsInSource* groups,
                                        const std::optional<GroupChoice>& from, bool andAfter, std::size_t maxBytes,
                                        std::size_t expected)
{
    const std::vector<GroupChoice> choices = ChoicesOf(groups);
    Packer packer;
    packer.reserve(expected);
    packer.number(static_cast<std::uint32_t>(choices.size()));
    for (const GroupChoice& choice : choices)
        packer.number(PackedChoice(choice));
    bool first = true;
    for (const std::optional<GroupChoice>& choice : Wanted(groups, choices, from, andAfter)) {
        const FoundAnswer answer = AnswerOf(input, groups, choice);
        if (!first && packer.size() + answer.packedSize() > maxBytes)
            break;
        Pack(packer, answer);
        first = false;
    }
    return packer.take();
}

std::optional<FileOriginals> Unpacked(std::vector<std::uint8_t> packed)
{
    FileOriginals originals;
    originals.packed = std::move(packed);
    Unpacker unpacker(originals.packed);
    const std::optional<std::uint32_t> count = unpacker.number();
    if (!count || *count > limits::MaxGroups)
        return std::nullopt;
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::optional<std::uint32_t> choice = unpacker.number();
        if (!choice)
            return std::nullopt;
        originals.groups.push_back(UnpackedChoice(*choice));
    }
    while (!unpacker.atEnd()) {
        FileOriginals::Answer answer;
        const std::optional<std::uint32_t> choice = unpacker.number();
        const std::optional<std::uint32_t> kind = unpacker.number();
        if (!choice || !kind || *kind > AnswerCursor)
            return std::nullopt;
        if (*choice != NoChoice)
            answer.choice = UnpackedChoice(*choice);
        if (*kind == AnswerError) {
            std::optional<std::string> error = unpacker.text();
            if (!error || error->empty())
                return std::nullopt;
            answer.error = std::move(*error);
        } else {
            answer.kind = *kind == AnswerCursor ? GroupKindOption::Cursor : GroupKindOption::Icon;
            std::optional<std::string> description = unpacker.text();
            const std::optional<std::span<const std::uint8_t>> bytes = unpacker.bytes();
            if (!description || !bytes)
                return std::nullopt;
            answer.description = std::move(*description);
            answer.bytes = *bytes;
        }
        originals.answers.push_back(std::move(answer));
    }
    return originals;
}

// Files that cannot hold groups by their first bytes are answered without a child: nothing of them is parsed, and
// a batch over a folder meets far more of them than of programs.
bool MayHoldGroups(const iconread::ByteSource& source)
{
    const std::optional<iconread::OwnFramesKind> kind = iconread::OwnFramesKindOf(source);
    return kind && *kind != iconread::OwnFramesKind::MacIcon;
}

const FileOriginals::Answer* FindAnswer(const FileOriginals& originals, const std::optional<GroupChoice>& choice)
{
    const auto found = std::ranges::find_if(originals.answers, [&](const FileOriginals::Answer& answer) {
        return SameChoice(answer.choice, choice);
    });
    return found == originals.answers.end() ? nullptr : &*found;
}

// What a failed child leaves for each output asked of the file.
std::string FailureReason(const FileOriginals& originals)
{
    return "its groups could not be read: " + originals.failure;
}

} // namespace

FileOriginals ReadOriginalsConfined(const std::string& input, const std::optional<GroupChoice>& from, bool andAfter,
                                    std::size_t maxBytes)
{
    std::shared_ptr<const iconread::ByteSource> source = iconread::FileSource::Open(input);
    std::optional<std::vector<std::uint8_t>> packed;
    std::string failure;
    if (!source || !MayHoldGroups(*source)) {
        packed = PackedAnswers(input, nullptr, from, andAfter, maxBytes, 0);
    } else {
        confine::IsolatedResult result = confine::RunIsolated(
            [&]() -> std::optional<std::vector<std::uint8_t>> {
                const std::optional<iconread::GroupsInSource> groups = ReadSourceGroups(source);
                return PackedAnswers(input, groups ? &*groups : nullptr, from, andAfter, maxBytes, maxBytes);
            },
            std::max(maxBytes, MaxOriginalsHandedBack));
        packed = std::move(result.Bytes);
        failure = std::move(result.Failure);
    }
    std::optional<FileOriginals> originals;
    if (packed)
        originals = Unpacked(std::move(*packed));
    if (!originals) {
        FileOriginals failed;
        failed.failure = failure.empty() ? "its answer could not be read" : failure;
        return failed;
    }
    return std::move(*originals);
}

std::shared_ptr<const FileOriginals> OriginalsPreparer::answersFor(const std::string& input,
                                                                   const std::optional<GroupChoice>& choice,
                                                                   bool andAfter)
{
    {
        const std::lock_guard lock(m_mutex);
        for (const Kept& kept : m_kept) {
            if (kept.input == input && (!kept.originals->failure.empty() || FindAnswer(*kept.originals, choice) ||
                                        (andAfter && !choice && kept.originals->groups.empty())))
                return kept.originals;
        }
    }
    // Read outside the lock: the run's other threads go on meanwhile.
    auto originals = std::make_shared<const FileOriginals>(ReadOriginalsConfined(input, choice, andAfter));
    keep({input, originals});
    return originals;
}

void OriginalsPreparer::keep(Kept kept)
{
    const std::lock_guard lock(m_mutex);
    m_kept.push_front(std::move(kept));
    std::size_t bytes = 0;
    std::size_t files = 0;
    const auto over = std::ranges::find_if(m_kept, [&](const Kept& entry) {
        bytes += entry.originals->packed.size();
        return ++files > MaxKeptFiles || (files > 1 && bytes > MaxKeptBytes);
    });
    m_kept.erase(over, m_kept.end());
}

std::vector<GroupChoice> OriginalsPreparer::allGroups(const std::string& input)
{
    const std::shared_ptr<const FileOriginals> originals = answersFor(input, std::nullopt, true);
    if (!originals->failure.empty())
        return {{GroupKindOption::Icon, 0}}; // one output, which fails with the child's reason
    return originals->groups;
}

GroupKindOption OriginalsPreparer::outputGroupKind(const std::string& input, const std::optional<GroupChoice>& group)
{
    if (group)
        return group->kind;
    const std::shared_ptr<const FileOriginals> originals = answersFor(input, group, false);
    const FileOriginals::Answer* answer = FindAnswer(*originals, group);
    return answer ? answer->kind : GroupKindOption::Icon;
}

std::optional<PreparedFile> OriginalsPreparer::prepareAlone(const std::string& input, const ExportRequest& request)
{
    try {
        return prepare(input, request);
    } catch (const std::exception&) {
        return std::nullopt; // the full run says why
    }
}

PreparedFile OriginalsPreparer::prepare(const std::string& input, const ExportRequest& request)
{
    if (std::string problem = InputProblem(input); !problem.empty())
        throw ExportError(std::move(problem));
    // A run of --all asks for each group in turn: one that is no longer kept is read with the groups after it.
    const std::shared_ptr<const FileOriginals> originals = answersFor(input, request.group, m_everyGroup);
    if (!originals->failure.empty())
        throw ExportError(FailureReason(*originals));
    const FileOriginals::Answer* answer = FindAnswer(*originals, request.group);
    if (!answer)
        throw ExportError("its groups could not be read");
    if (!answer->error.empty())
        throw ExportError(answer->error);
    return {answer->description, {answer->bytes.begin(), answer->bytes.end()}, {}};
}

} // namespace cli
