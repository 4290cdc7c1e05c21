#include "iconconv/palette.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace iconconv {
namespace {

constexpr COLORREF Black = RGB(0, 0, 0);

struct ColourCount
{
    COLORREF Colour = 0;
    std::uint32_t Count = 0;
};

// Distinct colours with their pixel counts, sorted by colour value.
std::vector<ColourCount> Histogram(std::span<const COLORREF> Pixels)
{
    std::vector<COLORREF> Sorted(Pixels.begin(), Pixels.end());
    for (COLORREF& Colour : Sorted)
        Colour &= 0xFFFFFFU;
    std::sort(Sorted.begin(), Sorted.end());
    std::vector<ColourCount> Counts;
    for (const COLORREF Colour : Sorted) {
        if (Counts.empty() || Counts.back().Colour != Colour)
            Counts.push_back({Colour, 0});
        ++Counts.back().Count;
    }
    return Counts;
}

std::uint8_t Channel(COLORREF Colour, int Which)
{
    return static_cast<std::uint8_t>((Colour >> (8 * Which)) & 0xFFU);
}

// A run [Begin, End) of the histogram that median cut treats as one box.
struct Box
{
    std::size_t Begin = 0;
    std::size_t End = 0;
};

struct Spread
{
    int Channel = 0;
    int Range = 0;
};

Spread WidestChannel(const std::vector<ColourCount>& Colours, const Box& Range)
{
    Spread Widest;
    for (int Which = 0; Which < 3; ++Which) {
        const auto [Low, High] = std::minmax_element(
            Colours.begin() + static_cast<std::ptrdiff_t>(Range.Begin),
            Colours.begin() + static_cast<std::ptrdiff_t>(Range.End),
            [Which](const ColourCount& A, const ColourCount& B) { return Channel(A.Colour, Which) < Channel(B.Colour, Which); });
        const int Extent = Channel(High->Colour, Which) - Channel(Low->Colour, Which);
        if (Extent > Widest.Range)
            Widest = {Which, Extent};
    }
    return Widest;
}

// Sorts the box along its widest channel and splits it where half of its pixels lie on each side.
std::pair<Box, Box> SplitAtMedian(std::vector<ColourCount>& Colours, const Box& Range, int Along)
{
    const auto First = Colours.begin() + static_cast<std::ptrdiff_t>(Range.Begin);
    const auto Last = Colours.begin() + static_cast<std::ptrdiff_t>(Range.End);
    std::sort(First, Last, [Along](const ColourCount& A, const ColourCount& B) {
        const auto KeyA = Channel(A.Colour, Along), KeyB = Channel(B.Colour, Along);
        return KeyA != KeyB ? KeyA < KeyB : A.Colour < B.Colour;
    });
    std::uint64_t Total = 0;
    for (auto It = First; It != Last; ++It)
        Total += It->Count;
    std::uint64_t Running = 0;
    std::size_t Split = Range.Begin;
    while (Split < Range.End - 1 && 2 * (Running + Colours[Split].Count) <= Total)
        Running += Colours[Split++].Count;
    Split = std::clamp(Split, Range.Begin + 1, Range.End - 1);
    return {Box{Range.Begin, Split}, Box{Split, Range.End}};
}

COLORREF MeanColour(const std::vector<ColourCount>& Colours, const Box& Range)
{
    std::uint64_t Sum[3] = {0, 0, 0};
    std::uint64_t Total = 0;
    for (std::size_t I = Range.Begin; I < Range.End; ++I) {
        for (int Which = 0; Which < 3; ++Which)
            Sum[Which] += std::uint64_t{Channel(Colours[I].Colour, Which)} * Colours[I].Count;
        Total += Colours[I].Count;
    }
    auto Rounded = [Total](std::uint64_t Value) { return static_cast<std::uint8_t>((Value + Total / 2) / Total); };
    return RGB(Rounded(Sum[0]), Rounded(Sum[1]), Rounded(Sum[2]));
}

std::vector<COLORREF> MedianCut(std::vector<ColourCount> Colours, std::size_t BoxCount)
{
    std::vector<Box> Boxes;
    if (!Colours.empty())
        Boxes.push_back({0, Colours.size()});
    while (Boxes.size() < BoxCount) {
        // The box with the widest channel range goes next; the first one on a tie keeps the result stable.
        std::size_t Chosen = Boxes.size();
        Spread ChosenSpread;
        for (std::size_t I = 0; I < Boxes.size(); ++I) {
            if (Boxes[I].End - Boxes[I].Begin < 2)
                continue;
            const Spread Candidate = WidestChannel(Colours, Boxes[I]);
            if (Chosen == Boxes.size() || Candidate.Range > ChosenSpread.Range) {
                Chosen = I;
                ChosenSpread = Candidate;
            }
        }
        if (Chosen == Boxes.size())
            break;
        const auto [Low, High] = SplitAtMedian(Colours, Boxes[Chosen], ChosenSpread.Channel);
        Boxes[Chosen] = Low;
        Boxes.insert(Boxes.begin() + static_cast<std::ptrdiff_t>(Chosen) + 1, High);
    }
    std::vector<COLORREF> Means;
    Means.reserve(Boxes.size());
    for (const Box& Range : Boxes)
        Means.push_back(MeanColour(Colours, Range));
    return Means;
}

int SquaredDistance(COLORREF A, COLORREF B)
{
    int Sum = 0;
    for (int Which = 0; Which < 3; ++Which) {
        const int Difference = Channel(A, Which) - Channel(B, Which);
        Sum += Difference * Difference;
    }
    return Sum;
}

} // namespace

Palette256 BuildPalette(std::span<const COLORREF> Pixels)
{
    const std::vector<ColourCount> Colours = Histogram(Pixels);
    std::vector<COLORREF> Chosen;
    if (Colours.size() <= PaletteEntryCount) {
        for (const ColourCount& Entry : Colours)
            Chosen.push_back(Entry.Colour); // already sorted: black, when present, comes first
    } else {
        const bool HasBlack = Colours.front().Colour == Black;
        std::vector<ColourCount> Others(Colours.begin() + (HasBlack ? 1 : 0), Colours.end());
        if (HasBlack)
            Chosen.push_back(Black);
        for (const COLORREF Mean : MedianCut(std::move(Others), PaletteEntryCount - Chosen.size()))
            Chosen.push_back(Mean);
    }
    Palette256 Palette;
    Palette.Used = Chosen.size();
    std::transform(Chosen.begin(), Chosen.end(), Palette.Entries.begin(), QuadOf);
    return Palette;
}

std::uint8_t NearestPaletteIndex(const Palette256& Palette, COLORREF Colour)
{
    std::size_t Best = 0;
    int BestDistance = SquaredDistance(ColourOf(Palette.Entries[0]), Colour);
    for (std::size_t I = 1; I < Palette.Used && BestDistance != 0; ++I) {
        const int Distance = SquaredDistance(ColourOf(Palette.Entries[I]), Colour);
        if (Distance < BestDistance) {
            Best = I;
            BestDistance = Distance;
        }
    }
    return static_cast<std::uint8_t>(Best);
}

void MapToPalette(std::span<const COLORREF> Pixels, const Palette256& Palette, std::span<std::uint8_t> Indices)
{
    if (Indices.size() < Pixels.size())
        throw std::invalid_argument("MapToPalette: fewer indices than pixels");
    // An icon repeats few colours many times: each distinct colour is matched once.
    std::unordered_map<COLORREF, std::uint8_t> Matched;
    Matched.reserve(PaletteEntryCount);
    std::transform(Pixels.begin(), Pixels.end(), Indices.begin(), [&](COLORREF Colour) {
        Colour &= 0xFFFFFFU;
        const auto [Where, Inserted] = Matched.try_emplace(Colour, std::uint8_t{0});
        if (Inserted)
            Where->second = NearestPaletteIndex(Palette, Colour);
        return Where->second;
    });
}

} // namespace iconconv
