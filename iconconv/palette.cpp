#include "iconconv/palette.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <vector>

namespace iconconv {
namespace {

constexpr COLORREF Black = RGB(0, 0, 0);
constexpr std::size_t RefinementPasses = 6;

struct ColourCount
{
    COLORREF Colour = 0;
    std::uint32_t Count = 0;
};

int Channel(COLORREF Colour, int Which) { return static_cast<int>((Colour >> (8 * Which)) & 0xFFU); }

int SquaredDistance(COLORREF A, COLORREF B)
{
    const int R = Channel(A, 0) - Channel(B, 0);
    const int G = Channel(A, 1) - Channel(B, 1);
    const int B2 = Channel(A, 2) - Channel(B, 2);
    return R * R + G * G + B2 * B2;
}

// The distinct colours of a picture with their pixel counts, in the order first seen, and for every pixel the
// number of its colour. An open-addressing table at most half full; its storage is kept between calls.
class Histogram
{
public:
    void Count(std::span<const COLORREF> Pixels)
    {
        std::size_t Size = 64;
        while (Size < 2 * Pixels.size())
            Size *= 2;
        m_shift = 64 - std::countr_zero(Size);
        m_keys.assign(Size, 0);
        m_ids.resize(Size);
        m_colours.clear();
        m_pixelIds.resize(Pixels.size());

        COLORREF Previous = 0;
        std::uint32_t PreviousId = 0;
        for (std::size_t I = 0; I < Pixels.size(); ++I) {
            const COLORREF Colour = Pixels[I] & 0xFFFFFFU;
            // Neighbouring pixels often share a colour.
            if (I == 0 || Colour != Previous) {
                PreviousId = IdOf(Colour);
                Previous = Colour;
            }
            ++m_colours[PreviousId].Count;
            m_pixelIds[I] = PreviousId;
        }
    }

    const std::vector<ColourCount>& Colours() const { return m_colours; }
    const std::vector<std::uint32_t>& PixelIds() const { return m_pixelIds; }

private:
    std::uint32_t IdOf(COLORREF Colour)
    {
        const std::uint32_t Key = Colour + 1; // 0 marks a free slot
        std::size_t Slot = (Key * 0x9E3779B97F4A7C15ULL) >> m_shift;
        while (m_keys[Slot] != 0) {
            if (m_keys[Slot] == Key)
                return m_ids[Slot];
            Slot = (Slot + 1) & (m_keys.size() - 1);
        }
        m_keys[Slot] = Key;
        m_ids[Slot] = static_cast<std::uint32_t>(m_colours.size());
        m_colours.push_back({Colour, 0});
        return m_ids[Slot];
    }

    int m_shift = 58;
    std::vector<std::uint32_t> m_keys;
    std::vector<std::uint32_t> m_ids;
    std::vector<ColourCount> m_colours;
    std::vector<std::uint32_t> m_pixelIds;
};

// --- Median cut --------------------------------------------------------------------------------------------------

// A run of the colour list that median cut treats as one box, with the sums that give its mean and its squared
// error: per channel the weighted sum and the weighted sum of squares.
struct Box
{
    std::uint32_t Begin = 0;
    std::uint32_t End = 0;
    double Weight = 0;
    double Sum[3] = {0, 0, 0};
    double Squares[3] = {0, 0, 0};

    double Variance(int Which) const { return Squares[Which] - Sum[Which] * Sum[Which] / Weight; }
    double Error() const { return Variance(0) + Variance(1) + Variance(2); }
    int WidestChannel() const
    {
        int Widest = 0;
        for (int Which = 1; Which < 3; ++Which)
            if (Variance(Which) > Variance(Widest))
                Widest = Which;
        return Widest;
    }
};

Box MakeBox(const std::vector<ColourCount>& Colours, std::uint32_t Begin, std::uint32_t End)
{
    Box Made{Begin, End};
    for (std::uint32_t I = Begin; I < End; ++I) {
        const double Weight = Colours[I].Count;
        Made.Weight += Weight;
        for (int Which = 0; Which < 3; ++Which) {
            const double Value = Channel(Colours[I].Colour, Which);
            Made.Sum[Which] += Weight * Value;
            Made.Squares[Which] += Weight * Value * Value;
        }
    }
    return Made;
}

COLORREF MeanColour(const Box& Range)
{
    auto Rounded = [&](int Which) {
        return static_cast<std::uint8_t>(std::clamp(Range.Sum[Which] / Range.Weight + 0.5, 0.0, 255.0));
    };
    return RGB(Rounded(0), Rounded(1), Rounded(2));
}

// Sorts the box along a channel (ties by colour, so the result depends only on the colours) and splits it where
// the two halves' squared errors add up to the least: that is where |sum left|² / weight left + |sum right|² /
// weight right is largest.
std::uint32_t BestSplit(std::vector<ColourCount>& Colours, const Box& Range, int Along)
{
    const auto First = Colours.begin() + Range.Begin;
    const auto Last = Colours.begin() + Range.End;
    std::sort(First, Last, [Along](const ColourCount& A, const ColourCount& B) {
        const int KeyA = Channel(A.Colour, Along), KeyB = Channel(B.Colour, Along);
        return KeyA != KeyB ? KeyA < KeyB : A.Colour < B.Colour;
    });
    double Weight = 0;
    double Sum[3] = {0, 0, 0};
    double Best = -1;
    std::uint32_t Split = Range.Begin + 1;
    for (std::uint32_t I = Range.Begin; I + 1 < Range.End; ++I) {
        const double Count = Colours[I].Count;
        Weight += Count;
        for (int Which = 0; Which < 3; ++Which)
            Sum[Which] += Count * Channel(Colours[I].Colour, Which);
        const double RestWeight = Range.Weight - Weight;
        double Left = 0, Right = 0;
        for (int Which = 0; Which < 3; ++Which) {
            Left += Sum[Which] * Sum[Which];
            const double Rest = Range.Sum[Which] - Sum[Which];
            Right += Rest * Rest;
        }
        const double Score = Left / Weight + Right / RestWeight;
        if (Score > Best) {
            Best = Score;
            Split = I + 1;
        }
    }
    return Split;
}

// Splits the box of the largest squared error until there are BoxCount boxes (or every box is one colour).
void MedianCut(std::vector<ColourCount>& Colours, std::size_t BoxCount, std::vector<Box>& Boxes)
{
    Boxes.clear();
    if (Colours.empty())
        return;
    Boxes.push_back(MakeBox(Colours, 0, static_cast<std::uint32_t>(Colours.size())));
    // A heap of box numbers by error; the earlier box first on a tie, so the result is stable.
    std::vector<std::uint32_t> Heap{0};
    const auto Before = [&Boxes](std::uint32_t A, std::uint32_t B) {
        const double ErrorA = Boxes[A].Error(), ErrorB = Boxes[B].Error();
        return ErrorA != ErrorB ? ErrorA < ErrorB : A > B;
    };
    while (Boxes.size() < BoxCount && !Heap.empty()) {
        std::pop_heap(Heap.begin(), Heap.end(), Before);
        const std::uint32_t Chosen = Heap.back();
        Heap.pop_back();
        const Box Range = Boxes[Chosen];
        if (Range.End - Range.Begin < 2)
            continue;
        const std::uint32_t Split = BestSplit(Colours, Range, Range.WidestChannel());
        Boxes[Chosen] = MakeBox(Colours, Range.Begin, Split);
        Boxes.push_back(MakeBox(Colours, Split, Range.End));
        for (const std::uint32_t Made : {Chosen, static_cast<std::uint32_t>(Boxes.size() - 1)}) {
            Heap.push_back(Made);
            std::push_heap(Heap.begin(), Heap.end(), Before);
        }
    }
}

// --- Nearest entry -----------------------------------------------------------------------------------------------

// Finds the nearest of up to 256 entries (lowest index on a tie). The entries are sorted along their widest
// channel; a search walks outwards from the colour's own value on that channel and stops on each side once the
// distance along it alone exceeds the best found.
class NearestEntry
{
public:
    void Index(std::span<const COLORREF> Entries)
    {
        m_count = Entries.size();
        std::copy(Entries.begin(), Entries.end(), m_entries.begin());
        int Lowest[3] = {255, 255, 255}, Highest[3] = {0, 0, 0};
        for (const COLORREF Entry : Entries)
            for (int Which = 0; Which < 3; ++Which) {
                Lowest[Which] = std::min(Lowest[Which], Channel(Entry, Which));
                Highest[Which] = std::max(Highest[Which], Channel(Entry, Which));
            }
        m_along = 0;
        for (int Which = 1; Which < 3; ++Which)
            if (Highest[Which] - Lowest[Which] > Highest[m_along] - Lowest[m_along])
                m_along = Which;
        // Counting sort by that channel; m_start[v] is the first entry whose value is at least v.
        m_start.fill(0);
        for (const COLORREF Entry : Entries)
            ++m_start[static_cast<std::size_t>(Channel(Entry, m_along)) + 1];
        for (std::size_t V = 1; V < m_start.size(); ++V)
            m_start[V] += m_start[V - 1];
        std::array<std::uint16_t, 257> Next = m_start;
        for (std::size_t I = 0; I < Entries.size(); ++I) {
            const auto Value = static_cast<std::size_t>(Channel(Entries[I], m_along));
            const std::uint16_t Position = Next[Value]++;
            m_order[Position] = static_cast<std::uint8_t>(I);
            m_key[Position] = static_cast<std::uint8_t>(Value);
        }
    }

    // `Guess` (an entry index) only speeds the search up.
    std::uint8_t Find(COLORREF Colour, std::size_t Guess = 0) const
    {
        std::size_t Best = Guess;
        int BestDistance = SquaredDistance(m_entries[Guess], Colour);
        if (BestDistance == 0 && Best == 0)
            return 0;
        const auto Consider = [&](std::size_t Entry) {
            const int Distance = SquaredDistance(m_entries[Entry], Colour);
            if (Distance < BestDistance || (Distance == BestDistance && Entry < Best)) {
                BestDistance = Distance;
                Best = Entry;
            }
        };
        const int Key = Channel(Colour, m_along);
        const std::size_t Middle = m_start[static_cast<std::size_t>(Key)];
        for (std::size_t Up = Middle; Up < m_count; ++Up) {
            const int Along = m_key[Up] - Key;
            if (Along * Along > BestDistance)
                break;
            Consider(m_order[Up]);
        }
        for (std::size_t Down = Middle; Down-- > 0;) {
            const int Along = Key - m_key[Down];
            if (Along * Along > BestDistance)
                break;
            Consider(m_order[Down]);
        }
        return static_cast<std::uint8_t>(Best);
    }

private:
    std::array<COLORREF, PaletteEntryCount> m_entries{};
    std::size_t m_count = 0;
    int m_along = 0;
    std::array<std::uint16_t, 257> m_start{};
    std::array<std::uint8_t, PaletteEntryCount> m_order{};
    std::array<std::uint8_t, PaletteEntryCount> m_key{};
};

// --- The quantizer -----------------------------------------------------------------------------------------------

struct Workspace
{
    Histogram Counted;
    std::vector<std::uint32_t> Order;       // exact palette: colour numbers by colour value
    std::vector<std::uint8_t> IndexOfColour; // every distinct colour's palette entry
    std::vector<ColourCount> Others;         // the colours median cut divides (all but black)
    std::vector<Box> Boxes;
    std::vector<std::uint8_t> Assigned; // k-means: the entry of each of Others
    NearestEntry Nearest;
};

Workspace& Scratch()
{
    thread_local Workspace Kept;
    return Kept;
}

// Entries in the order they are given, unused entries zero.
Palette256 PaletteOf(std::span<const COLORREF> Entries)
{
    Palette256 Palette;
    Palette.Used = Entries.size();
    std::transform(Entries.begin(), Entries.end(), Palette.Entries.begin(), QuadOf);
    return Palette;
}

// At most 256 colours: the colours themselves, by value (black, when present, first).
Palette256 ExactPalette(Workspace& Work)
{
    const std::vector<ColourCount>& Colours = Work.Counted.Colours();
    Work.Order.resize(Colours.size());
    for (std::uint32_t I = 0; I < Colours.size(); ++I)
        Work.Order[I] = (Colours[I].Colour << 8) | I; // colour above, its number (< 256) below
    std::sort(Work.Order.begin(), Work.Order.end());
    std::array<COLORREF, PaletteEntryCount> Entries{};
    Work.IndexOfColour.resize(Colours.size());
    for (std::size_t Entry = 0; Entry < Work.Order.size(); ++Entry) {
        Entries[Entry] = Work.Order[Entry] >> 8;
        Work.IndexOfColour[Work.Order[Entry] & 0xFFU] = static_cast<std::uint8_t>(Entry);
    }
    return PaletteOf(std::span(Entries).first(Colours.size()));
}

// New centres: each entry that may move becomes the weighted mean of the colours assigned to it. An entry left
// without colours takes the colour that lies farthest from its own entry, so no entry is wasted.
void MoveEntries(Workspace& Work, std::span<COLORREF> Entries, std::size_t Fixed)
{
    struct Sums
    {
        std::uint64_t Weight = 0;
        std::uint64_t Sum[3] = {0, 0, 0};
    };
    std::array<Sums, PaletteEntryCount> Totals{};
    for (std::size_t I = 0; I < Work.Others.size(); ++I) {
        Sums& Total = Totals[Work.Assigned[I]];
        const std::uint32_t Count = Work.Others[I].Count;
        Total.Weight += Count;
        for (int Which = 0; Which < 3; ++Which)
            Total.Sum[Which] += std::uint64_t{Count} * static_cast<std::uint64_t>(Channel(Work.Others[I].Colour, Which));
    }
    for (std::size_t Entry = Fixed; Entry < Entries.size(); ++Entry) {
        const Sums& Total = Totals[Entry];
        if (Total.Weight == 0)
            continue;
        auto Mean = [&](int Which) {
            return static_cast<std::uint8_t>((Total.Sum[Which] + Total.Weight / 2) / Total.Weight);
        };
        Entries[Entry] = RGB(Mean(0), Mean(1), Mean(2));
    }
    for (std::size_t Entry = Fixed; Entry < Entries.size(); ++Entry) {
        if (Totals[Entry].Weight != 0)
            continue;
        std::size_t Farthest = 0;
        int FarthestDistance = -1;
        for (std::size_t I = 0; I < Work.Others.size(); ++I) {
            const int Distance = SquaredDistance(Work.Others[I].Colour, Entries[Work.Assigned[I]]);
            if (Distance > FarthestDistance) {
                FarthestDistance = Distance;
                Farthest = I;
            }
        }
        if (FarthestDistance <= 0)
            break;
        Entries[Entry] = Work.Others[Farthest].Colour;
        Work.Assigned[Farthest] = static_cast<std::uint8_t>(Entry);
    }
}

// Assigns every colour to its nearest entry; true when any assignment changed.
bool AssignColours(Workspace& Work, std::span<const COLORREF> Entries)
{
    Work.Nearest.Index(Entries);
    bool Changed = false;
    for (std::size_t I = 0; I < Work.Others.size(); ++I) {
        const std::uint8_t Entry = Work.Nearest.Find(Work.Others[I].Colour, Work.Assigned[I]);
        Changed = Changed || Entry != Work.Assigned[I];
        Work.Assigned[I] = Entry;
    }
    return Changed;
}

// More than 256 colours: black (when present) keeps entry 0; median cut by squared error gives the other entries,
// and a few passes of k-means weighted by pixel counts move them to the centres of the colours nearest to them.
Palette256 QuantizedPalette(Workspace& Work)
{
    const std::vector<ColourCount>& Colours = Work.Counted.Colours();
    const bool HasBlack = std::any_of(Colours.begin(), Colours.end(), [](const ColourCount& C) { return C.Colour == Black; });
    Work.Others.clear();
    std::copy_if(Colours.begin(), Colours.end(), std::back_inserter(Work.Others),
                 [](const ColourCount& C) { return C.Colour != Black; });
    const std::size_t Fixed = HasBlack ? 1 : 0;
    MedianCut(Work.Others, PaletteEntryCount - Fixed, Work.Boxes);

    std::array<COLORREF, PaletteEntryCount> Store{};
    const std::span<COLORREF> Entries = std::span(Store).first(Fixed + Work.Boxes.size());
    Work.Assigned.resize(Work.Others.size());
    for (std::size_t B = 0; B < Work.Boxes.size(); ++B) {
        Entries[Fixed + B] = MeanColour(Work.Boxes[B]);
        std::fill(Work.Assigned.begin() + Work.Boxes[B].Begin, Work.Assigned.begin() + Work.Boxes[B].End,
                  static_cast<std::uint8_t>(Fixed + B));
    }
    AssignColours(Work, Entries);
    for (std::size_t Pass = 0; Pass < RefinementPasses; ++Pass) {
        MoveEntries(Work, Entries, Fixed);
        if (!AssignColours(Work, Entries))
            break;
    }
    return PaletteOf(Entries);
}

// The palette of the counted picture; afterwards Work.Nearest indexes its entries and, for an exact palette,
// Work.IndexOfColour gives each colour's entry.
Palette256 PaletteOfCounted(Workspace& Work)
{
    return Work.Counted.Colours().size() <= PaletteEntryCount ? ExactPalette(Work) : QuantizedPalette(Work);
}

void RequireRoom(std::span<const COLORREF> Pixels, std::span<std::uint8_t> Indices)
{
    if (Indices.size() < Pixels.size())
        throw std::invalid_argument("MapToPalette: fewer indices than pixels");
}

std::array<COLORREF, PaletteEntryCount> ColoursOf(const Palette256& Palette)
{
    std::array<COLORREF, PaletteEntryCount> Colours{};
    std::transform(Palette.Entries.begin(), Palette.Entries.end(), Colours.begin(), ColourOf);
    return Colours;
}

} // namespace

Palette256 BuildPalette(std::span<const COLORREF> Pixels)
{
    Workspace& Work = Scratch();
    Work.Counted.Count(Pixels);
    return PaletteOfCounted(Work);
}

Palette256 QuantizePicture(std::span<const COLORREF> Pixels, std::span<std::uint8_t> Indices)
{
    RequireRoom(Pixels, Indices);
    Workspace& Work = Scratch();
    Work.Counted.Count(Pixels);
    const Palette256 Palette = PaletteOfCounted(Work);
    const std::vector<ColourCount>& Colours = Work.Counted.Colours();
    if (Colours.size() > PaletteEntryCount) {
        // Each distinct colour is matched once: k-means left the entries indexed.
        Work.IndexOfColour.resize(Colours.size());
        for (std::size_t I = 0; I < Colours.size(); ++I)
            Work.IndexOfColour[I] = Work.Nearest.Find(Colours[I].Colour);
    }
    const std::vector<std::uint32_t>& Ids = Work.Counted.PixelIds();
    for (std::size_t I = 0; I < Pixels.size(); ++I)
        Indices[I] = Work.IndexOfColour[Ids[I]];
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
    RequireRoom(Pixels, Indices);
    if (Palette.Used == 0) {
        std::fill(Indices.begin(), Indices.begin() + static_cast<std::ptrdiff_t>(Pixels.size()), std::uint8_t{0});
        return;
    }
    // Each distinct colour of the picture is matched once.
    Workspace& Work = Scratch();
    Work.Counted.Count(Pixels);
    const std::array<COLORREF, PaletteEntryCount> Entries = ColoursOf(Palette);
    Work.Nearest.Index(std::span(Entries).first(Palette.Used));
    const std::vector<ColourCount>& Colours = Work.Counted.Colours();
    Work.IndexOfColour.resize(Colours.size());
    for (std::size_t I = 0; I < Colours.size(); ++I)
        Work.IndexOfColour[I] = Work.Nearest.Find(Colours[I].Colour);
    const std::vector<std::uint32_t>& Ids = Work.Counted.PixelIds();
    for (std::size_t I = 0; I < Pixels.size(); ++I)
        Indices[I] = Work.IndexOfColour[Ids[I]];
}

} // namespace iconconv
