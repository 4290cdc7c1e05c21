#include "iconconv/palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace iconconv {
namespace {

constexpr COLORREF Black = RGB(0, 0, 0);

// N distinct colours spread over the cube, none of them black; repeated to 1024 pixels (a 32 × 32 picture).
std::vector<COLORREF> ManyColours(std::size_t Distinct, bool WithBlack)
{
    std::vector<COLORREF> Pixels;
    for (std::size_t I = 0; Pixels.size() < 1024; ++I) {
        const std::size_t N = I % Distinct;
        Pixels.push_back(RGB(static_cast<std::uint8_t>(1 + (N * 37) % 255), static_cast<std::uint8_t>((N * 91) % 256),
                             static_cast<std::uint8_t>((N * 53 + N / 7) % 256)));
    }
    if (WithBlack)
        Pixels[100] = Pixels[500] = Black;
    return Pixels;
}

std::size_t DistinctCount(const std::vector<COLORREF>& Pixels)
{
    return std::set<COLORREF>(Pixels.begin(), Pixels.end()).size();
}

std::vector<std::uint8_t> Indices(const std::vector<COLORREF>& Pixels, const Palette256& Palette)
{
    std::vector<std::uint8_t> Out(Pixels.size());
    MapToPalette(Pixels, Palette, Out);
    return Out;
}

struct PaletteCase
{
    const char* Name;
    std::size_t Distinct;
    bool WithBlack;
};

// Every row of both tables.
class PaletteTest : public ::testing::TestWithParam<PaletteCase>
{};
// At most 256 distinct colours.
class ExactPaletteTest : public PaletteTest
{};
// More than 256.
class QuantizedPaletteTest : public PaletteTest
{};

TEST_P(PaletteTest, KeepsBlackOnBlackZeroesUnusedEntriesAndIsDeterministic)
{
    const std::vector<COLORREF> Pixels = ManyColours(GetParam().Distinct, GetParam().WithBlack);
    const Palette256 Palette = BuildPalette(Pixels);
    const std::vector<std::uint8_t> Mapped = Indices(Pixels, Palette);

    ASSERT_LE(Palette.Used, 256U);
    for (std::size_t I = 0; I < Palette.Entries.size(); ++I) {
        EXPECT_EQ(Palette.Entries[I].rgbReserved, 0) << I;
        if (I >= Palette.Used) {
            EXPECT_EQ(Palette.Entries[I], RGBQUAD{}) << I;
        }
    }
    for (std::size_t I = 0; I < Pixels.size(); ++I)
        if (Pixels[I] == Black) {
            EXPECT_EQ(ColourOf(Palette.Entries[Mapped[I]]), Black);
        }

    const Palette256 Again = BuildPalette(Pixels);
    EXPECT_EQ(Again.Entries, Palette.Entries);
    EXPECT_EQ(Indices(Pixels, Again), Mapped);
}

TEST_P(ExactPaletteTest, HoldsThePictureColoursAndIsLossless)
{
    const std::vector<COLORREF> Pixels = ManyColours(GetParam().Distinct, GetParam().WithBlack);
    ASSERT_LE(DistinctCount(Pixels), 256U);
    const Palette256 Palette = BuildPalette(Pixels);
    EXPECT_EQ(Palette.Used, DistinctCount(Pixels));
    const std::vector<std::uint8_t> Mapped = Indices(Pixels, Palette);
    for (std::size_t I = 0; I < Pixels.size(); ++I) {
        ASSERT_EQ(ColourOf(Palette.Entries[Mapped[I]]), Pixels[I]) << I;
    }
    if (GetParam().WithBlack) {
        EXPECT_EQ(ColourOf(Palette.Entries[0]), Black);
    }
}

TEST_P(QuantizedPaletteTest, StaysCloseToTheOriginal)
{
    const std::vector<COLORREF> Pixels = ManyColours(GetParam().Distinct, GetParam().WithBlack);
    ASSERT_GT(DistinctCount(Pixels), 256U);
    const Palette256 Palette = BuildPalette(Pixels);
    EXPECT_EQ(Palette.Used, 256U);
    const std::vector<std::uint8_t> Mapped = Indices(Pixels, Palette);
    // A fixed 6×6×6 halftone palette is off by up to 25 a channel; a median cut of ~1000 colours into 256
    // boxes does much better on average.
    double Error = 0;
    for (std::size_t I = 0; I < Pixels.size(); ++I) {
        const COLORREF Got = ColourOf(Palette.Entries[Mapped[I]]);
        Error += std::abs(GetRValue(Got) - GetRValue(Pixels[I])) + std::abs(GetGValue(Got) - GetGValue(Pixels[I])) +
                 std::abs(GetBValue(Got) - GetBValue(Pixels[I]));
    }
    EXPECT_LT(Error / (3.0 * static_cast<double>(Pixels.size())), 12.0);
    if (GetParam().WithBlack) {
        EXPECT_EQ(ColourOf(Palette.Entries[0]), Black);
    }
}

// The one-pass form an 8-bit read uses gives the same palette; exact palettes give the same indices, quantized
// ones an entry of the palette for every pixel, black on black, close to the picture.
TEST_P(PaletteTest, QuantizePictureGivesTheSamePaletteAndUsableIndices)
{
    const std::vector<COLORREF> Pixels = ManyColours(GetParam().Distinct, GetParam().WithBlack);
    std::vector<std::uint8_t> Mapped(Pixels.size(), 0xEE);
    const Palette256 Palette = QuantizePicture(Pixels, Mapped);
    EXPECT_EQ(Palette.Entries, BuildPalette(Pixels).Entries);
    if (DistinctCount(Pixels) <= 256) {
        EXPECT_EQ(Mapped, Indices(Pixels, Palette));
        return;
    }
    double Error = 0;
    for (std::size_t I = 0; I < Pixels.size(); ++I) {
        ASSERT_LT(Mapped[I], Palette.Used);
        const COLORREF Got = ColourOf(Palette.Entries[Mapped[I]]);
        if (Pixels[I] == Black) {
            EXPECT_EQ(Got, Black);
        }
        Error += std::abs(GetRValue(Got) - GetRValue(Pixels[I])) + std::abs(GetGValue(Got) - GetGValue(Pixels[I])) +
                 std::abs(GetBValue(Got) - GetBValue(Pixels[I]));
    }
    EXPECT_LT(Error / (3.0 * static_cast<double>(Pixels.size())), 12.0);
}

const auto ExactRows = ::testing::Values(PaletteCase{"OneColour", 1, false}, PaletteCase{"OneWithBlack", 1, true},
                                         PaletteCase{"Exactly256", 256, false},
                                         PaletteCase{"255PlusBlack", 255, true});
const auto QuantizedRows = ::testing::Values(PaletteCase{"257Colours", 257, false},
                                             PaletteCase{"1000WithBlack", 1000, true},
                                             PaletteCase{"1024NoBlack", 1024, false});
std::string RowName(const ::testing::TestParamInfo<PaletteCase>& Info) { return Info.param.Name; }

INSTANTIATE_TEST_SUITE_P(Exact, PaletteTest, ExactRows, RowName);
INSTANTIATE_TEST_SUITE_P(Quantized, PaletteTest, QuantizedRows, RowName);
INSTANTIATE_TEST_SUITE_P(Palette, ExactPaletteTest, ExactRows, RowName);
INSTANTIATE_TEST_SUITE_P(Palette, QuantizedPaletteTest, QuantizedRows, RowName);

// Eight colours cover three quarters of the picture (96 pixels each), each with a one-pixel colour six steps of red
// away; 248 one-pixel colours lie on a coarse grid. 264 colours: some entries must be shared. `CloseTogether` puts
// the eight close to one another (about 20 apart, the grid is about 42), otherwise they sit in far-apart grid cells.
std::vector<COLORREF> FewColoursCoverMostOfThePicture(bool CloseTogether, std::vector<COLORREF>& Heavy)
{
    std::vector<COLORREF> Pixels;
    for (int I = 0; I < 8; ++I) {
        const auto Channel = [](int Value) { return static_cast<std::uint8_t>(Value); };
        const COLORREF Colour = CloseTogether ? RGB(Channel(60 + 17 * I), Channel(200 - 9 * I), Channel(90 + 5 * I))
                                              : RGB(Channel(24 + 84 * (I & 1)), Channel(25 + 82 * ((I >> 1) & 1)),
                                                    Channel(31 + 98 * ((I >> 2) & 1)));
        Heavy.push_back(Colour);
        Pixels.insert(Pixels.end(), 96, Colour);
        Pixels.push_back(Colour + 6); // red is the low byte
    }
    for (int R = 0; R < 7 && Pixels.size() < 1024; ++R)
        for (int G = 0; G < 7 && Pixels.size() < 1024; ++G)
            for (int B = 0; B < 6 && Pixels.size() < 1024; ++B)
                Pixels.push_back(RGB(static_cast<std::uint8_t>(3 + 42 * R), static_cast<std::uint8_t>(5 + 41 * G),
                                     static_cast<std::uint8_t>(7 + 49 * B)));
    return Pixels;
}

void ExpectHeavyColoursExact(bool CloseTogether)
{
    std::vector<COLORREF> Heavy;
    const std::vector<COLORREF> Pixels = FewColoursCoverMostOfThePicture(CloseTogether, Heavy);
    ASSERT_EQ(Pixels.size(), 1024U);
    ASSERT_EQ(DistinctCount(Pixels), 264U);
    const Palette256 Palette = BuildPalette(Pixels);
    for (const COLORREF Colour : Heavy)
        EXPECT_EQ(ColourOf(Palette.Entries[NearestPaletteIndex(Palette, Colour)]), Colour) << std::hex << Colour;
}

// Each big area shares its entry with its one-pixel neighbour at most, and the shared entry is the mean by pixels:
// the area's exact colour. A quantizer that counts each colour once gives the shared entry the middle of the two
// and shifts every pixel of the area (seven of the eight here).
TEST(QuantizerWeights, SharedEntriesKeepTheColourOfTheBigAreas)
{
    ExpectHeavyColoursExact(false);
}

// The big areas lie closer to one another than the one-pixel colours do: a median cut that picked the next box to
// split by its colour range alone would leave two of them (192 pixels) sharing an entry halfway between them while
// one-pixel colours keep entries of their own. Weighing a box by the error of its pixels keeps all eight exact.
TEST(QuantizerWeights, BigAreasCloseTogetherKeepTheirOwnEntries)
{
    ExpectHeavyColoursExact(true);
}

TEST(PaletteEdges, EmptyPictureGivesAllZeroPalette)
{
    const Palette256 Palette = BuildPalette({});
    EXPECT_EQ(Palette.Used, 0U);
    EXPECT_EQ(Palette.Entries, Palette256{}.Entries);
}

// The colour count keeps its table between calls and clears it only now and then. A picture, then a run of
// pictures of other colours, then the first picture's colours met in the other order (so numbered otherwise):
// for runs of many lengths the last picture still gives the palette and indices of a call of its own.
TEST(PaletteEdges, ColoursOfEarlierCallsNeverLeakIntoALaterOne)
{
    const std::vector<COLORREF> Forward = ManyColours(300, false);
    const std::vector<COLORREF> Backward(Forward.rbegin(), Forward.rend());
    std::vector<COLORREF> Others(1024);
    for (std::size_t I = 0; I < Others.size(); ++I) // full blue, equal red and green
        Others[I] = RGB(static_cast<std::uint8_t>(I % 64 * 4 + 3), static_cast<std::uint8_t>(I % 64 * 4 + 3), 255);
    std::vector<std::uint8_t> Expected(Backward.size());
    const Palette256 ExpectedPalette = QuantizePicture(Backward, Expected);
    std::vector<std::uint8_t> Mapped(Forward.size());
    for (int Run = 0; Run < 200; ++Run) {
        QuantizePicture(Forward, Mapped);
        for (int Other = 0; Other < Run; ++Other)
            QuantizePicture(Others, Mapped);
        ASSERT_EQ(QuantizePicture(Backward, Mapped).Entries, ExpectedPalette.Entries) << "run " << Run;
        ASSERT_EQ(Mapped, Expected) << "run " << Run;
    }
}

TEST(PaletteEdges, TooFewIndicesIsRefused)
{
    const std::vector<COLORREF> Pixels(4, Black);
    std::vector<std::uint8_t> Out(3);
    EXPECT_THROW(MapToPalette(Pixels, BuildPalette(Pixels), Out), std::invalid_argument);
    EXPECT_THROW(QuantizePicture(Pixels, Out), std::invalid_argument);
}

} // namespace
} // namespace iconconv
