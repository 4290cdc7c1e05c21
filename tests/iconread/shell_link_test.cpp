// The shortcut reader on hand-built shortcuts: the field layouts the window tests' shortcuts do not use (ANSI string
// data, Unicode link information, link information to be ignored, an item-ID list to skip), and the fields taken.
#include "iconformat/limits.h"
#include "iconread/shell_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace iconread {
namespace {

// Builds shortcuts byte by byte and checks which fields ReadShellLink takes from them. The append
// methods return the object, so a shortcut is written as one chain in file order: header, then the
// parts its flags announce, then a closing zero. Nothing computes sizes, counts or terminators;
// each test states them itself, which lets it state unusual ones. Read passes the finished bytes
// to the reader through a MemorySource.
class Bytes
{
public:
    Bytes& u16(std::uint32_t Value) { return put(Value, 2); }
    Bytes& u32(std::uint32_t Value) { return put(Value, 4); }
    Bytes& zeros(std::size_t Count) { m_bytes.insert(m_bytes.end(), Count, 0); return *this; }
    Bytes& ansi(const std::string& Text) { m_bytes.insert(m_bytes.end(), Text.begin(), Text.end()); return *this; }
    Bytes& unicode(const std::u16string& Text)
    {
        for (const char16_t unit : Text)
            u16(unit);
        return *this;
    }
    // Writes the fixed 76-byte header, which is the 0x4C in its first field: 4 for the size, 16
    // for the class ID, 4 for the flags, 32 zeros, the icon index, the show command 1 and 12
    // zeros. Flags must match the parts appended afterwards.
    Bytes& header(std::uint32_t Flags, std::int32_t IconIndex)
    {
        u32(0x4C);
        for (const std::uint8_t b : {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00,
                                     0x00, 0x46})
            m_bytes.push_back(b);
        u32(Flags).zeros(32).u32(static_cast<std::uint32_t>(IconIndex)).u32(1).zeros(12);
        return *this;
    }
    const std::vector<std::uint8_t>& get() const { return m_bytes; }

private:
    // Low byte first: u32(0x24) appends 24 00 00 00. Bits above Width bytes are dropped.
    Bytes& put(std::uint32_t Value, int Width)
    {
        for (int i = 0; i < Width; ++i)
            m_bytes.push_back(static_cast<std::uint8_t>(Value >> (8 * i)));
        return *this;
    }
    std::vector<std::uint8_t> m_bytes;
};

std::optional<ShellLink> Read(const Bytes& Shortcut)
{
    return ReadShellLink(MemorySource(Shortcut.get()));
}

TEST(ShellLink, AnsiStringDataAfterAnItemList)
{
    Bytes shortcut;
    // The Unicode flag 0x80 is absent, so the string counts below are in bytes. The item list is a
    // size of 6 and six bytes to be skipped.
    shortcut.header(0x1 | 0x8 | 0x10 | 0x40, -101) // item list, relative path, working folder, icon; ANSI
        .u16(6).zeros(6)
        .u16(9).ansi("..\\a\\b.e")
        .ansi("x") // nine characters: the count, not a terminator, ends a string
        .u16(3).ansi("C:\\")
        .u16(12).ansi("app.exe,1\xe9\xff\x80")
        .u32(0);
    const std::optional<ShellLink> link = Read(shortcut);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->RelativeTarget, u"..\\a\\b.ex");
    EXPECT_EQ(link->WorkingDirectory, u"C:\\");
    // Each byte becomes the code unit of the same value, whatever the system's code page: 0x80
    // gives U+0080.
    EXPECT_EQ(link->IconLocation, u"app.exe,1\u00e9\u00ff\u0080");
    EXPECT_EQ(link->IconIndex, -101);
}

TEST(ShellLink, UnicodeLinkInformationBeforeAnsi)
{
    // Header of 0x24 bytes: the Unicode local base path and suffix win over the ANSI ones.
    const std::u16string base = u"C:\\Programme\\\u00c4pp\\";
    const std::u16string suffix = u"app.exe";
    const std::uint32_t ansiBase = 0x24;
    const std::uint32_t ansiSuffix = ansiBase + 8;
    const std::uint32_t unicodeBase = ansiSuffix + 4;
    // Offsets count from the start of the link information, and each string includes its
    // terminator. Base has 17 units, so it takes 36 bytes from 48 and the suffix starts at 84; its
    // 16 bytes bring the size to 100.
    const std::uint32_t unicodeSuffix = unicodeBase + static_cast<std::uint32_t>(base.size() + 1) * 2;
    const std::uint32_t size = unicodeSuffix + static_cast<std::uint32_t>(suffix.size() + 1) * 2;
    Bytes shortcut;
    shortcut.header(0x2 | 0x80, 0)
        .u32(size).u32(0x24).u32(1).u32(0).u32(ansiBase).u32(0).u32(ansiSuffix).u32(unicodeBase).u32(unicodeSuffix)
        .ansi("C:\\old\\").zeros(1).ansi("x.e").zeros(1)
        .unicode(base).u16(0).unicode(suffix).u16(0)
        .u32(0);
    const std::optional<ShellLink> link = Read(shortcut);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->LocalTarget, base + suffix);
}

TEST(ShellLink, LinkInformationToBeIgnored)
{
    Bytes shortcut;
    // The block must still be stepped over by its size of 36, or the icon string after it would be
    // read from the wrong place.
    shortcut.header(0x2 | 0x40 | 0x80 | 0x100, 0) // link information present, but ForceNoLinkInfo
        .u32(0x1C + 8).u32(0x1C).u32(1).u32(0).u32(0x1C).u32(0).u32(0x1C + 7).ansi("C:\\a.ex").zeros(1)
        .u16(5).unicode(u"b.ico")
        .u32(0);
    const std::optional<ShellLink> link = Read(shortcut);
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->LocalTarget.empty());
    EXPECT_EQ(link->IconLocation, u"b.ico");
}

TEST(ShellLink, RefusedOrCut)
{
    Bytes notLink;
    // The size field is right and the class ID is zeros, so only the ID can cause the refusal.
    notLink.u32(0x4C).zeros(100);
    EXPECT_FALSE(Read(notLink)) << "another class ID";
    Bytes unterminated;
    // The path's four characters fill the block to its end at 32 bytes, leaving no room for a
    // terminator.
    unterminated.header(0x2, 0).u32(0x1C + 4).u32(0x1C).u32(1).u32(0).u32(0x1C).u32(0).u32(0x1C).ansi("C:\\a");
    const std::optional<ShellLink> link = Read(unterminated);
    ASSERT_TRUE(link) << "an unterminated path is dropped, not the shortcut";
    EXPECT_TRUE(link->LocalTarget.empty());
    const std::vector<std::uint8_t> large(limits::MaxShellLinkBytes + 1, 0);
    // A valid header is put at the front so that the size, one byte over the limit, is the reason
    // for refusal.
    std::vector<std::uint8_t> prefix = Bytes().header(0, 0).get();
    std::vector<std::uint8_t> huge = large;
    std::copy(prefix.begin(), prefix.end(), huge.begin());
    EXPECT_FALSE(ReadShellLink(MemorySource(huge))) << "larger than a shortcut may be";
}

} // namespace
} // namespace iconread
