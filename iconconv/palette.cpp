#include "iconconv/palette.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <vector>

namespace iconconv {
namespace {

constexpr COLORREF Black = RGB(0, 0, 0);
constexpr std::size_t RefinementPasses = 1;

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
// number of its colour. An open-addressing table at most half full, each slot the pass that filled it, the
// colour + 1 and its number; a slot of an earlier pass is free, so the table is cleared only once every 127
// passes, and it keeps the size that the most colourful picture so far needed. The storage is kept between calls.
class Histogram
{
public:
    void Count(std::span<const COLORREF> Pixels)
    {
        StartPass();
        m_used = 0;
        if (m_colours.size() < Pixels.size())
            m_colours.resize(Pixels.size()); // room for every pixel a colour of its own, so no look-up grows it
        m_pixelIds.resize(Pixels.size());

        if (Pixels.empty())
            return;
        // A run of one colour is looked up once and counted at its end.
        std::uint32_t* const Ids = m_pixelIds.data();
        ColourCount* const Colours = m_colours.data();
        COLORREF Previous = Pixels[0] & 0xFFFFFFU;
        std::uint32_t PreviousId = IdOf(Previous);
        std::uint32_t Run = 0;
        for (std::size_t I = 0; I < Pixels.size(); ++I) {
            const COLORREF Colour = Pixels[I] & 0xFFFFFFU;
            if (Colour != Previous) {
                Colours[PreviousId].Count += Run;
                Run = 0;
                PreviousId = IdOf(Colour);
                Previous = Colour;
            }
            ++Run;
            Ids[I] = PreviousId;
        }
        Colours[PreviousId].Count += Run;
    }

    std::span<const ColourCount> Colours() const { return std::span(m_colours).first(m_used); }
    const std::vector<std::uint32_t>& PixelIds() const { return m_pixelIds; }

private:
    static constexpr std::uint64_t LastPass = 127; // the pass number takes the top 7 bits of a slot
    static constexpr unsigned KeyShift = 32U;      // colour + 1 (25 bits) above the colour's number
    static constexpr unsigned PassShift = 57U;

    void StartPass()
    {
        if (m_slots.empty())
            Resize(InitialSlots);
        if (m_pass == LastPass) {
            std::fill(m_slots.begin(), m_slots.end(), std::uint64_t{0});
            m_pass = 0;
        }
        ++m_pass;
        m_passTag = m_pass << (PassShift - KeyShift);
    }

    void Resize(std::size_t Slots)
    {
        m_slots.assign(Slots, 0);
        m_wrap = Slots - 1;
        m_shift = 64 - std::countr_zero(Slots);
    }

    std::size_t Home(COLORREF Colour) const
    {
        return static_cast<std::size_t>(((Colour + 1U) * 0x9E3779B97F4A7C15ULL) >> m_shift);
    }

    [[gnu::always_inline]] std::uint32_t IdOf(COLORREF Colour)
    {
        const std::uint64_t Key = m_passTag | (Colour + 1U);
        std::uint64_t* const Slots = m_slots.data();
        for (std::size_t Slot = Home(Colour);; Slot = (Slot + 1) & m_wrap) {
            const std::uint64_t Held = Slots[Slot];
            if ((Held >> KeyShift) == Key)
                return static_cast<std::uint32_t>(Held);
            if ((Held >> PassShift) != m_pass) {
                const auto Id = static_cast<std::uint32_t>(m_used++);
                Slots[Slot] = (Key << KeyShift) | Id;
                m_colours[Id] = {Colour, 0};
                if (2 * m_used > m_slots.size())
                    Grow();
                return Id;
            }
        }
    }

    // Twice the slots, the colours of this pass placed again; keeps the table at most half full.
    void Grow()
    {
        Resize(2 * m_slots.size());
        for (std::uint32_t Id = 0; Id < m_used; ++Id) {
            const COLORREF Colour = m_colours[Id].Colour;
            std::size_t Slot = Home(Colour);
            while ((m_slots[Slot] >> PassShift) == m_pass)
                Slot = (Slot + 1) & m_wrap;
            m_slots[Slot] = ((m_passTag | (Colour + 1U)) << KeyShift) | Id;
        }
    }

    static constexpr std::size_t InitialSlots = 512; // room for an icon's usual colours

    int m_shift = 58;
    std::size_t m_wrap = 0;
    std::uint64_t m_pass = 0;
    std::uint64_t m_passTag = 0;
    std::vector<std::uint64_t> m_slots;
    std::vector<ColourCount> m_colours; // the first m_used are this picture's
    std::size_t m_used = 0;
    std::vector<std::uint32_t> m_pixelIds;
};

// --- Median cut --------------------------------------------------------------------------------------------------

// A colour that median cut places, with its pixel count and its number in the histogram.
struct Item
{
    COLORREF Colour = 0;
    std::uint32_t Count = 0;
    std::uint32_t Id = 0;
};

// What a set of colours needs for its mean and its squared error, weighted by pixel counts: per channel the sum
// and the sum of squares.
struct ColourSums
{
    std::uint64_t Weight = 0;
    std::uint64_t Sum[3] = {0, 0, 0};
    std::uint64_t Squares[3] = {0, 0, 0};

    [[gnu::always_inline]] void Add(const Item& Each)
    {
        const std::uint64_t Count = Each.Count;
        const std::uint64_t Red = Each.Colour & 0xFFU, Green = (Each.Colour >> 8U) & 0xFFU,
                            Blue = (Each.Colour >> 16U) & 0xFFU;
        Weight += Count;
        Sum[0] += Count * Red;
        Sum[1] += Count * Green;
        Sum[2] += Count * Blue;
        Squares[0] += Count * Red * Red;
        Squares[1] += Count * Green * Green;
        Squares[2] += Count * Blue * Blue;
    }

    double Variance(int Which) const
    {
        const auto Total = static_cast<double>(Sum[Which]);
        return static_cast<double>(Squares[Which]) - Total * Total / static_cast<double>(Weight);
    }
};

// A run of the item list that median cut treats as one box.
struct Box
{
    std::uint32_t Begin = 0;
    std::uint32_t End = 0;
    ColourSums Sums;
    double Error = 0; // the squared error around the mean
    int Along = 0;    // the channel of largest variance, across which the box is split

    Box() = default;
    Box(std::uint32_t First, std::uint32_t Last, const ColourSums& Measured) : Begin(First), End(Last), Sums(Measured)
    {
        const double Variances[3] = {Sums.Variance(0), Sums.Variance(1), Sums.Variance(2)};
        Error = Variances[0] + Variances[1] + Variances[2];
        for (int Which = 1; Which < 3; ++Which)
            if (Variances[Which] > Variances[Along])
                Along = Which;
    }
};

COLORREF MeanColour(const Box& Range)
{
    const ColourSums& Sums = Range.Sums;
    auto Rounded = [&](int Which) { return static_cast<std::uint8_t>((Sums.Sum[Which] + Sums.Weight / 2) / Sums.Weight); };
    return RGB(Rounded(0), Rounded(1), Rounded(2));
}

// Weighted sums of the colours whose value on the splitting channel is one value.
struct Slice
{
    std::uint64_t Weight = 0;
    std::uint64_t Sum[3] = {0, 0, 0};
};

// Storage kept between calls.
struct CutScratch
{
    std::array<Slice, 256> Slices{};
    std::vector<Item> HighSide;
    std::vector<std::uint32_t> Heap;
};

// Where the two halves' squared errors add up to the least: |sum low|² / weight low + |sum high|² / weight high
// largest. Called with the running sums of the low side after each value, in rising order; keeps the first best.
class SplitChooser
{
public:
    explicit SplitChooser(const ColourSums& Whole)
        : m_total{static_cast<double>(Whole.Sum[0]), static_cast<double>(Whole.Sum[1]), static_cast<double>(Whole.Sum[2])},
          m_weight(static_cast<double>(Whole.Weight))
    {
    }

    void Consider(int Value, double Weight, const double (&Sum)[3])
    {
        double Low = 0, High = 0;
        for (int Which = 0; Which < 3; ++Which) {
            Low += Sum[Which] * Sum[Which];
            High += (m_total[Which] - Sum[Which]) * (m_total[Which] - Sum[Which]);
        }
        const double Score = Low / Weight + High / (m_weight - Weight);
        if (Score > m_best) {
            m_best = Score;
            m_threshold = Value;
        }
    }

    int Threshold() const { return m_threshold; } // values up to it go to the low side

private:
    double m_total[3];
    double m_weight;
    double m_best = -1;
    int m_threshold = 0;
};

// The value on the box's channel at which to split it. Small boxes are sorted along the channel; larger ones are
// gathered into slices of one value each, so no sorting is needed.
int SplitThreshold(std::span<Item> Items, const Box& Range, CutScratch& Scratch)
{
    const int Along = Range.Along;
    SplitChooser Chooser(Range.Sums);
    double Weight = 0, Sum[3] = {0, 0, 0};
    constexpr std::uint32_t SmallBox = 12;
    if (Range.End - Range.Begin <= SmallBox) {
        const auto First = Items.begin() + Range.Begin, Last = Items.begin() + Range.End;
        for (auto Next = First + 1; Next < Last; ++Next) // insertion sort: stable, and quick for a few
            for (auto Place = Next; Place > First && Channel((Place - 1)->Colour, Along) > Channel(Place->Colour, Along); --Place)
                std::iter_swap(Place - 1, Place);
        for (auto Each = First; Each + 1 < Last; ++Each) {
            Weight += Each->Count;
            for (int Which = 0; Which < 3; ++Which)
                Sum[Which] += static_cast<double>(std::uint64_t{Each->Count} * static_cast<std::uint64_t>(Channel(Each->Colour, Which)));
            const int Value = Channel(Each->Colour, Along);
            if (Value != Channel((Each + 1)->Colour, Along))
                Chooser.Consider(Value, Weight, Sum);
        }
        return Chooser.Threshold();
    }
    // The slices are all zero between calls: each one used is cleared again as it is read.
    int Low = 255, High = 0;
    for (std::uint32_t I = Range.Begin; I < Range.End; ++I) {
        const COLORREF Colour = Items[I].Colour;
        const std::uint64_t Count = Items[I].Count;
        const int Value = Channel(Colour, Along);
        Low = std::min(Low, Value);
        High = std::max(High, Value);
        Slice& Part = Scratch.Slices[static_cast<std::size_t>(Value)];
        Part.Weight += Count;
        Part.Sum[0] += Count * (Colour & 0xFFU);
        Part.Sum[1] += Count * ((Colour >> 8U) & 0xFFU);
        Part.Sum[2] += Count * ((Colour >> 16U) & 0xFFU);
    }
    for (int Value = Low; Value <= High; ++Value) {
        Slice& Part = Scratch.Slices[static_cast<std::size_t>(Value)];
        if (Part.Weight == 0)
            continue;
        Weight += static_cast<double>(Part.Weight);
        for (int Which = 0; Which < 3; ++Which)
            Sum[Which] += static_cast<double>(Part.Sum[Which]);
        Part = Slice{};
        if (Value < High)
            Chooser.Consider(Value, Weight, Sum);
    }
    return Chooser.Threshold();
}

// Splits a box across its channel of largest variance, between two of its values, where the two halves' squared
// errors add up to the least; the items of the low side move to the front, each side keeping its order.
std::pair<Box, Box> SplitBox(std::span<Item> Items, const Box& Range, CutScratch& Scratch)
{
    const int Along = Range.Along;
    const int Threshold = SplitThreshold(Items, Range, Scratch);
    ColourSums LowSums, HighSums;
    Scratch.HighSide.clear();
    std::uint32_t Split = Range.Begin;
    for (std::uint32_t I = Range.Begin; I < Range.End; ++I) {
        const Item Each = Items[I];
        if (Channel(Each.Colour, Along) <= Threshold) {
            LowSums.Add(Each);
            Items[Split++] = Each;
        } else {
            HighSums.Add(Each);
            Scratch.HighSide.push_back(Each);
        }
    }
    std::copy(Scratch.HighSide.begin(), Scratch.HighSide.end(), Items.begin() + Split);
    return {Box(Range.Begin, Split, LowSums), Box(Split, Range.End, HighSums)};
}

// Splits the box of the largest squared error until there are BoxCount boxes (or every box is one colour).
void MedianCut(std::span<Item> Items, std::size_t BoxCount, std::vector<Box>& Boxes, CutScratch& Scratch)
{
    Boxes.clear();
    std::vector<std::uint32_t>& Heap = Scratch.Heap;
    Heap.clear();
    if (Items.empty())
        return;
    ColourSums All;
    for (const Item& Each : Items)
        All.Add(Each);
    Boxes.emplace_back(0, static_cast<std::uint32_t>(Items.size()), All);
    Heap.push_back(0);
    // A heap of box numbers by error; the earlier box first on a tie, so the result is stable.
    const auto Before = [&Boxes](std::uint32_t A, std::uint32_t B) {
        return Boxes[A].Error != Boxes[B].Error ? Boxes[A].Error < Boxes[B].Error : A > B;
    };
    while (Boxes.size() < BoxCount && !Heap.empty()) {
        std::pop_heap(Heap.begin(), Heap.end(), Before);
        const std::uint32_t Chosen = Heap.back();
        Heap.pop_back();
        if (Boxes[Chosen].End - Boxes[Chosen].Begin < 2)
            continue;
        auto [Low, High] = SplitBox(Items, Boxes[Chosen], Scratch);
        Boxes[Chosen] = Low;
        Boxes.push_back(High);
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
    std::vector<Item> Others;                // the colours median cut divides (all but black)
    std::vector<Box> Boxes;
    CutScratch Cut;
    std::vector<std::uint8_t> Assigned; // k-means: the entry of each of Others
    std::vector<int> Distances;         // k-means: each of Others' squared distance to its entry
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
    const std::span<const ColourCount> Colours = Work.Counted.Colours();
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
    // Taking a colour changes no other colour's distance to its entry: the distances are measured once, and the
    // colour taken is then at distance 0.
    bool DistancesMeasured = false;
    for (std::size_t Entry = Fixed; Entry < Entries.size(); ++Entry) {
        if (Totals[Entry].Weight != 0)
            continue;
        if (!DistancesMeasured) {
            Work.Distances.resize(Work.Others.size());
            for (std::size_t I = 0; I < Work.Others.size(); ++I)
                Work.Distances[I] = SquaredDistance(Work.Others[I].Colour, Entries[Work.Assigned[I]]);
            DistancesMeasured = true;
        }
        const auto Farthest = static_cast<std::size_t>(
            std::max_element(Work.Distances.begin(), Work.Distances.end()) - Work.Distances.begin());
        if (Farthest >= Work.Distances.size() || Work.Distances[Farthest] <= 0)
            break;
        Entries[Entry] = Work.Others[Farthest].Colour;
        Work.Assigned[Farthest] = static_cast<std::uint8_t>(Entry);
        Work.Distances[Farthest] = 0;
    }
}

// Assigns every colour to its nearest entry.
void AssignColours(Workspace& Work, std::span<const COLORREF> Entries)
{
    Work.Nearest.Index(Entries);
    for (std::size_t I = 0; I < Work.Others.size(); ++I)
        Work.Assigned[I] = Work.Nearest.Find(Work.Others[I].Colour, Work.Assigned[I]);
}

// More than 256 colours: black (when present) keeps entry 0; median cut by squared error gives the other entries,
// and a few passes of k-means weighted by pixel counts move them to the centres of the colours nearest to them.
// Every colour maps to the entry whose centre it helped to make.
Palette256 QuantizedPalette(Workspace& Work)
{
    const std::span<const ColourCount> Colours = Work.Counted.Colours();
    std::size_t Fixed = 0;
    Work.Others.clear();
    Work.IndexOfColour.resize(Colours.size());
    for (std::uint32_t Id = 0; Id < Colours.size(); ++Id) {
        if (Colours[Id].Colour == Black) {
            Fixed = 1;
            Work.IndexOfColour[Id] = 0;
        } else {
            Work.Others.push_back({Colours[Id].Colour, Colours[Id].Count, Id});
        }
    }
    MedianCut(Work.Others, PaletteEntryCount - Fixed, Work.Boxes, Work.Cut);

    std::array<COLORREF, PaletteEntryCount> Store{};
    const std::span<COLORREF> Entries = std::span(Store).first(Fixed + Work.Boxes.size());
    Work.Assigned.resize(Work.Others.size());
    for (std::size_t B = 0; B < Work.Boxes.size(); ++B) {
        Entries[Fixed + B] = MeanColour(Work.Boxes[B]);
        std::fill(Work.Assigned.begin() + Work.Boxes[B].Begin, Work.Assigned.begin() + Work.Boxes[B].End,
                  static_cast<std::uint8_t>(Fixed + B));
    }
    for (std::size_t Pass = 0; Pass < RefinementPasses; ++Pass) {
        AssignColours(Work, Entries);
        MoveEntries(Work, Entries, Fixed);
    }
    for (std::size_t I = 0; I < Work.Others.size(); ++I)
        Work.IndexOfColour[Work.Others[I].Id] = Work.Assigned[I];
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
    const std::span<const ColourCount> Colours = Work.Counted.Colours();
    Work.IndexOfColour.resize(Colours.size());
    for (std::size_t I = 0; I < Colours.size(); ++I)
        Work.IndexOfColour[I] = Work.Nearest.Find(Colours[I].Colour);
    const std::vector<std::uint32_t>& Ids = Work.Counted.PixelIds();
    for (std::size_t I = 0; I < Pixels.size(); ++I)
        Indices[I] = Work.IndexOfColour[Ids[I]];
}

} // namespace iconconv
