#pragma once
// `icon-extractor --thumbnail [-s SIZE] INPUT OUTPUT`: the freedesktop thumbnailer from a terminal. Its arguments
// are read by cli/thumbnail_command.*, which the Qt-free icon-extractor-thumbnailer shares; this mode lists its
// options for the top-level --help and words its usage errors as every mode does.

#include "app/command_line.h"

namespace app {

const Mode& ThumbnailMode();

} // namespace app
