#pragma once
// How the command line and the windows name a group and its frames, as UTF-8.

#include "iconread/groups.h"

#include <cstddef>
#include <string>

namespace iconread {

// A group: "icon 3 (ID 101)", "cursor 0 (HAND)", "icon 0" for a file.
std::string GroupLabelText(const IconGroup& group);
// One frame: "16×16 32-bit PNG 1.2 KB", "32×32 4-bit BMP 744 B", "48×48 32-bit missing".
std::string FrameLabelText(const GroupFrame& frame);
// The frame an icon is drawn from, as messages and --verbose name it: "frame 48x48, 32 bit", "frame 256x256, PNG".
std::string FrameOriginText(const FrameEntry& frame);
// A group's frame, as --verbose names a picture taken from it: "icon 3 (ID 101), frame 48x48, 32 bit", with what
// the reading mended when the file's entry for it was wrong: "… (mended: entry says 64×32, frame is 64×64)".
std::string GroupFrameOriginText(const IconGroup& group, const GroupFrame& frame);

// What the name of a file holding one group adds after the source's name, as --all and the icons window name them:
// ".3" for icon group 3 (shell32.dll.3.ico), ".cursor-0" for cursor group 0 (user32.dll.cursor-0.cur).
std::string GroupFileSuffix(GroupKind kind, std::size_t index);

} // namespace iconread
