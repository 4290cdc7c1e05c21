#pragma once
// Every bound the program puts on what a file may make it do, in one place, each with its reason. The files a user
// picks, and every file a file manager asks a thumbnail of, come from anyone: each count, size and length read from
// one is checked against a bound here before it is used, so that what a hostile file costs is what a large real
// one costs. The bounds agree with one another; the static_asserts at the end say how.
//
// Where a bound is passed, the rule is the same everywhere: entries past a count are left out (a listing is cut,
// not refused), while a single thing too large to read (a frame, a picture, a file) is refused with a reason.

#include <cstddef>
#include <cstdint>

namespace limits {

// --- Pictures -----------------------------------------------------------------------------------------------------

// The largest side of any picture decoded from a file: an icon's or cursor's frame, a Mac icon's element (PNG,
// JPEG 2000 or packed), an X cursor's image, a launcher's or a theme's picture. Real icons stop at 1024 (a Mac
// icon's 512-point element at 2×); launchers' own pictures are sometimes larger and are drawn smaller. A
// 2048 × 2048 picture is 16 MiB of pixels.
inline constexpr int MaxDecodedSide = 2048;

// The largest size anything is drawn or written at: Browse's and the window's requests, `--size`, a thumbnail's
// `-s`. Larger requests are refused as usage errors; a scalable icon is rendered at this side.
inline constexpr int MaxDrawnSide = 1024;

// --- Bytes read at once -------------------------------------------------------------------------------------------

// A frame read whole: room for the largest 32-bit DIB frame (its colour image, its 1-bit mask with rows padded to
// 4 bytes, a header and a colour table) and for a PNG of that side. A frame above it is skipped; a read never
// allocates more.
inline constexpr std::uint32_t MaxFrameBytes =
    MaxDecodedSide * MaxDecodedSide * 4 + MaxDecodedSide * (MaxDecodedSide / 8) + 4096;
// A lossless export of one group (its directory rebuilt and its frames copied).
inline constexpr std::uint64_t MaxExportBytes = 64U << 20;
// A picture file read whole (a launcher's own icon, a theme's icon, an installer's or AppImage's picture, an
// embedded icon): far more than any icon needs.
inline constexpr std::uint32_t MaxPictureFileBytes = 8U << 20;
// An SVG document unpacked from gzip; a bound on a file made to unpack without end.
inline constexpr std::uint32_t MaxSvgBytes = 16U << 20;
// An X cursor file; the largest of the common themes' are a few MiB (long animations at many sizes).
inline constexpr std::uint64_t MaxXCursorFileBytes = 16U << 20;
// What the reader of an X cursor hands back: the first image of each nominal size, unpacked (real themes: a few
// sizes of 64 pixels at most); images past it are left out. Several of the largest pictures fit.
inline constexpr std::size_t MaxXCursorPackedBytes = 64U << 20;
// A Windows shortcut; its item-ID list alone may hold up to 64 KiB, the rest is a few paths.
inline constexpr std::uint64_t MaxShellLinkBytes = 1U << 20;
// A launcher, folder settings file or Internet shortcut; a group that has not ended within it counts as malformed.
inline constexpr std::size_t MaxDesktopEntryBytes = 256 * 1024;
// A Mac application's Info.plist.
inline constexpr std::uint32_t MaxPropertyListBytes = 256 * 1024;
// An icon theme's index.theme: a few ten KiB; hicolor's, the largest, lists some hundred folders.
inline constexpr std::uint32_t MaxThemeIndexBytes = 1024 * 1024;

// --- Names read from files ----------------------------------------------------------------------------------------

// An icon name or path a file gives (Icon=, IconFile=), or a name handed back with a file found inside another (a
// path inside an AppImage, an installer's icon name): the system's longest path (PATH_MAX). A longer one names no
// file and no theme icon, and looking it up would only cost time.
inline constexpr std::size_t MaxIconNameBytes = 4096;
// A Windows path, in UTF-16 units: the longest a Windows program may use.
inline constexpr int MaxWindowsPathLength = 32767;
// Components of a Windows path looked at.
inline constexpr int MaxWindowsPathComponents = 64;
// Entries of one folder scanned for a case-insensitive match of a Windows path's component.
inline constexpr int MaxFolderEntriesScanned = 4096;
// A resource name, in UTF-16 units (PE) or bytes (NE); longer ones are cut. Real names are short.
inline constexpr std::size_t MaxResourceNameLength = 256;

// --- Counts: entries looked at ------------------------------------------------------------------------------------

// Entries of an icon directory or icon group; real icons hold a few dozen frames at most. Later entries are
// ignored, so that a hostile count costs no more than this many small header reads.
inline constexpr std::size_t MaxDirectoryFrames = 512;
// Frames tried for one picture: one that does not decode is passed over for the next choice, but a file made of
// undecodable frames is not decoded whole.
inline constexpr int MaxFrameAttempts = 8;
// Groups listed per kind (icons, cursors); real libraries hold a few hundred.
inline constexpr std::size_t MaxGroups = 8192;
// Frames looked at over all groups of a file together; the groups after the one that reaches it are listed with no
// frames. Each frame costs a few small reads.
inline constexpr std::size_t MaxListedFrames = 65536;
// The listing of one file, as text or JSON: every listed frame's label with what was mended, every group's name.
inline constexpr std::size_t MaxListingBytes = 64U << 20;
// Languages listed per resource; real files have one or a few.
inline constexpr std::size_t MaxLanguages = 64;
// Sections of a PE program: Windows itself stops at 96; a few more are allowed for odd linkers.
inline constexpr std::size_t MaxSections = 256;
// A PE optional header is 224 (PE32) or 240 (PE32+) bytes; anything much longer is not one.
inline constexpr std::size_t MaxOptionalHeaderBytes = 4096;
// An NE resource table's alignment shift: real tables shift by 4 to 9; beyond 16 a 16-bit offset times the unit
// would pass any file this program reads.
inline constexpr std::uint16_t MaxAlignmentShift = 16;
// A DIB's colour table: longer than 256 entries has no use at any bit count.
inline constexpr std::uint32_t MaxColourTable = 256;
// Top-level chunks of an animated cursor (real files hold the header, a title, rates, a sequence and the frames).
inline constexpr std::size_t MaxAnimationChunks = 64;
// Frames of an animated cursor walked past to reach the first step's frame.
inline constexpr std::uint32_t MaxAnimationFrames = 1024;
// Elements of a Mac icon; real ones hold a dozen or two.
inline constexpr std::size_t MaxMacIconElements = 256;
// Extra-data blocks of a Windows shortcut; real shortcuts have fewer than ten.
inline constexpr int MaxExtraBlocks = 64;
// Section or program headers of an ELF file (an AppImage's runtime has about thirty).
inline constexpr std::uint32_t MaxElfHeaders = 4096;
// Fragment-table entries of an AppImage's file system (16 bytes each, all read at once by libsquashfs): at most
// one per file of the image; a hostile count would have the table allocated first.
inline constexpr std::uint32_t MaxFragments = 1U << 20;
// Entries of an AppImage's top-level folder looked at for its launcher; real ones hold a handful.
inline constexpr int MaxTopLevelEntries = 4096;
// Nominal sizes of an X cursor told apart; real themes have up to a dozen.
inline constexpr std::size_t MaxNominalSizes = 32;
// Folders of one theme's index, and themes in one inheritance chain (hicolor included: a bound on a loop of
// Inherits=).
inline constexpr int MaxThemeDirectories = 4096;
inline constexpr int MaxThemesInChain = 16;

// --- Folders and links --------------------------------------------------------------------------------------------

// Folders inside one another walked by a recursive run: far deeper than any real tree, and few enough descriptors
// open at once.
inline constexpr int MaxFolderDepth = 128;
// Links followed one after the other, as the kernel allows (MAXSYMLINKS).
inline constexpr int MaxLinksFollowed = 40;
// Entries of one folder looked at for stale temporary files of a save: listing them costs a few milliseconds.
inline constexpr std::size_t MaxSweptEntries = 65536;

// --- How the bounds agree -----------------------------------------------------------------------------------------

static_assert(MaxDrawnSide <= MaxDecodedSide, "what is drawn is at most what is decoded");
static_assert(MaxFrameBytes < MaxExportBytes, "an export holds at least its largest frame");
static_assert(MaxPictureFileBytes <= MaxFrameBytes, "a picture file fits where a frame does");
static_assert(std::size_t{MaxDecodedSide} * MaxDecodedSide * 4 <= MaxXCursorPackedBytes,
              "an X cursor's largest image can be handed back");
static_assert(MaxIconNameBytes <= MaxDesktopEntryBytes, "an icon name fits in the file that gives it");

} // namespace limits
