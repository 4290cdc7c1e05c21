#include "ui/group_export.h"

#include "ui/file_export.h"

#include "fileicon/file_groups.h"

#include "iconconv/icon_writer.h"
#include "safefile/replacing_file.h"

#include <QFileInfo>
#include <QSet>

#include <stdexcept>

namespace ui {

namespace {

// The name of the source file without its folder.
QString SourceName(const QString& source)
{
    return QFileInfo(source).fileName();
}

QString GroupStem(const QString& source, const iconread::IconGroup& group)
{
    return SourceName(source) + QString::fromStdString(fileicon::GroupFileSuffix(group.Kind, group.Index));
}

// "name (2).png" for the second file that would be called "name.png".
QString Numbered(const QString& name, int number)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return name.left(dot) + QStringLiteral(" (%1)").arg(number) + name.mid(dot);
}

} // namespace

QString GroupFileName(const QString& source, const iconread::IconGroup& group, const QString& extension)
{
    return GroupStem(source, group) + QLatin1Char('.') + extension;
}

QString FrameFileName(const QString& source, const iconread::IconGroup& group, std::size_t frame)
{
    const iconread::FrameEntry& entry = group.Frames.at(frame).Frame;
    return GroupStem(source, group) +
           QStringLiteral("-%1x%2-%3.png").arg(entry.Width).arg(entry.Height).arg(entry.BitCount);
}

QByteArray OriginalBytes(const fileicon::FileGroups& groups, std::size_t group)
{
    const iconread::LosslessFile file = groups.original(group);
    if (!file.Refusal.empty())
        throw std::runtime_error(file.Refusal);
    return QByteArray(reinterpret_cast<const char*>(file.Bytes.data()), static_cast<qsizetype>(file.Bytes.size()));
}

std::vector<ExportFile> GroupExportFiles(std::shared_ptr<const fileicon::FileGroups> groups,
                                         const std::vector<std::size_t>& positions, const QString& source,
                                         GroupExportFormat format, QSet<QString>* takenBefore)
{
    std::vector<ExportFile> files;
    QSet<QString> ownTaken;
    QSet<QString>& taken = takenBefore ? *takenBefore : ownTaken;
    const auto add = [&](const QString& wanted, std::function<QByteArray()> bytes) {
        QString name = wanted;
        for (int number = 2; taken.contains(name); ++number)
            name = Numbered(wanted, number);
        taken.insert(name);
        files.push_back({name, std::move(bytes)});
    };
    for (const std::size_t position : positions) {
        if (position >= groups->groups().size())
            continue;
        const iconread::IconGroup& group = groups->groups()[position];
        switch (format) {
        case GroupExportFormat::Original: {
            const bool cursor = group.Kind == iconread::GroupKind::Cursor;
            add(GroupFileName(source, group, cursor ? QStringLiteral("cur") : QStringLiteral("ico")),
                [groups, position] { return OriginalBytes(*groups, position); });
            break;
        }
        case GroupExportFormat::LargestPng:
            add(GroupFileName(source, group, QStringLiteral("png")),
                [groups, position] { return PngBytes(groups->largestImage(position)); });
            break;
        case GroupExportFormat::EveryFramePng:
            for (std::size_t frame = 0; frame < group.Frames.size(); ++frame)
                add(FrameFileName(source, group, frame),
                    [groups, position, frame] { return PngBytes(groups->frameImage(position, frame)); });
            break;
        }
    }
    return files;
}

ExportOutcome WriteExportFiles(const std::vector<ExportFile>& files, const QString& folder,
                               const std::atomic<bool>& cancel, const std::function<void(int)>& progress)
{
    ExportOutcome outcome;
    int done = 0;
    for (const ExportFile& file : files) {
        if (cancel) {
            outcome.cancelled = true;
            break;
        }
        const QString target = folder + QLatin1Char('/') + file.name;
        try {
            ReplaceFileWith(target, file.bytes());
            outcome.written << target;
        } catch (const safefile::ReplaceError& failure) {
            outcome.failed << CouldNotSaveText(target, QString::fromStdString(iconconv::IconFileError(failure).reason()));
        } catch (const std::exception& failure) {
            outcome.failed << CouldNotSaveText(target, QString::fromUtf8(failure.what()));
        }
        if (progress)
            progress(++done);
    }
    return outcome;
}

} // namespace ui
