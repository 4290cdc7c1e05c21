#include "cli/list_command.h"

#include "cli/folder_walk.h"

#include "cli/extract_command.h"
#include "cli/icon_export.h"
#include "cli/headless_gui.h"
#include "fileicon/file_groups.h"
#include "fileicon/file_icon.h"
#include "fileicon/file_name.h"
#include "fileicon/icon_theme.h"
#include "iconformat/utf8.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

namespace cli {
namespace {

void Print(std::FILE* stream, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
}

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

std::string GroupLine(const iconread::IconGroup& group, bool isDefault)
{
    std::string line = "  " + fileicon::GroupLabelText(group) + LanguageText(group) + ":";
    for (std::size_t i = 0; i < group.Frames.size(); ++i) {
        const iconread::GroupFrame& frame = group.Frames[i];
        line += (i ? ", " : " ") + fileicon::FrameLabelText(frame);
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

std::string FrameJson(const iconread::GroupFrame& frame, iconread::GroupKind kind)
{
    const iconread::FrameEntry& entry = frame.Frame;
    std::string json = "{\"width\": " + std::to_string(entry.Width) + ", \"height\": " + std::to_string(entry.Height) +
                       ", \"bits\": " + std::to_string(entry.BitCount);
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

std::string GroupJson(const iconread::IconGroup& group)
{
    std::string json = std::string("{\"kind\": ") + (group.Kind == iconread::GroupKind::Icon ? "\"icon\"" : "\"cursor\"") +
                       ", \"index\": " + std::to_string(group.Index);
    if (group.Id)
        json += ", \"id\": " + std::to_string(*group.Id);
    else if (!group.Name.empty())
        json += ", \"name\": " + JsonString(group.Name);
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

// Where the icon of a file without groups comes from, named as a person reads it and as a script does.
struct IconOrigin
{
    std::string text; // "the file type's icon \"text-x-generic\""
    std::string kind; // "file type", "launcher", "icon file", "program"
    std::string name; // the theme icon name, or the icon's path
    bool own = false;
    std::optional<fileicon::IconLocation> pointed; // a shortcut's: the file and index its icon comes from
    QList<QSize> pictures;                         // an X cursor's or Mac icon's picture sizes
};

// Qt's GUI side is started only for the first file that needs it: a file without groups.
class LazyApplication
{
public:
    explicit LazyApplication(std::string program) : m_program(std::move(program)) {}
    void ensure()
    {
        if (m_application)
            return;
        m_application = std::make_unique<HeadlessGui>(m_program);
        fileicon::EnsureIconTheme();
    }

private:
    std::string m_program;
    std::unique_ptr<HeadlessGui> m_application;
};

IconOrigin OriginOf(const std::string& file, LazyApplication& application)
{
    application.ensure();
    const fileicon::FileIcon icon = fileicon::IconForFile(fileicon::PathFromNative(file));
    const std::string description = icon.description().toStdString();
    switch (icon.origin()) {
    case fileicon::IconOrigin::Shortcut:
        return {"the icon its shortcut names \"" + description + "\"", "shortcut", description, true,
                icon.pointedLocation(), {}};
    case fileicon::IconOrigin::Launcher:
        return {"its launcher's icon \"" + description + "\"", "launcher", description, true, std::nullopt, {}};
    case fileicon::IconOrigin::IconFile:
    case fileicon::IconOrigin::Program:
        return {"its own frames", "own", description, true, std::nullopt, icon.pictureSizes()};
    case fileicon::IconOrigin::Bundle:
        return {"its application bundle's icon \"" + description + "\"", "bundle", description, true, std::nullopt, {}};
    case fileicon::IconOrigin::AppImage:
        return {"the icon inside it \"" + description + "\"", "appimage", description, true, std::nullopt, {}};
    case fileicon::IconOrigin::Installer:
        return {"its product icon \"" + description + "\"", "installer", description, true, std::nullopt, {}};
    case fileicon::IconOrigin::FileType:
        return {"its file type's icon \"" + description + "\"", "file type", description, false, std::nullopt, {}};
    case fileicon::IconOrigin::None:
        break;
    }
    return {"no icon at all", "none", "", false, std::nullopt, {}};
}

// Where a file's icon comes from when its groups are not all it has: a shortcut's target, its own pictures (an X
// cursor, a Mac icon), its type.
struct IconSourceJson
{
    std::string source;
    std::string name;
};

// One file's line of --json: its name, its groups (JSON objects, comma-separated) and where its icon comes from,
// when that is said. The name is JSON text, so a parser gives back every UTF-8 name as it is; a name that is not
// UTF-8 cannot be JSON text, so its bytes come too, in base64, for a script to reach the file by.
std::string FileJson(const std::string& file, const std::string& groups, const std::optional<IconSourceJson>& icon)
{
    std::string json = "{\"file\": " + JsonString(file);
    if (!iconformat::IsUtf8(file))
        json += ", \"file_bytes\": \"" + QByteArray::fromStdString(file).toBase64().toStdString() + "\"";
    json += ", \"groups\": [" + groups + "]";
    if (icon)
        json += ", \"icon\": {\"source\": " + JsonString(icon->source) + ", \"name\": " + JsonString(icon->name) + "}";
    return json + "}\n";
}

class Lister
{
public:
    Lister(const ListOptions& options, std::string program)
        : m_options(options), m_program(std::move(program)), m_application(m_program)
    {
    }

    int run()
    {
        int failed = 0;
        for (const std::string& file : m_options.files)
            failed += list(file) ? 0 : 1;
        std::fflush(stdout);
        return failed ? ExitSomeFailed : ExitAllWritten;
    }

private:
    bool fail(const std::string& file, const std::string& reason)
    {
        std::fflush(stdout);
        Print(stderr, m_program + ": " + fileicon::ReadableName(file) + ": " + reason + "\n");
        return false;
    }

    bool list(const std::string& file)
    {
        if (const std::string reason = InputProblem(file); !reason.empty())
            return fail(file, reason);
        const std::shared_ptr<const fileicon::FileGroups> groups = fileicon::FileGroups::Read(fileicon::PathFromNative(file));
        if (groups && !groups->groups().empty()) {
            Print(stdout, m_options.json ? groupsJson(file, *groups) : groupsText(file, *groups));
            return true;
        }
        const IconOrigin origin = OriginOf(file, m_application);
        if (m_options.own && !origin.own)
            return fail(file, "it has no icon of its own");
        if (origin.pointed && listPointedGroup(file, *origin.pointed))
            return true;
        if (!origin.pictures.isEmpty()) {
            listPictures(file, origin);
            return true;
        }
        if (m_options.json)
            Print(stdout, FileJson(file, "", IconSourceJson{origin.kind, origin.name}));
        else
            Print(stdout, fileicon::ReadableName(file) + ": no icon groups; it shows " + origin.text + "\n");
        return true;
    }

    // An X cursor's or Mac icon's pictures, one group of sizes (their depth and bytes are not an icon frame's).
    void listPictures(const std::string& file, const IconOrigin& origin)
    {
        std::string frames;
        std::string sizes;
        for (const QSize& size : origin.pictures) {
            const std::string width = std::to_string(size.width());
            const std::string height = std::to_string(size.height());
            frames += (frames.empty() ? "" : ", ") + ("{\"width\": " + width + ", \"height\": " + height + "}");
            sizes += (sizes.empty() ? "" : ", ") + width + "×" + height;
        }
        if (m_options.json)
            Print(stdout, FileJson(file, "{\"kind\": \"icon\", \"index\": 0, \"frames\": [" + frames + "]}",
                                   IconSourceJson{"own", origin.name}));
        else
            Print(stdout, fileicon::ReadableName(file) + ": " + origin.name + "\n  icon 0 (default): " + sizes + "\n");
    }

    // A shortcut to a file that holds groups lists the one group its icon comes from.
    bool listPointedGroup(const std::string& file, const fileicon::IconLocation& location)
    {
        // The group the index names, else the first one (as IconAtIndex falls back to the file's icon).
        std::int64_t index = location.index;
        std::shared_ptr<const fileicon::FileGroups> groups =
            fileicon::FileGroups::ReadGroup(location.path, iconread::GroupKind::Icon, index);
        if (!groups) {
            index = 0;
            groups = fileicon::FileGroups::ReadGroup(location.path, iconread::GroupKind::Icon, index);
        }
        const std::optional<std::size_t> position =
            groups ? groups->find(iconread::GroupKind::Icon, index) : std::nullopt;
        if (!position)
            return false;
        const iconread::IconGroup& group = groups->groups()[*position];
        const std::string target = fileicon::ReadableName(fileicon::NativePath(location.path));
        if (m_options.json)
            Print(stdout, FileJson(file, GroupJson(group), IconSourceJson{"shortcut", target}));
        else
            Print(stdout, fileicon::ReadableName(file) + ": a shortcut to " + target + ", its " +
                              fileicon::GroupLabelText(group) + "\n" + GroupLine(group, false));
        return true;
    }

    static std::string groupsText(const std::string& file, const fileicon::FileGroups& groups)
    {
        const std::size_t icons = groups.count(iconread::GroupKind::Icon);
        const std::size_t cursors = groups.count(iconread::GroupKind::Cursor);
        std::string text = fileicon::ReadableName(file) + ": " + std::to_string(icons) + (icons == 1 ? " icon group, " : " icon groups, ") +
                           std::to_string(cursors) + (cursors == 1 ? " cursor group\n" : " cursor groups\n");
        for (const iconread::IconGroup& group : groups.groups())
            text += GroupLine(group, group.Kind == iconread::GroupKind::Icon && group.Index == 0);
        return text;
    }

    static std::string groupsJson(const std::string& file, const fileicon::FileGroups& groups)
    {
        std::string json;
        for (std::size_t i = 0; i < groups.groups().size(); ++i)
            json += (i ? ", " : "") + GroupJson(groups.groups()[i]);
        return FileJson(file, json, std::nullopt);
    }

    const ListOptions& m_options;
    const std::string m_program;
    LazyApplication m_application;
};

} // namespace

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

int ListMain(const ListOptions& options, const std::string& program)
{
    if (!options.recursive)
        return Lister(options, program).run();
    ListOptions walkedOptions = options;
    WalkedFiles walked = WalkFolders(options.files);
    walkedOptions.files = std::move(walked.files);
    const bool walkedWhole = ReportWalkProblems(walked, program);
    const int status = walkedOptions.files.empty() ? ExitAllWritten : Lister(walkedOptions, program).run();
    return walkedWhole ? status : ExitSomeFailed;
}

} // namespace cli
