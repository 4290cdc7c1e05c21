// Where an ELF image ends (the runtime of an AppImage): real programs of the system's compiler, with readelf as the
// second opinion, and hand-built 32-bit big-endian and section-less files for the fields the compiler does not make.
#include "icon_fixtures.h"

#include "iconread/elf_image.h"

#include <gtest/gtest.h>

#include <regex>

namespace iconread {
namespace {

// readelf's figures of a file: the section header table's end, or the largest section end when that is later.
std::uint64_t ReadelfImageEnd(const std::filesystem::path& Program)
{
    const test::CommandResult headers = test::RunCommand("readelf -hSW '" + Program.string() + "'");
    EXPECT_EQ(headers.Status, 0) << headers.Output;
    std::smatch match;
    std::uint64_t start = 0;
    std::uint64_t size = 0;
    std::uint64_t count = 0;
    if (std::regex_search(headers.Output, match, std::regex(R"(Start of section headers:\s+(\d+))")))
        start = std::stoull(match[1]);
    if (std::regex_search(headers.Output, match, std::regex(R"(Size of section headers:\s+(\d+))")))
        size = std::stoull(match[1]);
    if (std::regex_search(headers.Output, match, std::regex(R"(Number of section headers:\s+(\d+))")))
        count = std::stoull(match[1]);
    std::uint64_t end = start + size * count;
    // "[Nr] Name Type Address Off Size ...": offset and size in hexadecimal, NOBITS sections take no room.
    const std::regex section(R"(\]\s+\S*\s+(\w+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+([0-9a-f]+))");
    for (auto line = std::sregex_iterator(headers.Output.begin(), headers.Output.end(), section);
         line != std::sregex_iterator(); ++line) {
        if ((*line)[1] != "NOBITS")
            end = std::max<std::uint64_t>(end, std::stoull((*line)[2], nullptr, 16) + std::stoull((*line)[3], nullptr, 16));
    }
    return end;
}

TEST(ElfImage, EndOfRealProgramsMatchesReadelf)
{
    const test::ScratchFolder scratch;
    for (const char* flags : {"-Os", "-O2 -g", "-Os -s"}) {
        const std::filesystem::path program = scratch.Path() / "runtime";
        const test::CommandResult built =
            test::RunCommand(std::string("printf 'int main(void){return 0;}\\n' | cc -x c - ") + flags + " -o '" +
                             program.string() + "' 2>&1");
        ASSERT_EQ(built.Status, 0) << built.Output;
        std::vector<std::uint8_t> bytes = test::ReadWholeFile(program);
        const std::uint64_t expected = ReadelfImageEnd(program);
        EXPECT_EQ(expected, bytes.size()) << flags; // the compiler puts the section table last
        bytes.resize(bytes.size() + 4096, 0xA5);    // what an AppImage appends
        const MemorySource source(bytes);
        EXPECT_EQ(ElfImageEnd(source), std::optional<std::uint64_t>(expected)) << flags;
    }
}

// A 32-bit big-endian ELF: header, then Sections section headers of 40 bytes at SectionTable, each section's
// offset, size and type as given.
struct Section
{
    std::uint32_t Type;
    std::uint32_t Offset;
    std::uint32_t Size;
};

void PutBig(std::vector<std::uint8_t>& Bytes, std::size_t Offset, std::uint32_t Value, int Width)
{
    for (int i = 0; i < Width; ++i)
        Bytes[Offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(Value >> (8 * (Width - 1 - i)));
}

std::vector<std::uint8_t> Elf32BigEndian(std::uint32_t SectionTable, const std::vector<Section>& Sections,
                                         std::size_t FileSize)
{
    std::vector<std::uint8_t> bytes(FileSize, 0);
    const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 2, 1, 0, 'A', 'I', 2};
    std::copy(std::begin(ident), std::end(ident), bytes.begin());
    PutBig(bytes, 32, SectionTable, 4);                                  // e_shoff
    PutBig(bytes, 46, 40, 2);                                            // e_shentsize
    PutBig(bytes, 48, static_cast<std::uint32_t>(Sections.size()), 2);  // e_shnum
    for (std::size_t i = 0; i < Sections.size(); ++i) {
        const std::size_t at = SectionTable + i * 40;
        PutBig(bytes, at + 4, Sections[i].Type, 4);
        PutBig(bytes, at + 16, Sections[i].Offset, 4);
        PutBig(bytes, at + 20, Sections[i].Size, 4);
    }
    return bytes;
}

// A file without sections: its segments (one, offset 0, FileSize bytes) say where it ends.
std::vector<std::uint8_t> Elf32Segments(std::uint32_t SegmentSize)
{
    std::vector<std::uint8_t> bytes = Elf32BigEndian(0, {}, 4096);
    PutBig(bytes, 28, 100, 4); // e_phoff
    PutBig(bytes, 42, 32, 2);  // e_phentsize
    PutBig(bytes, 44, 1, 2);   // e_phnum
    PutBig(bytes, 100 + 16, SegmentSize, 4); // p_filesz; p_offset stays 0
    return bytes;
}

TEST(ElfImage, HandBuiltFiles)
{
    struct Case
    {
        const char* What;
        std::vector<std::uint8_t> Bytes;
        std::optional<std::uint64_t> End;
    };
    std::vector<std::uint8_t> tablePast = Elf32BigEndian(200, {{1, 100, 50}}, 4096);
    PutBig(tablePast, 32, 4090, 4);
    std::vector<std::uint8_t> cut = Elf32BigEndian(200, {}, 4096);
    cut.resize(40);
    const std::vector<Case> cases = {
        {"32-bit big-endian, table last", Elf32BigEndian(1000, {{1, 100, 200}, {1, 300, 50}}, 4096), 1080},
        {"a section after the table", Elf32BigEndian(200, {{1, 100, 50}, {1, 600, 700}}, 4096), 1300},
        {"a NOBITS section takes no room", Elf32BigEndian(200, {{1, 100, 50}, {8, 600, 70000}}, 4096), 280},
        {"segments only", Elf32Segments(900), 900},
        {"a segment past the file", Elf32Segments(5000), std::nullopt},
        {"neither sections nor segments", Elf32BigEndian(0, {}, 4096), std::nullopt},
        {"a section past the file", Elf32BigEndian(200, {{1, 100, 5000}}, 4096), std::nullopt},
        {"the section table past the file", tablePast, std::nullopt},
        {"cut header", cut, std::nullopt},
    };
    for (const Case& sample : cases) {
        const MemorySource source(sample.Bytes);
        EXPECT_EQ(ElfImageEnd(source), sample.End) << sample.What;
    }
}

} // namespace
} // namespace iconread
