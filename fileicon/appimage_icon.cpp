#include "fileicon/appimage_icon.h"

#include "fileicon/embedded_icon.h"
#include "fileicon/key_file.h"
#include "fileicon/picture.h"

#include "iconread/elf_image.h"

#include <sqfs/compressor.h>
#include <sqfs/data_reader.h>
#include <sqfs/dir.h>
#include <sqfs/dir_reader.h>
#include <sqfs/error.h>
#include <sqfs/inode.h>
#include <sqfs/io.h>
#include <sqfs/super.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace fileicon {
namespace {

// Fragment table entries accepted (16 bytes each, all read at once by libsquashfs); an AppImage holds at most one
// per file of its image, and the count is the superblock's word: a hostile one would have the table allocated first.
constexpr sqfs_u32 MaxFragments = 1U << 20;
// Entries of the top-level folder looked at for a .desktop file; an AppImage's holds a handful.
constexpr int MaxTopLevelEntries = 4096;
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
static_assert(offsetof(ImageWindow, File) == 0);

int ReadWindow(sqfs_file_t* File, sqfs_u64 Offset, void* Buffer, size_t Size)
{
    const auto* window = reinterpret_cast<const ImageWindow*>(File);
    const std::uint64_t size = window->Source->Size() - window->Offset;
    if (Offset > size || Size > size - Offset)
        return SQFS_ERROR_OUT_OF_BOUNDS;
    const bool read = window->Source->Read(window->Offset + Offset, std::span(static_cast<std::uint8_t*>(Buffer), Size));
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

sqfs_u64 WindowSize(const sqfs_file_t* File)
{
    const auto* window = reinterpret_cast<const ImageWindow*>(File);
    return window->Source->Size() - window->Offset;
}

void KeepWindow(sqfs_object_t*) {} // owned by the reader, not by libsquashfs

struct ObjectDeleter
{
    void operator()(void* Object) const { sqfs_destroy(Object); }
};
struct MemoryDeleter
{
    void operator()(void* Memory) const { sqfs_free(Memory); }
};
using Compressor = std::unique_ptr<sqfs_compressor_t, ObjectDeleter>;
using DirectoryReader = std::unique_ptr<sqfs_dir_reader_t, ObjectDeleter>;
using DataReader = std::unique_ptr<sqfs_data_reader_t, ObjectDeleter>;
using Inode = std::unique_ptr<sqfs_inode_generic_t, MemoryDeleter>;
using DirectoryEntry = std::unique_ptr<sqfs_dir_entry_t, MemoryDeleter>;

using PathParts = std::vector<std::string>;

// Fills an owner through a C call that hands out a new object by an out-parameter: Call(&raw) is 0 on success.
template <typename Owner, typename Call>
int Acquire(Owner& Target, Call&& Function)
{
    typename Owner::pointer raw = nullptr;
    const int result = Function(&raw);
    Target.reset(raw);
    return result;
}

// A link's target taken from the link's folder; null when it climbs out of the image's root.
std::optional<PathParts> LinkTargetParts(PathParts Folder, const std::string& Target)
{
    if (!Target.empty() && Target.front() == '/')
        Folder.clear(); // an absolute link names the image's own root: the image is the AppImage's whole world
    std::size_t start = 0;
    while (start <= Target.size()) {
        const std::size_t end = std::min(Target.find('/', start), Target.size());
        const std::string part = Target.substr(start, end - start);
        if (part == "..") {
            if (Folder.empty())
                return std::nullopt;
            Folder.pop_back();
        } else if (!part.empty() && part != ".") {
            Folder.push_back(part);
        }
        start = end + 1;
    }
    if (Folder.empty())
        return std::nullopt;
    return Folder;
}

std::string JoinParts(const PathParts& Parts)
{
    std::string path;
    for (const std::string& part : Parts)
        path += (path.empty() ? "" : "/") + part;
    return path;
}

class SquashfsImage
{
public:
    static std::unique_ptr<SquashfsImage> Open(const iconread::ByteSource& Source, std::uint64_t Offset)
    {
        auto image = std::unique_ptr<SquashfsImage>(new SquashfsImage(Source, Offset));
        return image->open() ? std::move(image) : nullptr;
    }

    // A regular file's bytes, at most Limit of them, following a link at Path once; null for anything else.
    std::optional<QByteArray> readFile(const PathParts& Path, qint64 Limit) const
    {
        Inode inode = find(Path);
        if (inode && IsLink(*inode)) {
            const std::optional<PathParts> target =
                LinkTargetParts(PathParts(Path.begin(), Path.end() - 1), LinkTarget(*inode));
            inode = target ? find(*target) : nullptr;
        }
        sqfs_u64 size = 0;
        if (!inode || sqfs_inode_get_file_size(inode.get(), &size) != 0 || size == 0 ||
            size > static_cast<sqfs_u64>(Limit))
            return std::nullopt;
        QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
        sqfs_u64 done = 0;
        while (done < size) {
            const sqfs_s32 read = sqfs_data_reader_read(m_data.get(), inode.get(), done, bytes.data() + done,
                                                        static_cast<sqfs_u32>(size - done));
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
        if (Acquire(root, [&](auto* Out) { return sqfs_dir_reader_get_root_inode(m_directories.get(), Out); }) != 0 ||
            sqfs_dir_reader_open_dir(m_directories.get(), root.get(), 0) != 0)
            return std::nullopt;
        for (int i = 0; i < MaxTopLevelEntries; ++i) {
            DirectoryEntry entry;
            if (Acquire(entry, [&](auto* Out) { return sqfs_dir_reader_read(m_directories.get(), Out); }) != 0)
                return std::nullopt;
            const std::string name(reinterpret_cast<const char*>(entry->name), std::size_t{entry->size} + 1);
            const bool fileOrLink = entry->type == SQFS_INODE_FILE || entry->type == SQFS_INODE_SLINK;
            if (fileOrLink && name.size() > 8 && name.ends_with(".desktop"))
                return name;
        }
        return std::nullopt;
    }

private:
    SquashfsImage(const iconread::ByteSource& Source, std::uint64_t Offset)
        : m_window{{{KeepWindow, nullptr}, ReadWindow, RefuseWrite, WindowSize, RefuseTruncate}, &Source, Offset}
    {
    }

    bool open()
    {
        sqfs_file_t* file = &m_window.File;
        if (sqfs_super_read(&m_super, file) != 0 || m_super.fragment_entry_count > MaxFragments)
            return false;
        sqfs_compressor_config_t config = {};
        if (sqfs_compressor_config_init(&config, static_cast<SQFS_COMPRESSOR>(m_super.compression_id),
                                        m_super.block_size, SQFS_COMP_FLAG_UNCOMPRESS) != 0 ||
            Acquire(m_compressor, [&](auto* Out) { return sqfs_compressor_create(&config, Out); }) != 0)
            return false;
        m_directories.reset(sqfs_dir_reader_create(&m_super, m_compressor.get(), file, 0));
        m_data.reset(sqfs_data_reader_create(file, m_super.block_size, m_compressor.get(), 0));
        return m_directories && m_data && sqfs_data_reader_load_fragment_table(m_data.get(), &m_super) == 0;
    }

    Inode find(const PathParts& Path) const
    {
        Inode inode;
        if (Path.empty() ||
            Acquire(inode, [&](auto* Out) {
                return sqfs_dir_reader_find_by_path(m_directories.get(), nullptr, JoinParts(Path).c_str(), Out);
            }) != 0)
            return nullptr;
        return inode;
    }

    static bool IsLink(const sqfs_inode_generic_t& Node)
    {
        return Node.base.type == SQFS_INODE_SLINK || Node.base.type == SQFS_INODE_EXT_SLINK;
    }

    static std::string LinkTarget(const sqfs_inode_generic_t& Node)
    {
        // Both kinds of link store the target's length at the same place; the target itself is the payload.
        const std::size_t size = std::min<std::size_t>(Node.data.slink.target_size, Node.payload_bytes_used);
        return std::string(reinterpret_cast<const char*>(Node.extra), size);
    }

    ImageWindow m_window;
    sqfs_super_t m_super = {};
    Compressor m_compressor;
    DirectoryReader m_directories;
    DataReader m_data;
};

bool IsPictureName(const std::string& Name)
{
    return Name.ends_with(".png") || Name.ends_with(".svg") || Name.ends_with(".svgz") || Name.ends_with(".xpm");
}

// Where an Icon= name may be found in the image: beside the .desktop file, else in hicolor, the largest first.
std::vector<PathParts> IconCandidates(const std::string& Name)
{
    std::vector<PathParts> candidates;
    if (IsPictureName(Name))
        return {{Name}};
    for (const char* suffix : {".png", ".svg"})
        candidates.push_back({Name + suffix});
    for (const char* size : HicolorSizes)
        candidates.push_back({"usr", "share", "icons", "hicolor", size, "apps", Name + ".png"});
    candidates.push_back({"usr", "share", "icons", "hicolor", "scalable", "apps", Name + ".svg"});
    return candidates;
}

std::shared_ptr<const IconSource> PictureInImage(const SquashfsImage& Image, const PathParts& Path,
                                                 const QString& AppImage, const QString& Identity)
{
    std::optional<QByteArray> bytes = Image.readFile(Path, MaxPictureFileBytes);
    if (!bytes)
        return nullptr;
    const QString name = QString::fromStdString(JoinParts(Path));
    return EmbeddedIconSource({std::move(*bytes), name, IconOrigin::AppImage, AppImage + QStringLiteral(": ") + name,
                               Identity.isEmpty() ? QString() : Identity + QLatin1Char(':') + name});
}

std::shared_ptr<const IconSource> DesktopFileIcon(const SquashfsImage& Image, const QString& AppImage,
                                                  const QString& Identity)
{
    const std::optional<std::string> desktop = Image.topLevelDesktopFile();
    const std::optional<QByteArray> text =
        desktop ? Image.readFile({*desktop}, static_cast<qint64>(MaxDesktopEntryBytes)) : std::nullopt;
    if (!text)
        return nullptr;
    const std::optional<std::string> icon =
        DesktopEntryIcon(std::string_view(text->constData(), static_cast<std::size_t>(text->size())), true,
                         DesktopEntryFile::Launcher);
    // A name, not a path: the image's own icon is looked for inside the image only.
    if (!icon || icon->find('/') != std::string::npos || *icon == "." || *icon == "..")
        return nullptr;
    for (const PathParts& candidate : IconCandidates(*icon)) {
        if (auto source = PictureInImage(Image, candidate, AppImage, Identity))
            return source;
    }
    return nullptr;
}

} // namespace

std::shared_ptr<const IconSource> AppImageIconSource(const iconread::ByteSource& Source, const QString& Path,
                                                     const QString& Identity)
{
    std::array<std::uint8_t, iconread::AppImageSniffBytes> head = {};
    if (Source.Size() < head.size() || !Source.Read(0, head) || !iconread::IsAppImageType2Header(head))
        return nullptr;
    const std::optional<std::uint64_t> imageOffset = iconread::ElfImageEnd(Source);
    if (!imageOffset || *imageOffset >= Source.Size())
        return nullptr;
    const std::unique_ptr<SquashfsImage> image = SquashfsImage::Open(Source, *imageOffset);
    if (!image)
        return nullptr;
    if (auto source = PictureInImage(*image, {".DirIcon"}, Path, Identity))
        return source;
    return DesktopFileIcon(*image, Path, Identity);
}

std::shared_ptr<const IconSource> AppImageIcon(const CarrierFile& File)
{
    return File.Source ? AppImageIconSource(*File.Source, File.Path, File.Identity) : nullptr;
}

} // namespace fileicon
