#pragma once
// The thumbnail of a kind of file whose icon the light thumbnailer does not read itself (an X cursor, a Windows
// shortcut or Internet shortcut, an AppImage, a Windows Installer package): found as Browse finds a file's own icon,
// through fileicon/ and the libraries it uses, but never a theme's icon. Only `icon-extractor --thumbnail` has it;
// it starts Qt's Gui on the offscreen platform, and only once the light readers have found nothing.

#include "iconread/frame_decoder.h"

#include <optional>
#include <string>

namespace cli {

// The picture of the icon `input` carries itself, at its own size up to `side` (a scalable one at `side`); null
// when it carries none that draws, or only a theme's icon would be shown for it.
std::optional<iconread::Picture> CarrierIconPicture(const std::string& input, int side);

} // namespace cli
