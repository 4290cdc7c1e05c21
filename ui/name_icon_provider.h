// The file dialogs' icons and type names, decided by each entry's name alone.
//
// Qt's own provider types a file by its content as well: it reads the start of every file that the dialog lists,
// and a file whose read never returns (/proc/kmsg, a FIFO, a file on a hung network mount) stops the dialog for
// good. This one never opens an entry: folders are folders, every other entry is typed by its extension
// (QMimeDatabase::MatchExtension), and its icon is that type's icon from the icon theme. Safe to call from any
// thread, as the dialog's model does.
#pragma once

#include <QAbstractFileIconProvider>

namespace ui {

class NameIconProvider final : public QAbstractFileIconProvider
{
  public:
    using QAbstractFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;
};

} // namespace ui
