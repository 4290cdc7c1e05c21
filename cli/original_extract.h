#pragma once
// `--extract --format original` in plain C++: a group's own frames byte for byte need no drawing, so the command's
// light front runs every such run itself (one file or a batch, -r, --all, -o -) without loading Qt, on the run the
// program with Qt runs too (cli/extract_run.h). Each file is read in a child confined before it reads a byte
// (confine/isolated_call.h), which hands back the groups' bytes for the unconfined run to write: a fault in the
// reading costs that file's outputs, and the batch goes on.

#include "cli/extract_run.h"
#include "iconformat/limits.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cli {

// The bytes one child hands back, at most: one export of the largest kind, and the rest of the answers. A child
// asked for more answers stops before this, and the rest are read by another.
inline constexpr std::size_t MaxOriginalsHandedBack = limits::MaxExportBytes + (1U << 20);

// What a file's confined child found: its groups, and the originals of the groups asked for, which stay in the
// bytes the child handed back.
struct FileOriginals
{
    FileOriginals() = default;
    // The answers' spans move with the bytes they point into; a copy would point into the original's.
    FileOriginals(FileOriginals&&) = default;
    FileOriginals& operator=(FileOriginals&&) = default;
    FileOriginals(const FileOriginals&) = delete;
    FileOriginals& operator=(const FileOriginals&) = delete;

    std::string failure; // not empty: the child failed, and why ("it crashed (signal 11)")
    std::vector<GroupChoice> groups; // every group, as a choice by index; empty when it holds none
    struct Answer
    {
        std::optional<GroupChoice> choice; // as asked
        std::string error;                 // not empty: ExportError's reason
        GroupKindOption kind = GroupKindOption::Icon; // the kind of the output (OutputGroupKind)
        std::string description;
        std::span<const std::uint8_t> bytes; // the original file, in `packed`
    };
    std::vector<Answer> answers; // in the order asked; fewer when the bytes handed back reached their bound
    std::vector<std::uint8_t> packed;
};

// Reads `input` in a confined child: its groups, and the original of the group `from` asks for (null: the one Browse
// shows), or with `andAfter` of every group from that one on (null: from the first) until the bytes handed back
// reach `maxBytes` (always at least one answer; one export is at most limits::MaxExportBytes).
FileOriginals ReadOriginalsConfined(const std::string& input, const std::optional<GroupChoice>& from,
                                    bool andAfter = false, std::size_t maxBytes = MaxOriginalsHandedBack);

// The light front's IconPreparer for --format original. A run asks of each file first for its plan (its groups, its
// output's kind), then for its outputs: the answers of the last files read are kept for that.
class OriginalsPreparer final : public IconPreparer
{
public:
    // `everyGroup`: the run takes every group of each file (--all).
    explicit OriginalsPreparer(bool everyGroup) : m_everyGroup(everyGroup) {}

    std::vector<GroupChoice> allGroups(const std::string& input) override;
    GroupKindOption outputGroupKind(const std::string& input, const std::optional<GroupChoice>& group) override;
    std::optional<PreparedFile> prepareAlone(const std::string& input, const ExportRequest& request) override;
    PreparedFile prepare(const std::string& input, const ExportRequest& request) override;

private:
    struct Kept
    {
        std::string input;
        std::shared_ptr<const FileOriginals> originals;
    };
    // The file's answers that hold `choice`, reading it (with `andAfter`, the groups after it too) when none kept do.
    std::shared_ptr<const FileOriginals> answersFor(const std::string& input, const std::optional<GroupChoice>& choice,
                                                   bool andAfter);
    void keep(Kept kept);

    const bool m_everyGroup;
    std::mutex m_mutex;
    std::deque<Kept> m_kept; // newest first; guarded by m_mutex
};

} // namespace cli
