#pragma once
// The thumbnail of a kind of file whose icon the light thumbnailer does not read itself (a Windows shortcut or
// Internet shortcut, a launcher, an AppImage or Windows Installer package whose icon is an SVG or XPM picture; X
// cursors and the other pictures of those containers are drawn in plain C++, cli/carrier_thumbnail.h, by both
// thumbnailers alike): found as Browse finds a file's own icon,
// through fileicon/ and the libraries it uses, but never a theme's icon. Only `icon-extractor --thumbnail` has it;
// it starts Qt's Gui on the offscreen platform, and only once the light readers have found nothing.

#include "cli/thumbnail_command.h"

#include <memory>
#include <optional>
#include <string>

namespace cli {

class HeadlessGui;

class QtCarrierReader final : public CarrierReader
{
public:
    QtCarrierReader();
    ~QtCarrierReader() override;
    QtCarrierReader(const QtCarrierReader&) = delete;
    QtCarrierReader& operator=(const QtCarrierReader&) = delete;

    // Starts Qt's Gui on the offscreen platform and names what reading may open: the folders of Qt's plugins, the
    // file types, the icon themes and the fonts; the Wine prefix a shortcut is in; the icon file an Internet
    // shortcut or a launcher names.
    std::vector<std::filesystem::path> Prepare(const std::string& input) override;
    // The picture of the icon `input` carries itself, at its own size up to `side` (a scalable one at `side`); null
    // when it carries none that draws, or only a theme's icon would be shown for it.
    std::optional<iconread::Picture> Read(const std::string& input, int side) override;

private:
    std::unique_ptr<HeadlessGui> m_application; // for the one reading: gone before the process's own exit
};

} // namespace cli
