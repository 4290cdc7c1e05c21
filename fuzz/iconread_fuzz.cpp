// libFuzzer target: any bytes through the icon-file reader, the program reader, the DIB and PNG decoders, the
// animated cursor and Mac icon readers, the one recogniser of a file's own frames, the shortcut reader and the ELF
// image's end (an AppImage's runtime), checking on the way what each promises to its caller (frames inside the
// source and of sane size, every DIB frame that a directory lists decodes at the size it says, a PNG frame that
// decodes has that size too, a choice for every size, strings and ends inside the source), and the listing and
// export of groups.
#include "checks.h"

#include "iconformat/limits.h"
#include "iconread/animated_cursor.h"
#include "iconread/elf_image.h"
#include "iconread/frame_decoder.h"
#include "iconread/groups.h"
#include "iconread/icon_frames.h"
#include "iconread/mac_icon.h"
#include "iconread/png_frame.h"
#include "iconread/shell_link.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>

namespace {

using namespace iconread;
using fuzzchecks::CheckOwnFrames;
using fuzzchecks::Require;

void CheckPicture(const Picture& Decoded, int Width, int Height)
{
    Require(Decoded.Width == Width && Decoded.Height == Height);
    Require(Decoded.Pixels.size() == static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height));
}

void CheckDirectory(const ByteSource& Source, const std::optional<IconDirectory>& Directory)
{
    if (!Directory)
        return;
    Require(!Directory->Frames.empty() && Directory->Frames.size() <= limits::MaxDirectoryFrames);
    for (const FrameEntry& frame : Directory->Frames) {
        Require(frame.Width >= 1 && frame.Width <= limits::MaxDecodedSide && frame.Height >= 1 &&
                frame.Height <= limits::MaxDecodedSide);
        Require(frame.Size > 0 && frame.Size <= limits::MaxFrameBytes);
        Require(frame.Offset <= Source.Size() && frame.Size <= Source.Size() - frame.Offset);
        const std::optional<std::vector<std::uint8_t>> bytes = ReadFrameBytes(Source, frame);
        Require(bytes.has_value());
        if (frame.Encoding == FrameEncoding::Png) {
            Require(IsPng(*bytes));
            // The header agreed with the entry; the rest of the stream may still be broken.
            if (const std::optional<Picture> png = DecodePngFrame(*bytes))
                CheckPicture(*png, frame.Width, frame.Height);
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

// Every group: within the caps, numbered in order per kind, present frames inside the source; the desktop's pick
// and the largest frame among them; an export only of complete groups, and one that reads back as the group.
constexpr std::size_t ExportedGroups = 4;

void CheckGroups(const ByteSource& Source)
{
    const std::optional<GroupListing> listing = ListGroups(Source);
    if (!listing)
        return;
    std::size_t frames = 0;
    std::size_t next[2] = {0, 0};
    for (const IconGroup& group : listing->Groups) {
        std::size_t& expected = next[group.Kind == GroupKind::Cursor];
        Require(group.Index == expected++ && group.Index < limits::MaxGroups);
        Require(group.Frames.size() <= limits::MaxDirectoryFrames);
        frames += group.Frames.size();
        for (const GroupFrame& frame : group.Frames) {
            if (frame.Missing)
                continue;
            Require(frame.Frame.Size > 0 && frame.Frame.Size <= limits::MaxFrameBytes);
            Require(frame.Frame.Offset <= Source.Size() && frame.Frame.Size <= Source.Size() - frame.Frame.Offset);
        }
        const std::optional<std::size_t> largest = LargestGroupFrame(group);
        Require(!largest || (*largest < group.Frames.size() && !group.Frames[*largest].Missing));
        Require(largest.has_value() == !PresentFrames(group).Frames.empty());
        // A hostile group may repeat one large frame hundreds of times: a few exports show the rule.
        if (group.Index >= ExportedGroups)
            continue;
        const LosslessFile exported = ExportGroup(Source, group);
        Require(exported.Bytes.empty() != exported.Refusal.empty());
        Require(exported.Bytes.empty() || group.Complete());
        if (!exported.Bytes.empty()) {
            const MemorySource written(exported.Bytes);
            const std::optional<IconDirectory> reread = ReadIconFileDirectory(written);
            Require(reread && reread->Cursor == (group.Kind == GroupKind::Cursor));
        }
    }
    Require(frames <= limits::MaxListedFrames);
    // Browse's icon is the present frames of the group the listing numbers first, on every file.
    const bool program = listing->Carrier == GroupCarrier::Program;
    const std::optional<IconDirectory> drawn = program ? ReadProgramIconDirectory(Source) : ReadIconFileDirectory(Source);
    const IconGroup* first = FindGroup(
        *listing, listing->Carrier == GroupCarrier::CursorFile ? GroupKind::Cursor : GroupKind::Icon, 0);
    const IconDirectory present = first ? PresentFrames(*first) : IconDirectory{};
    Require(drawn.has_value() == !present.Frames.empty());
    if (drawn) {
        Require(drawn->Frames.size() == present.Frames.size());
        for (std::size_t i = 0; i < present.Frames.size(); ++i)
            Require(drawn->Frames[i].Offset == present.Frames[i].Offset &&
                    drawn->Frames[i].Size == present.Frames[i].Size);
    }
    // A group read alone is the one the listing finds, numbered alike.
    for (const GroupKind kind : {GroupKind::Icon, GroupKind::Cursor}) {
        for (const std::int64_t index : {std::int64_t{0}, std::int64_t{1}, std::int64_t{-1}}) {
            const IconGroup* listed = FindGroup(*listing, kind, index);
            const std::optional<GroupListing> alone = ListGroup(Source, kind, index);
            Require(alone.has_value() == (listed != nullptr));
            if (alone)
                Require(alone->Groups.size() == 1 && alone->Groups[0].Index == listed->Index &&
                        alone->Groups[0].Kind == kind && alone->Groups[0].Id == listed->Id &&
                        alone->Groups[0].Frames.size() <= limits::MaxDirectoryFrames);
        }
    }
}

// A shortcut's strings come from its bytes: none can be longer than the file has units.
void CheckShellLink(const ByteSource& Source, const std::optional<ShellLink>& Link)
{
    if (!Link)
        return;
    Require(Source.Size() <= limits::MaxShellLinkBytes);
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
    Require(!images->empty() && images->size() <= limits::MaxMacIconElements);
    for (const MacIconImage& image : *images) {
        Require(image.Width >= 1 && image.Width <= limits::MaxDecodedSide && image.Height >= 1 &&
                image.Height <= limits::MaxDecodedSide);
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
    CheckGroups(source);
    CheckOwnFrames(shared, bytes);
    if (const std::optional<Picture> decoded = DecodeDibFrame(bytes))
        CheckPicture(*decoded, decoded->Width, decoded->Height);
    if (const std::optional<Picture> decoded = DecodePngFrame(bytes))
        CheckPicture(*decoded, decoded->Width, decoded->Height);
    CheckShellLink(source, ReadShellLink(source));
    CheckElfImageEnd(source, ElfImageEnd(source));
    return 0;
}
