#include "cli/own_frames_extract.h"

#include "cli/group_choice.h"
#include "cli/listing.h"
#include "cli/own_frames_export.h"
#include "confine/isolated_call.h"
#include "confine/packing.h"
#include "iconformat/limits.h"
#include "iconread/byte_source.h"
#include "iconread/own_frames.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace cli {
namespace {

// One file's answer: its output, or why it has none (an ExportError's reason, or its child's failure).
using Answer = std::variant<PreparedFile, std::string>;

// How the child hands back its answer: what it is, then the description and the output, or the reason.
enum AnswerKind : std::uint32_t { Made, Refused };

std::vector<std::uint8_t> Packed(AnswerKind kind, const std::string& text, std::span<const std::uint8_t> bytes = {})
{
    confine::Packer packer;
    packer.number(kind);
    packer.text(text);
    if (kind == Made)
        packer.bytes(bytes);
    return packer.take();
}

std::optional<Answer> Unpacked(std::span<const std::uint8_t> packed)
{
    confine::Unpacker unpacker(packed);
    const std::optional<std::uint32_t> kind = unpacker.number();
    std::optional<std::string> text = unpacker.text();
    if (!kind || !text || *kind > Refused)
        return std::nullopt;
    if (*kind == Refused)
        return unpacker.atEnd() ? std::optional<Answer>(std::move(*text)) : std::nullopt;
    const std::optional<std::span<const std::uint8_t>> bytes = unpacker.bytes();
    if (!bytes || !unpacker.atEnd())
        return std::nullopt;
    return Answer(PreparedFile{std::move(*text), {bytes->begin(), bytes->end()}, {}});
}

// Files whose first bytes say they carry no frames of their own are the program with Qt's (their type's icon):
// nothing of them is parsed here.
bool CarriesOwnFrames(const iconread::ByteSource& source)
{
    return iconread::OwnFramesKindOf(source).has_value();
}

// The file's answer, made in a confined child; null when it is the program with Qt's to make.
std::optional<Answer> MadeConfined(const std::string& input, const ExportRequest& request)
{
    if (std::string problem = InputProblem(input); !problem.empty())
        return Answer(std::move(problem));
    std::shared_ptr<const iconread::ByteSource> source = iconread::FileSource::Open(input);
    if (!source || !CarriesOwnFrames(*source))
        return std::nullopt;
    const confine::IsolatedResult result = confine::RunIsolated(
        [&]() -> std::optional<std::vector<std::uint8_t>> {
            try {
                std::optional<ExportedFile> file = ExportOwnFrames(source, input, request);
                if (!file)
                    return std::nullopt;
                return Packed(Made, file->description, file->bytes);
            } catch (const ExportError& error) {
                return Packed(Refused, error.what());
            }
        },
        MaxBytesMadeAhead + (1U << 20));
    if (!result.Bytes) {
        if (result.Failure.empty())
            return std::nullopt; // drawn by the program with Qt
        return Answer("its icon could not be read: " + result.Failure);
    }
    std::optional<Answer> answer = Unpacked(*result.Bytes);
    return answer ? std::move(answer) : Answer(std::string("its icon could not be read"));
}

bool TakesTheRun(const ExtractOptions& options)
{
    return options.format != ExtractFormat::Original && !options.all && !options.recursive &&
           !options.files.empty() && options.files.size() <= MaxFilesMadeAhead;
}

// Serves the answers made ahead, by file.
class MadeAhead final : public IconPreparer
{
public:
    explicit MadeAhead(std::map<std::string, Answer> answers) : m_answers(std::move(answers)) {}

    std::vector<GroupChoice> allGroups(const std::string&) override { return {}; }
    GroupKindOption outputGroupKind(const std::string&, const std::optional<GroupChoice>& group) override
    {
        return group ? group->kind : GroupKindOption::Icon;
    }
    std::optional<PreparedFile> prepareAlone(const std::string& input, const ExportRequest& request) override
    {
        try {
            return prepare(input, request);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    PreparedFile prepare(const std::string& input, const ExportRequest&) override
    {
        const Answer& answer = m_answers.at(input);
        if (const std::string* reason = std::get_if<std::string>(&answer))
            throw ExportError(*reason);
        return std::get<PreparedFile>(answer);
    }

private:
    const std::map<std::string, Answer> m_answers;
};

} // namespace

std::unique_ptr<IconPreparer> MakeOwnFramesAhead(const ExtractOptions& options)
{
    if (!TakesTheRun(options))
        return nullptr;
    const ExportRequest request = RequestFor(options, options.group);
    // One file after the other, from this thread alone: a child forked while another thread of the process holds a
    // lock (an allocator's, the dynamic loader's) would wait for it forever.
    std::vector<std::optional<Answer>> answers(options.files.size());
    bool leftToQt = false;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < answers.size() && !leftToQt; ++i) {
        answers[i] = MadeConfined(options.files[i], request);
        const PreparedFile* made = answers[i] ? std::get_if<PreparedFile>(&*answers[i]) : nullptr;
        bytes += made ? made->bytes.size() : 0;
        leftToQt = !answers[i] || bytes > MaxBytesMadeAhead;
    }
    if (leftToQt)
        return nullptr;
    std::map<std::string, Answer> byFile;
    for (std::size_t i = 0; i < answers.size(); ++i)
        byFile.emplace(options.files[i], std::move(*answers[i]));
    return std::make_unique<MadeAhead>(std::move(byFile));
}

} // namespace cli
