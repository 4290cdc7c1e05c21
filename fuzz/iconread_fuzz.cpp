// libFuzzer target: any bytes through the icon-file reader, the program reader, the DIB decoder, the animated
// cursor and Mac icon readers, the shortcut reader and the ELF image's end (an AppImage's runtime), checking on
// the way what each promises to its caller (frames inside the source and of sane size, every DIB frame that a
// directory lists decodes at the size it says, a choice for every size, strings and ends inside the source).
#include "iconread/animated_cursor.h"
#include "iconread/elf_image.h"
#include "iconread/frame_decoder.h"
#include "iconread/icon_frames.h"
#include "iconread/mac_icon.h"
#include "iconread/shell_link.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>

namespace {

using namespace iconread;

void Require(bool Condition)
{
    if (!Condition)
        std::abort();
}

void CheckPicture(const Picture& Decoded, int Width, int Height)
{
    Require(Decoded.Width == Width && Decoded.Height == Height);
    Require(Decoded.Pixels.size() == static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height));
}

void CheckDirectory(const ByteSource& Source, const std::optional<IconDirectory>& Directory)
{
    if (!Directory)
        return;
    Require(!Directory->Frames.empty() && Directory->Frames.size() <= MaxDirectoryFrames);
    for (const FrameEntry& frame : Directory->Frames) {
        Require(frame.Width >= 1 && frame.Width <= MaxFrameSide && frame.Height >= 1 && frame.Height <= MaxFrameSide);
        Require(frame.Size > 0 && frame.Size <= MaxFrameBytes);
        Require(frame.Offset <= Source.Size() && frame.Size <= Source.Size() - frame.Offset);
        const std::optional<std::vector<std::uint8_t>> bytes = ReadFrameBytes(Source, frame);
        Require(bytes.has_value());
        if (frame.Encoding == FrameEncoding::Png) {
            Require(IsPng(*bytes));
            continue;
        }
        const std::optional<Picture> decoded = DecodeDibFrame(*bytes);
        Require(decoded.has_value());
        CheckPicture(*decoded, frame.Width, frame.Height);
    }
    for (const int size : {1, 16, 32, 48, 256, 4096}) {
        const std::optional<std::size_t> chosen = ChooseFrame(*Directory, size);
        Require(chosen && *chosen < Directory->Frames.size());
    }
}

// A shortcut's strings come from its bytes: none can be longer than the file has units.
void CheckShellLink(const ByteSource& Source, const std::optional<ShellLink>& Link)
{
    if (!Link)
        return;
    Require(Source.Size() <= MaxShellLinkBytes);
    for (const std::u16string* text : {&Link->IconLocation, &Link->IconEnvironmentLocation, &Link->LocalTarget,
                                       &Link->EnvironmentTarget, &Link->RelativeTarget, &Link->WorkingDirectory})
        Require(text->size() <= Source.Size());
}

// The end of an ELF image lies inside the source, past its header.
void CheckElfImageEnd(const ByteSource& Source, const std::optional<std::uint64_t>& End)
{
    if (End)
        Require(*End >= 52 && *End <= Source.Size());
}

// An animated cursor's first step lies inside the file and reads as an icon file of its own.
void CheckAnimatedCursor(const std::shared_ptr<const ByteSource>& Source)
{
    const std::optional<ByteRange> range = ReadAnimatedCursorFirstFrame(*Source);
    if (!range)
        return;
    Require(range->Offset <= Source->Size() && range->Size <= Source->Size() - range->Offset);
    const SubrangeSource frame(Source, *range);
    Require(frame.Size() == range->Size);
    CheckDirectory(frame, ReadIconFileDirectory(frame));
}

// A Mac icon's pictures lie inside the file, and every run-compressed one decodes at its size or not at all.
void CheckMacIcon(const ByteSource& Source)
{
    const std::optional<std::vector<MacIconImage>> images = ReadMacIconDirectory(Source);
    if (!images)
        return;
    Require(!images->empty() && images->size() <= MaxMacIconElements);
    for (const MacIconImage& image : *images) {
        Require(image.Width >= 1 && image.Width <= MaxFrameSide && image.Height >= 1 && image.Height <= MaxFrameSide);
        Require(image.Data.Offset <= Source.Size() && image.Data.Size <= Source.Size() - image.Data.Offset);
        if (const std::optional<Picture> decoded = DecodeMacIconImage(Source, image))
            CheckPicture(*decoded, image.Width, image.Height);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    const std::span<const std::uint8_t> bytes(Data, Size);
    const auto shared = std::make_shared<const MemorySource>(bytes);
    const MemorySource& source = *shared;
    CheckDirectory(source, ReadIconFileDirectory(source));
    CheckAnimatedCursor(shared);
    CheckMacIcon(source);
    CheckDirectory(source, ReadProgramIconDirectory(source));
    if (const std::optional<Picture> decoded = DecodeDibFrame(bytes))
        CheckPicture(*decoded, decoded->Width, decoded->Height);
    CheckShellLink(source, ReadShellLink(source));
    CheckElfImageEnd(source, ElfImageEnd(source));
    return 0;
}
