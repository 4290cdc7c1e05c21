/*
 * Prints the icon and cursor groups of the files it is given, as text or as JSON, and sums the
 * outcome up in an exit status. A file is first checked for being readable, then read for groups
 * without Qt's GUI side. One without groups goes on to OriginOf, which starts the offscreen
 * application on first use and asks the icon layer where the icon comes from. That answer decides
 * between the group a shortcut points to, a list of picture sizes and a plain sentence. A
 * recursive run walks the folders first and lists the files found there.
 */
#include "cli/list_command.h"

#include "cli/folder_walk.h"

#include "cli/extract_command.h"
#include "cli/headless_gui.h"
#include "fileicon/file_groups.h"
#include "fileicon/file_icon.h"
#include "fileicon/file_name.h"
#include "fileicon/icon_theme.h"


#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

namespace cli {
namespace {

// Writes by length rather than through a format, so a % or a zero byte in the text goes out as it
// is.
void Print(std::FILE* stream, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
}


// Where the icon of a file without groups comes from, named as a person reads it and as a script does.
struct IconOrigin
{
    std::string text; // "the file type's icon \"text-x-generic\""
    std::string kind; // "file type", "launcher", "icon file", "program"
    std::string name; // the theme icon name, or the icon's path
    // What --own goes by: false for a file type's icon and for no icon at all.
    bool own = false;
    std::optional<fileicon::IconLocation> pointed; // a shortcut's: the file and index its icon comes from
    QList<QSize> pictures;                         // an X cursor's or Mac icon's picture sizes
};

// Qt's GUI side is started only for the first file that needs it: a file without groups.
class LazyApplication
{
public:
    explicit LazyApplication(std::string program) : m_program(std::move(program)) {}
    // Later calls return at once, so one application and one theme setup serve the whole run.
    void ensure()
    {
        if (m_application)
            return;
        // The application has to exist before the theme is set up, since theme icons need a
        // QGuiApplication.
        m_application = std::make_unique<HeadlessGui>(m_program);
        fileicon::EnsureIconTheme();
    }

private:
    std::string m_program;
    std::unique_ptr<HeadlessGui> m_application;
};

// The text is worded to follow "it shows " in list(), so the wording of a new case must read on
// from there. A shortcut alone carries a pointed location, and a file with its own frames alone
// carries picture sizes; list() branches on these two.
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
        // None leaves the switch for the return below, which thereby also ends the function for a
        // value no case names.
        break;
    }
    return {"no icon at all", "none", "", false, std::nullopt, {}};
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
        // A failed file is counted and the run goes on, so one bad path does not cost the listings
        // after it.
        for (const std::string& file : m_options.files)
            failed += list(file) ? 0 : 1;
        std::fflush(stdout);
        return failed ? ExitSomeFailed : ExitAllWritten;
    }

private:
    // Returns false so that list() can report and give up in one statement.
    bool fail(const std::string& file, const std::string& reason)
    {
        // Standard output is buffered apart from standard error; flushing it first keeps the
        // message behind the listings that came before it when both go to one terminal.
        std::fflush(stdout);
        Print(stderr, m_program + ": " + fileicon::ReadableName(file) + ": " + reason + "\n");
        return false;
    }

    bool list(const std::string& file)
    {
        if (const std::string reason = InputProblem(file); !reason.empty())
            return fail(file, reason);
        // Both a failed read and an empty listing fall through to the search for an icon's origin.
        // A file with groups returns here, so it never starts Qt and is not put to the --own test.
        if (const std::optional<iconread::GroupsInSource> groups = ReadFileGroups(file);
            groups && !groups->Listing.Groups.empty()) {
            Print(stdout, m_options.json ? GroupsJson(file, groups->Listing) : GroupsText(file, groups->Listing));
            return true;
        }
        const IconOrigin origin = OriginOf(file, m_application);
        if (m_options.own && !origin.own)
            return fail(file, "it has no icon of its own");
        // When the target holds no group that can be listed, the shortcut is still reported by the
        // plain line at the end.
        if (origin.pointed && listPointedGroup(file, *origin.pointed))
            return true;
        if (!origin.pictures.isEmpty()) {
            listPictures(file, origin);
            return true;
        }
        // JSON says "no groups" with an empty array and puts the origin in the icon object.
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
            // The brackets build the right-hand side as a std::string first; without them two
            // character pointers would be added, which does not compile.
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
        // Reads just the group asked for. With index 3 and no such group, the second attempt asks
        // for index 0; index is changed along with it because find() below must look for the group
        // that was really read.
        std::shared_ptr<const fileicon::FileGroups> groups =
            fileicon::FileGroups::ReadGroup(location.path, iconread::GroupKind::Icon, index);
        if (!groups) {
            index = 0;
            groups = fileicon::FileGroups::ReadGroup(location.path, iconread::GroupKind::Icon, index);
        }
        // find() gives the place within groups(), which need not equal the group's index.
        const std::optional<std::size_t> position =
            groups ? groups->find(iconread::GroupKind::Icon, index) : std::nullopt;
        if (!position)
            return false;
        const iconread::IconGroup& group = groups->groups()[*position];
        const std::string target = fileicon::ReadableName(fileicon::NativePath(location.path));
        // The file named is the shortcut itself and the target appears as the icon's source. The
        // text form passes false to GroupLine, so even icon 0 of the target is not marked as the
        // default.
        if (m_options.json)
            Print(stdout, FileJson(file, GroupJson(group), IconSourceJson{"shortcut", target}));
        else
            Print(stdout, fileicon::ReadableName(file) + ": a shortcut to " + target + ", its " +
                              fileicon::GroupLabelText(group) + "\n" + GroupLine(group, false));
        return true;
    }

    // A reference: the options must outlive the Lister. In ListMain both the caller's options and
    // walkedOptions do.
    const ListOptions& m_options;
    const std::string m_program;
    // Must stay declared after m_program: members are initialised in declaration order, and the
    // constructor builds this one from m_program.
    LazyApplication m_application;
};

} // namespace

int ListMain(const ListOptions& options, const std::string& program)
{
    if (!options.recursive)
        return Lister(options, program).run();
    // A copy, since the caller's options are const; the other settings carry over and just the
    // file list is replaced.
    ListOptions walkedOptions = options;
    WalkedFiles walked = WalkFolders(options.files);
    walkedOptions.files = std::move(walked.files);
    const bool walkedWhole = ReportWalkProblems(walked, program);
    // A walk that finds no files is no failure by itself.
    const int status = walkedOptions.files.empty() ? ExitAllWritten : Lister(walkedOptions, program).run();
    // A problem during the walk makes the run count as partly failed, even when each file found
    // was listed.
    return walkedWhole ? status : ExitSomeFailed;
}

} // namespace cli
