/*
 * Turns chosen icon groups into named files and writes them to a folder in batches. The work is
 * split in two: GroupExportFiles settles every name at once from the listing alone, and leaves in
 * each ExportFile a function that opens the source and makes the bytes later. WriteExportFiles
 * calls those functions one by one, collects the replacements in a ReplacementGroup and commits
 * them together. A failure is an exception up to that loop, which turns it into a line of the
 * outcome and goes on with the next file.
 */
#include "ui/group_export.h"

#include "ui/file_export.h"

#include "fileicon/file_groups.h"

#include "fileicon/file_name.h"

#include "safefile/replacing_file.h"

#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace ui {

namespace {

// The name of the source file without its folder.
QString SourceName(const QString& source)
{
    return QFileInfo(source).fileName();
}

// A name numbered by the one rule of the command line's, by its bytes.
QString Numbered(const QString& name, int number)
{
    // Counting starts at 1 for the first holder of a name, which stays bare, so both callers
    // number only from 2 up.
    if (number == 1)
        return name;
    return fileicon::PathFromNative(fileicon::NumberedName(fileicon::NativePath(name), number));
}

// "shell32.dll.3", or "ten.ico (2).0" for the second source of its name: the group's suffix stands where an
// input's extension stands for --all, so the number follows the source's name.
QString GroupStem(const QString& source, const iconread::IconGroup& group, int number)
{
    return Numbered(SourceName(source) + QString::fromStdString(fileicon::GroupFileSuffix(group.Kind, group.Index)),
                    number);
}

} // namespace

QString GroupFileName(const QString& source, const iconread::IconGroup& group, const QString& extension, int number)
{
    return GroupStem(source, group, number) + QLatin1Char('.') + extension;
}

QString FrameFileName(const QString& source, const iconread::IconGroup& group, std::size_t frame, int number)
{
    // at() throws std::out_of_range for a frame the group lacks.
    const iconread::FrameEntry& entry = group.Frames.at(frame).Frame;
    return GroupStem(source, group, number) +
           QStringLiteral("-%1x%2-%3.png").arg(entry.Width).arg(entry.Height).arg(entry.BitCount);
}

QByteArray OriginalBytes(const fileicon::FileGroups& groups, std::size_t group)
{
    const iconread::LosslessFile file = groups.original(group);
    if (!file.Refusal.empty())
        throw std::runtime_error(file.Refusal);
    // The bytes are copied, as file is gone once this returns.
    return QByteArray(reinterpret_cast<const char*>(file.Bytes.data()), static_cast<qsizetype>(file.Bytes.size()));
}

std::vector<ExportFile> GroupExportFiles(const std::vector<iconread::IconGroup>& listing,
                                         std::function<std::shared_ptr<const fileicon::FileGroups>()> open,
                                         const std::vector<std::size_t>& positions, const QString& source, int number,
                                         GroupExportFormat format, QSet<QString>* takenBefore)
{
    // Each file's function keeps its own copy of this, so it still works after GroupExportFiles
    // has returned. The source is asked for anew for each file: five frames of one group make five
    // calls of open.
    const auto groupsOf = [open = std::move(open)] {
        std::shared_ptr<const fileicon::FileGroups> groups = open();
        if (!groups)
            throw std::runtime_error(std::strerror(ENOENT));
        return groups;
    };
    std::vector<ExportFile> files;
    QSet<QString> ownTaken;
    // Names are checked against the caller's set when there is one, so clashes are seen across
    // several calls; otherwise only within this one.
    QSet<QString>& taken = takenBefore ? *takenBefore : ownTaken;
    const auto add = [&](const QString& wanted, std::function<QByteArray()> bytes) {
        QString name = wanted;
        // Numbers are put on the wanted name, not on the last try, so a third file of one name
        // gets 3 rather than a second suffix on top of the first.
        for (int clash = 2; taken.contains(name); ++clash)
            name = Numbered(wanted, clash);
        taken.insert(name);
        files.push_back({name, std::move(bytes)});
    };
    for (const std::size_t position : positions) {
        if (position >= listing.size())
            continue;
        // Used for the names only. The functions below capture the position by value, and it must
        // mean the same group in the reopened file as in the listing.
        const iconread::IconGroup& group = listing[position];
        switch (format) {
        case GroupExportFormat::Original: {
            const bool cursor = group.Kind == iconread::GroupKind::Cursor;
            add(GroupFileName(source, group, cursor ? QStringLiteral("cur") : QStringLiteral("ico"), number),
                [groupsOf, position] { return OriginalBytes(*groupsOf(), position); });
            break;
        }
        case GroupExportFormat::LargestPng:
            add(GroupFileName(source, group, QStringLiteral("png"), number),
                [groupsOf, position] { return PngBytes(groupsOf()->largestImage(position)); });
            break;
        case GroupExportFormat::EveryFramePng:
            // A group without frames adds no file here.
            for (std::size_t frame = 0; frame < group.Frames.size(); ++frame)
                add(FrameFileName(source, group, frame, number),
                    [groupsOf, position, frame] { return PngBytes(groupsOf()->frameImage(position, frame)); });
            break;
        }
    }
    return files;
}

ExportOutcome WriteExportFiles(const std::vector<ExportFile>& files, const QString& folder,
                               const std::atomic<bool>& cancel, const std::function<void(int)>& progress)
{
    // Files made durable together: one flush of the filesystem for each few dozen, not two for each file; the folder
    // is swept of stale temporary files once.
    constexpr std::size_t FilesAGroup = 64;
    ExportOutcome outcome;
    // Declared before group, so it is destroyed after it: the replacing files held there were
    // given its address.
    safefile::FolderSweep sweep;
    safefile::ReplacementGroup group;
    QStringList waiting;
    int done = 0;
    const auto failed = [&outcome](const QString& target, const std::exception& failure) {
        outcome.failed << CouldNotSaveText(target, failure);
    };
    const auto commit = [&] {
        const std::vector<std::optional<safefile::ReplaceError>> outcomes = group.Commit();
        // Entry i of the outcomes belongs to waiting[i], because a target joins waiting right
        // after its file joins the group.
        for (qsizetype i = 0; i < waiting.size(); ++i) {
            if (outcomes[static_cast<std::size_t>(i)])
                failed(waiting[i], *outcomes[static_cast<std::size_t>(i)]);
            else
                outcome.written << waiting[i];
        }
        done += static_cast<int>(waiting.size());
        waiting.clear();
        if (progress)
            progress(done);
    };
    for (const ExportFile& file : files) {
        // Files already waiting are still committed after the loop, so a cancelled export can list
        // them as written.
        if (cancel) {
            outcome.cancelled = true;
            break;
        }
        const QString target = folder + QLatin1Char('/') + file.name;
        try {
            // Made before the ReplacingFile, so a source that cannot be read fails before the
            // target is dealt with.
            const QByteArray bytes = file.bytes();
            auto replacing = std::make_unique<safefile::ReplacingFile>(fileicon::NativePath(target), &sweep);
            replacing->Write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                       static_cast<std::size_t>(bytes.size())));
            group.Add(std::move(replacing));
            waiting << target;
        } catch (const std::exception& failure) {
            failed(target, failure);
            // A failed file counts at once, together with those waiting: with 10 waiting and none
            // done, the first failure reports 11, and the commit of those 10 reports 11 again, so
            // the number never goes back.
            if (progress)
                progress(++done + static_cast<int>(waiting.size()));
        }
        if (group.size() >= FilesAGroup)
            commit();
    }
    // The remainder: of 150 files without failures, 64 and 64 are committed in the loop and 22
    // here.
    if (group.size() > 0)
        commit();
    return outcome;
}

} // namespace ui
