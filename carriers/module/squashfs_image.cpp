/*
 * Finds the icon of a SquashFS image that lies inside a larger file and returns its path in the
 * image with its bytes. libsquashfs sees the image through a read-only window whose callbacks
 * shift each offset into the ByteSource. Opening reads the super block, then makes the
 * decompressor and the two readers from it; lookups and file reads work only after that. The
 * search takes .DirIcon first, and otherwise reads the first top-level launcher, asks the caller's
 * callback for its icon name and tries a fixed list of paths. A file that is missing, empty, too
 * large or unreadable counts as not found, and the search goes on to the next choice if there is
 * one.
 */
#include "carriers/module/readers.h"

#include "iconformat/limits.h"

#include <sqfs/compressor.h>
#include <sqfs/data_reader.h>
#include <sqfs/dir.h>
#include <sqfs/dir_reader.h>
#include <sqfs/error.h>
#include <sqfs/inode.h>
#include <sqfs/io.h>
#include <sqfs/super.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace carriers {
namespace {

// Sizes of hicolor's folders tried for a .desktop file's icon, the best first.
constexpr std::array<const char*, 10> HicolorSizes = {"256x256", "512x512", "128x128", "96x96", "64x64",
                                                      "48x48",   "32x32",   "24x24",   "22x22", "16x16"};

// The SquashFS image as libsquashfs reads it: a window of the AppImage from the image's offset on, read through
// the ByteSource, never written. Its first member makes it an sqfs_file_t.
struct ImageWindow
{
    sqfs_file_t File;
    const iconread::ByteSource* Source;
    std::uint64_t Offset;
};
// The callbacks cast the sqfs_file_t pointer they get back to an ImageWindow, which holds only
// while File sits at offset 0.
static_assert(offsetof(ImageWindow, File) == 0);

int ReadWindow(sqfs_file_t* file, sqfs_u64 offset, void* buffer, size_t size)
{
    const auto* window = reinterpret_cast<const ImageWindow*>(file);
    const std::uint64_t windowSize = window->Source->Size() - window->Offset;
    // Compared by subtraction, since offset + size could wrap. In a file of 1000 bytes with the
    // image at 200 the window is 800 bytes: a read at 700 may take 100 bytes, and one of 101 is
    // out of bounds.
    if (offset > windowSize || size > windowSize - offset)
        return SQFS_ERROR_OUT_OF_BOUNDS;
    const bool read = window->Source->Read(window->Offset + offset, std::span(static_cast<std::uint8_t*>(buffer), size));
    return read ? 0 : SQFS_ERROR_IO;
}

int RefuseWrite(sqfs_file_t*, sqfs_u64, const void*, size_t)
{
    return SQFS_ERROR_IO;
}

int RefuseTruncate(sqfs_file_t*, sqfs_u64)
{
    return SQFS_ERROR_IO;
}

// Counts from the image's start to the file's end, the same bound ReadWindow keeps.
sqfs_u64 WindowSize(const sqfs_file_t* file)
{
    const auto* window = reinterpret_cast<const ImageWindow*>(file);
    return window->Source->Size() - window->Offset;
}

void KeepWindow(sqfs_object_t*) {} // owned by the reader, not by libsquashfs

struct ObjectDeleter
{
    void operator()(void* object) const { sqfs_destroy(object); }
};
// Inodes and directory entries are plain memory blocks without a destroy hook, so they need
// sqfs_free instead of sqfs_destroy.
struct MemoryDeleter
{
    void operator()(void* memory) const { sqfs_free(memory); }
};
using Compressor = std::unique_ptr<sqfs_compressor_t, ObjectDeleter>;
using DirectoryReader = std::unique_ptr<sqfs_dir_reader_t, ObjectDeleter>;
using DataReader = std::unique_ptr<sqfs_data_reader_t, ObjectDeleter>;
using Inode = std::unique_ptr<sqfs_inode_generic_t, MemoryDeleter>;
using DirectoryEntry = std::unique_ptr<sqfs_dir_entry_t, MemoryDeleter>;

using PathParts = std::vector<std::string>;

// Fills an owner through a C call that hands out a new object by an out-parameter: Call(&raw) is 0 on success.
template <typename Owner, typename Call>
int Acquire(Owner& target, Call&& function)
{
    // Starts as null, so a call that fails without setting it leaves the owner empty.
    typename Owner::pointer raw = nullptr;
    const int result = function(&raw);
    target.reset(raw);
    return result;
}

// A link's target taken from the link's folder; null when it climbs out of the image's root.
std::optional<PathParts> LinkTargetParts(PathParts folder, const std::string& target)
{
    if (!target.empty() && target.front() == '/')
        folder.clear(); // an absolute link names the image's own root: the image is the AppImage's whole world
    std::size_t start = 0;
    // Each pass takes the part up to the next slash or the end. From the folder usr/share, the
    // target "../lib/./a.png" drops share, adds lib, skips the dot and gives usr/lib/a.png. The
    // work is on the text alone: no folder on the way is looked up.
    while (start <= target.size()) {
        const std::size_t end = std::min(target.find('/', start), target.size());
        const std::string part = target.substr(start, end - start);
        if (part == "..") {
            // A ".." at the root ends the search here; it does not stay at the root as in a
            // mounted file system.
            if (folder.empty())
                return std::nullopt;
            folder.pop_back();
        } else if (!part.empty() && part != ".") {
            folder.push_back(part);
        }
        start = end + 1;
    }
    // What is left is the root itself, as for the target "/", and that is no file.
    if (folder.empty())
        return std::nullopt;
    return folder;
}

std::string JoinParts(const PathParts& parts)
{
    std::string path;
    for (const std::string& part : parts)
        path += (path.empty() ? "" : "/") + part;
    return path;
}

class SquashfsImage
{
public:
    // The image lives on the heap and is never moved, because libsquashfs is given the address of
    // its window. It is owned before open() runs, so a failure halfway releases whatever was
    // already made.
    static std::unique_ptr<SquashfsImage> Open(const iconread::ByteSource& source, std::uint64_t offset)
    {
        auto image = std::unique_ptr<SquashfsImage>(new SquashfsImage(source, offset));
        return image->open() ? std::move(image) : nullptr;
    }

    // A regular file's bytes, at most `limit` of them, following a link at `path` once; null for anything else.
    std::optional<std::vector<std::uint8_t>> readFile(const PathParts& path, std::uint64_t limit) const
    {
        Inode inode = find(path);
        if (inode && IsLink(*inode)) {
            // Dropping the last part gives the link's folder. The path cannot be empty here, as
            // find() gives no inode for an empty one.
            const std::optional<PathParts> target =
                LinkTargetParts(PathParts(path.begin(), path.end() - 1), LinkTarget(*inode));
            inode = target ? find(*target) : nullptr;
        }
        // If the target is a link again, or a folder, asking for its file size fails, so chains of
        // links end here. The size comes from the image and is held against `limit` before any
        // memory is reserved for it.
        sqfs_u64 size = 0;
        if (!inode || sqfs_inode_get_file_size(inode.get(), &size) != 0 || size == 0 ||
            size > limit)
            return std::nullopt;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        sqfs_u64 done = 0;
        while (done < size) {
            const sqfs_s32 read = sqfs_data_reader_read(m_data.get(), inode.get(), done, bytes.data() + done,
                                                        static_cast<sqfs_u32>(size - done));
            // Zero bytes before the end counts as failure too; otherwise the loop would never
            // finish.
            if (read <= 0)
                return std::nullopt;
            done += static_cast<sqfs_u64>(read);
        }
        return bytes;
    }

    // The name of the first .desktop file (or link to one) in the top-level folder.
    std::optional<std::string> topLevelDesktopFile() const
    {
        Inode root;
        if (Acquire(root, [&](auto* out) { return sqfs_dir_reader_get_root_inode(m_directories.get(), out); }) != 0 ||
            sqfs_dir_reader_open_dir(m_directories.get(), root.get(), 0) != 0)
            return std::nullopt;
        // The cap bounds the work on a huge folder. The end of the folder also gives a nonzero
        // result, so it leaves through the same return as an error.
        for (int i = 0; i < limits::MaxTopLevelEntries; ++i) {
            DirectoryEntry entry;
            if (Acquire(entry, [&](auto* out) { return sqfs_dir_reader_read(m_directories.get(), out); }) != 0)
                return std::nullopt;
            // SquashFS stores a name's length less one: a size of 10 stands for the 11 characters
            // of "app.desktop".
            const std::string name(reinterpret_cast<const char*>(entry->name), std::size_t{entry->size} + 1);
            const bool fileOrLink = entry->type == SQFS_INODE_FILE || entry->type == SQFS_INODE_SLINK;
            // More than 8 characters, so that a file called just ".desktop" does not count.
            if (fileOrLink && name.size() > 8 && name.ends_with(".desktop"))
                return name;
        }
        return std::nullopt;
    }

private:
    SquashfsImage(const iconread::ByteSource& source, std::uint64_t offset)
        : m_window{{{KeepWindow, nullptr}, ReadWindow, RefuseWrite, WindowSize, RefuseTruncate}, &source, offset}
    {
    }

    bool open()
    {
        sqfs_file_t* file = &m_window.File;
        // The fragment count is checked before the table it sizes is loaded below.
        if (sqfs_super_read(&m_super, file) != 0 || m_super.fragment_entry_count > limits::MaxFragments)
            return false;
        sqfs_compressor_config_t config = {};
        if (sqfs_compressor_config_init(&config, static_cast<SQFS_COMPRESSOR>(m_super.compression_id),
                                        m_super.block_size, SQFS_COMP_FLAG_UNCOMPRESS) != 0 ||
            Acquire(m_compressor, [&](auto* out) { return sqfs_compressor_create(&config, out); }) != 0)
            return false;
        m_directories.reset(sqfs_dir_reader_create(&m_super, m_compressor.get(), file, 0));
        m_data.reset(sqfs_data_reader_create(file, m_super.block_size, m_compressor.get(), 0));
        // The ends of files, and whole small files, may be stored in shared fragment blocks, which
        // the data reader finds through this table.
        return m_directories && m_data && sqfs_data_reader_load_fragment_table(m_data.get(), &m_super) == 0;
    }

    Inode find(const PathParts& path) const
    {
        // The null start node makes the lookup begin at the image's root.
        Inode inode;
        if (path.empty() ||
            Acquire(inode, [&](auto* out) {
                return sqfs_dir_reader_find_by_path(m_directories.get(), nullptr, JoinParts(path).c_str(), out);
            }) != 0)
            return nullptr;
        return inode;
    }

    static bool IsLink(const sqfs_inode_generic_t& node)
    {
        return node.base.type == SQFS_INODE_SLINK || node.base.type == SQFS_INODE_EXT_SLINK;
    }

    static std::string LinkTarget(const sqfs_inode_generic_t& node)
    {
        // Both kinds of link store the target's length at the same place; the target itself is the payload.
        const std::size_t size = std::min<std::size_t>(node.data.slink.target_size, node.payload_bytes_used);
        return std::string(reinterpret_cast<const char*>(node.extra), size);
    }

    // The order of the members matters: they are destroyed from the last to the first, so both
    // readers go before the compressor and the window they were made with.
    ImageWindow m_window;
    sqfs_super_t m_super = {};
    Compressor m_compressor;
    DirectoryReader m_directories;
    DataReader m_data;
};

bool IsPictureName(const std::string& name)
{
    return name.ends_with(".png") || name.ends_with(".svg") || name.ends_with(".svgz") || name.ends_with(".xpm");
}

// Where an Icon= name may be found in the image: beside the .desktop file, else in hicolor, the largest first.
std::vector<PathParts> IconCandidates(const std::string& name)
{
    std::vector<PathParts> candidates;
    // A name with a picture's ending is tried as it stands, and only in the top-level folder.
    if (IsPictureName(name))
        return {{name}};
    // The name "app" gives 13 paths: app.png and app.svg, ten hicolor sizes starting with
    // usr/share/icons/hicolor/256x256/apps/app.png, and the scalable app.svg.
    for (const char* suffix : {".png", ".svg"})
        candidates.push_back({name + suffix});
    for (const char* size : HicolorSizes)
        candidates.push_back({"usr", "share", "icons", "hicolor", size, "apps", name + ".png"});
    candidates.push_back({"usr", "share", "icons", "hicolor", "scalable", "apps", name + ".svg"});
    return candidates;
}

std::optional<NamedBytes> PictureInImage(const SquashfsImage& image, const PathParts& path)
{
    std::optional<std::vector<std::uint8_t>> bytes = image.readFile(path, limits::MaxPictureFileBytes);
    if (!bytes)
        return std::nullopt;
    // The name is the path that was asked for, even when the bytes came through a link.
    return NamedBytes{JoinParts(path), std::move(*bytes)};
}

std::optional<NamedBytes> DesktopFileIcon(const SquashfsImage& image, const LauncherIconReader& launcherIcon)
{
    const std::optional<std::string> desktop = image.topLevelDesktopFile();
    const std::optional<std::vector<std::uint8_t>> text =
        desktop ? image.readFile({*desktop}, limits::MaxDesktopEntryBytes) : std::nullopt;
    if (!text)
        return std::nullopt;
    const std::optional<std::string> icon =
        launcherIcon(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
    // A name, not a path: the image's own icon is looked for inside the image only.
    if (!icon || icon->find('/') != std::string::npos || *icon == "." || *icon == "..")
        return std::nullopt;
    // The first candidate that can be read wins; one that is absent or over the limit is passed
    // over.
    for (const PathParts& candidate : IconCandidates(*icon)) {
        if (std::optional<NamedBytes> picture = PictureInImage(image, candidate))
            return picture;
    }
    return std::nullopt;
}

} // namespace

std::optional<NamedBytes> SquashfsImageIcon(const iconread::ByteSource& source, std::uint64_t imageOffset,
                                            const LauncherIconReader& launcherIcon)
{
    const std::unique_ptr<SquashfsImage> image = SquashfsImage::Open(source, imageOffset);
    if (!image)
        return std::nullopt;
    if (std::optional<NamedBytes> dirIcon = PictureInImage(*image, {".DirIcon"}))
        return dirIcon;
    return DesktopFileIcon(*image, launcherIcon);
}

} // namespace carriers
