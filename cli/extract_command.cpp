#include "cli/extract_command.h"

#include "cli/extract_run.h"
#include "cli/headless_gui.h"
#include "cli/icon_export.h"
#include "fileicon/icon_theme.h"

#include <optional>
#include <utility>

namespace cli {
namespace {

PreparedFile Plain(const PreparedIcon& icon)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(icon.bytes.constData());
    return {icon.description.toStdString(), {bytes, bytes + icon.bytes.size()}, icon.ownIconProblem.toStdString()};
}

// Any file's icon, found and drawn as Browse does (cli/icon_export.h). A file that carries its own frames is drawn
// from them alone without starting Qt's application or platform plugin, which costs more than the file itself;
// everything else starts them, with no window ever shown: Qt's GUI side for the type icons only (headless_gui.h).
class DrawingPreparer final : public IconPreparer
{
public:
    explicit DrawingPreparer(std::string program) : m_program(std::move(program)) {}

    std::vector<GroupChoice> allGroups(const std::string& input) override { return AllGroups(input); }

    GroupKindOption outputGroupKind(const std::string& input, const std::optional<GroupChoice>& group) override
    {
        return OutputGroupKind(input, group);
    }

    std::optional<PreparedFile> prepareAlone(const std::string& input, const ExportRequest& request) override
    {
        try {
            if (const std::optional<PreparedIcon> icon = PrepareOwnFramesIcon(input, request))
                return Plain(*icon);
        } catch (const std::exception&) {
            // prepare() says why, in the words of a full run.
        }
        return std::nullopt;
    }

    void start() override
    {
        if (m_application)
            return;
        m_application.emplace(m_program);
        fileicon::EnsureIconTheme();
    }

    PreparedFile prepare(const std::string& input, const ExportRequest& request) override
    {
        return Plain(PrepareIcon(input, request));
    }

private:
    std::string m_program;
    std::optional<HeadlessGui> m_application;
};

} // namespace

int ExtractMain(const ExtractOptions& options, const std::string& program, const std::string& usage)
{
    DrawingPreparer preparer(program);
    return RunExtract(options, program, usage, preparer);
}

} // namespace cli
