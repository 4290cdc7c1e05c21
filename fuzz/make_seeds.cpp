// Writes the fuzzer's seed corpus into the folder given: one small file of every kind the readers take (icon and
// cursor files with each frame kind, a bare DIB frame, an animated cursor, a Mac icon, a 16-bit NE program, PE32+ and PE32 programs and libraries
// linked from a resource script), made by the same fixtures as the tests so that the seeds follow the formats the
// tests check.
#include "icon_fixtures.h"
#include "program_fixtures.h"

#include <fstream>
#include <iostream>

namespace {

using namespace iconread::test;

std::vector<std::uint8_t> SmallIcon(int BitCount, bool ZeroAlpha = false)
{
    const int colours = BitCount <= 8 ? 1 << BitCount : 0;
    const Pixels picture = Pattern(8, 8, colours, BitCount == 32 && !ZeroAlpha);
    return IconFile({{DibFrame(picture, BitCount, ZeroAlpha), 8, 8, BitCount}});
}

// A small Mac icon: a 16x16 ARGB element of runs (ic04), a 16x16 RGB element of runs with its mask (is32, s8mk), and
// a PNG element (ic11).
std::vector<std::uint8_t> MacIconFile()
{
    const auto element = [](const char* Type, std::vector<std::uint8_t> Data) {
        std::vector<std::uint8_t> out(Type, Type + 4);
        const std::uint32_t length = static_cast<std::uint32_t>(Data.size() + 8);
        for (const int shift : {24, 16, 8, 0})
            out.push_back(static_cast<std::uint8_t>(length >> shift));
        out.insert(out.end(), Data.begin(), Data.end());
        return out;
    };
    // 256 bytes of each plane: a run of 130, a run of 125 and a literal of one.
    const std::vector<std::uint8_t> plane = {0xff, 0x40, 0xfa, 0x80, 0x00, 0x20};
    std::vector<std::uint8_t> argb = {'A', 'R', 'G', 'B'};
    std::vector<std::uint8_t> rgb;
    for (int channel = 0; channel < 4; ++channel) {
        argb.insert(argb.end(), plane.begin(), plane.end());
        if (channel < 3)
            rgb.insert(rgb.end(), plane.begin(), plane.end());
    }
    std::vector<std::uint8_t> body;
    for (const auto& part : {element("ic04", argb), element("is32", rgb), element("s8mk", std::vector<std::uint8_t>(256, 0x80)),
                             element("ic11", PngFrame(Pattern(8, 8, 0, true)))})
        body.insert(body.end(), part.begin(), part.end());
    std::vector<std::uint8_t> file = element("icns", body);
    return file;
}

} // namespace

int main(int Count, char** Arguments)
{
    if (Count != 2) {
        std::cerr << "usage: iconread_fuzz_seeds FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder = Arguments[1];
    std::filesystem::create_directories(folder);

    for (const int bits : {1, 4, 8, 24, 32})
        WriteFile(folder / ("frame" + std::to_string(bits) + ".ico"), SmallIcon(bits));
    WriteFile(folder / "zero-alpha.ico", SmallIcon(32, true));
    const std::vector<std::uint8_t> mixed =
        IconFile({{DibFrame(Pattern(16, 16, 16), 4), 16, 16, 4},
                  {DibFrame(Pattern(12, 12, 0, true), 32), 12, 12, 32},
                  {PngFrame(Pattern(8, 8, 0, true)), 8, 8, 32}});
    WriteFile(folder / "mixed.ico", mixed);
    WriteFile(folder / "cursor.cur", IconFile({{DibFrame(Pattern(8, 8, 2), 1), 8, 8, 1}}, 2));
    WriteFile(folder / "frame.dib", DibFrame(Pattern(8, 8, 200), 8));
    WriteFile(folder / "ne.exe", MakeNeProgram().Bytes);
    WriteFile(folder / "ne-groups.icl", MakeNeGroupLibrary());
    WriteFile(folder / "animated.ani", AnimatedCursorFile({SmallIcon(4), IconFile({{DibFrame(Pattern(8, 8, 2), 1), 8, 8, 1}}, 2)}, {1, 0}));
    WriteFile(folder / "mac.icns", MacIconFile());

    std::ofstream(folder / "icons.rc") << "ZED ICON \"mixed.ico\"\n7 ICON \"frame8.ico\"\nHAND CURSOR \"cursor.cur\"\n";
    int status = 0;
    for (const Toolchain& tools : Toolchains()) {
        const CommandResult linked =
            LinkResourceProgram(tools, folder, "icons.rc", folder / (std::string(tools.Name) + ".exe"));
        if (linked.Status != 0) {
            std::cerr << tools.Name << ": " << linked.Output;
            status = 1;
        }
    }
    // Only the seeds stay: the script and the object files are not inputs.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const auto extension = entry.path().extension();
        if (extension == ".rc" || extension == ".o")
            std::filesystem::remove(entry.path());
    }
    return status;
}
