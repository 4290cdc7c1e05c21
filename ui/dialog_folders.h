// The folders the Open and Save dialogs start in when the program names none: each starts where it was last used,
// also after a restart. The folders are kept in the user's configuration folder
// ($XDG_CONFIG_HOME/quintabell/icon-extractor.conf, normally ~/.config/quintabell/icon-extractor.conf).
#pragma once

#include "ui/common_dialog.h"

#include <QString>

namespace ui {

// The folder the dialog of this kind was last used in, when it still exists and can be read; otherwise the
// user's home folder.
QString StartFolder(DialogRequest::Kind kind);

// Keeps the folder of the file just chosen in the dialog of this kind for its next use.
void RememberFolder(DialogRequest::Kind kind, const QString& chosenPath);

} // namespace ui
