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

int Channel(COLORREF colour, int which) { return static_cast<int>((colour >> (8 * which)) & 0xFFU); }

int SquaredDistance(COLORREF a, COLORREF b)
{
    const int r = Channel(a, 0) - Channel(b, 0);
    const int g = Channel(a, 1) - Channel(b, 1);
    const int b2 = Channel(a, 2) - Channel(b, 2);
    return r * r + g * g + b2 * b2;
}

// The distinct colours of a picture with their pixel counts, in the order first seen, and for every pixel the
// number of its colour. An open-addressing table at most half full, each slot the pass that filled it, the
// colour + 1 and its number; a slot of an earlier pass is free, so the table is cleared only once every 127
// passes, and it keeps the size that the most colourful picture so far needed. The storage is kept between calls.
class Histogram
{
public:
    void Count(std::span<const COLORREF> pixels)
    {
        StartPass();
        m_used = 0;
        if (m_colours.size() < pixels.size())
            m_colours.resize(pixels.size()); // room for every pixel a colour of its own, so no look-up grows it
        m_pixelIds.resize(pixels.size());

        if (pixels.empty())
            return;
        // A run of one colour is looked up once and counted at its end.
        std::uint32_t* const ids = m_pixelIds.data();
        ColourCount* const colours = m_colours.data();
        COLORREF previous = pixels[0] & 0xFFFFFFU;
        std::uint32_t previousId = IdOf(previous);
        std::uint32_t run = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const COLORREF colour = pixels[i] & 0xFFFFFFU;
            if (colour != previous) {
                colours[previousId].Count += run;
                run = 0;
                previousId = IdOf(colour);
                previous = colour;
            }
            ++run;
            ids[i] = previousId;
        }
        colours[previousId].Count += run;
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

    void Resize(std::size_t slots)
    {
        m_slots.assign(slots, 0);
        m_wrap = slots - 1;
        m_shift = 64 - std::countr_zero(slots);
    }

    std::size_t Home(COLORREF colour) const
    {
        return static_cast<std::size_t>(((colour + 1U) * 0x9E3779B97F4A7C15ULL) >> m_shift);
    }

    [[gnu::always_inline]] std::uint32_t IdOf(COLORREF colour)
    {
        const std::uint64_t key = m_passTag | (colour + 1U);
        std::uint64_t* const slots = m_slots.data();
        for (std::size_t slot = Home(colour);; slot = (slot + 1) & m_wrap) {
            const std::uint64_t held = slots[slot];
            if ((held >> KeyShift) == key)
                return static_cast<std::uint32_t>(held);
            if ((held >> PassShift) != m_pass) {
                const auto id = static_cast<std::uint32_t>(m_used++);
                slots[slot] = (key << KeyShift) | id;
                m_colours[id] = {colour, 0};
                if (2 * m_used > m_slots.size())
                    Grow();
                return id;
            }
        }
    }

    // Twice the slots, the colours of this pass placed again; keeps the table at most half full.
    void Grow()
    {
        Resize(2 * m_slots.size());
        for (std::uint32_t id = 0; id < m_used; ++id) {
            const COLORREF colour = m_colours[id].Colour;
            std::size_t slot = Home(colour);
            while ((m_slots[slot] >> PassShift) == m_pass)
                slot = (slot + 1) & m_wrap;
            m_slots[slot] = ((m_passTag | (colour + 1U)) << KeyShift) | id;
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

    [[gnu::always_inline]] void Add(const Item& each)
    {
        const std::uint64_t count = each.Count;
        const std::uint64_t red = each.Colour & 0xFFU, green = (each.Colour >> 8U) & 0xFFU,
                            blue = (each.Colour >> 16U) & 0xFFU;
        Weight += count;
        Sum[0] += count * red;
        Sum[1] += count * green;
        Sum[2] += count * blue;
        Squares[0] += count * red * red;
        Squares[1] += count * green * green;
        Squares[2] += count * blue * blue;
    }

    double Variance(int which) const
    {
        const auto total = static_cast<double>(Sum[which]);
        return static_cast<double>(Squares[which]) - total * total / static_cast<double>(Weight);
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
    Box(std::uint32_t first, std::uint32_t last, const ColourSums& measured) : Begin(first), End(last), Sums(measured)
    {
        const double variances[3] = {Sums.Variance(0), Sums.Variance(1), Sums.Variance(2)};
        Error = variances[0] + variances[1] + variances[2];
        for (int which = 1; which < 3; ++which)
            if (variances[which] > variances[Along])
                Along = which;
    }
};

COLORREF MeanColour(const Box& range)
{
    const ColourSums& sums = range.Sums;
    auto rounded = [&](int which) { return static_cast<std::uint8_t>((sums.Sum[which] + sums.Weight / 2) / sums.Weight); };
    return RGB(rounded(0), rounded(1), rounded(2));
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
    explicit SplitChooser(const ColourSums& whole)
        : m_total{static_cast<double>(whole.Sum[0]), static_cast<double>(whole.Sum[1]), static_cast<double>(whole.Sum[2])},
          m_weight(static_cast<double>(whole.Weight))
    {
    }

    void Consider(int value, double weight, const double (&sum)[3])
    {
        double low = 0, high = 0;
        for (int which = 0; which < 3; ++which) {
            low += sum[which] * sum[which];
            high += (m_total[which] - sum[which]) * (m_total[which] - sum[which]);
        }
        const double score = low / weight + high / (m_weight - weight);
        if (score > m_best) {
            m_best = score;
            m_threshold = value;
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
int SplitThreshold(std::span<Item> items, const Box& range, CutScratch& scratch)
{
    const int along = range.Along;
    SplitChooser chooser(range.Sums);
    double weight = 0, sum[3] = {0, 0, 0};
    constexpr std::uint32_t smallBox = 12;
    if (range.End - range.Begin <= smallBox) {
        const auto first = items.begin() + range.Begin, last = items.begin() + range.End;
        for (auto next = first + 1; next < last; ++next) // insertion sort: stable, and quick for a few
            for (auto place = next; place > first && Channel((place - 1)->Colour, along) > Channel(place->Colour, along); --place)
                std::iter_swap(place - 1, place);
        for (auto each = first; each + 1 < last; ++each) {
            weight += each->Count;
            for (int which = 0; which < 3; ++which)
                sum[which] += static_cast<double>(std::uint64_t{each->Count} * static_cast<std::uint64_t>(Channel(each->Colour, which)));
            const int value = Channel(each->Colour, along);
            if (value != Channel((each + 1)->Colour, along))
                chooser.Consider(value, weight, sum);
        }
        return chooser.Threshold();
    }
    // The slices are all zero between calls: each one used is cleared again as it is read.
    int low = 255, high = 0;
    for (std::uint32_t i = range.Begin; i < range.End; ++i) {
        const COLORREF colour = items[i].Colour;
        const std::uint64_t count = items[i].Count;
        const int value = Channel(colour, along);
        low = std::min(low, value);
        high = std::max(high, value);
        Slice& part = scratch.Slices[static_cast<std::size_t>(value)];
        part.Weight += count;
        part.Sum[0] += count * (colour & 0xFFU);
        part.Sum[1] += count * ((colour >> 8U) & 0xFFU);
        part.Sum[2] += count * ((colour >> 16U) & 0xFFU);
    }
    for (int value = low; value <= high; ++value) {
        Slice& part = scratch.Slices[static_cast<std::size_t>(value)];
        if (part.Weight == 0)
            continue;
        weight += static_cast<double>(part.Weight);
        for (int which = 0; which < 3; ++which)
            sum[which] += static_cast<double>(part.Sum[which]);
        part = Slice{};
        if (value < high)
            chooser.Consider(value, weight, sum);
    }
    return chooser.Threshold();
}

// Splits a box across its channel of largest variance, between two of its values, where the two halves' squared
// errors add up to the least; the items of the low side move to the front, each side keeping its order.
std::pair<Box, Box> SplitBox(std::span<Item> items, const Box& range, CutScratch& scratch)
{
    const int along = range.Along;
    const int threshold = SplitThreshold(items, range, scratch);
    ColourSums lowSums, highSums;
    scratch.HighSide.clear();
    std::uint32_t split = range.Begin;
    for (std::uint32_t i = range.Begin; i < range.End; ++i) {
        const Item each = items[i];
        if (Channel(each.Colour, along) <= threshold) {
            lowSums.Add(each);
            items[split++] = each;
        } else {
            highSums.Add(each);
            scratch.HighSide.push_back(each);
        }
    }
    std::copy(scratch.HighSide.begin(), scratch.HighSide.end(), items.begin() + split);
    return {Box(range.Begin, split, lowSums), Box(split, range.End, highSums)};
}

// Splits the box of the largest squared error until there are `boxCount` boxes (or every box is one colour).
void MedianCut(std::span<Item> items, std::size_t boxCount, std::vector<Box>& boxes, CutScratch& scratch)
{
    boxes.clear();
    std::vector<std::uint32_t>& heap = scratch.Heap;
    heap.clear();
    if (items.empty())
        return;
    ColourSums all;
    for (const Item& each : items)
        all.Add(each);
    boxes.emplace_back(0, static_cast<std::uint32_t>(items.size()), all);
    heap.push_back(0);
    // A heap of box numbers by error; the earlier box first on a tie, so the result is stable.
    const auto before = [&boxes](std::uint32_t a, std::uint32_t b) {
        return boxes[a].Error != boxes[b].Error ? boxes[a].Error < boxes[b].Error : a > b;
    };
    while (boxes.size() < boxCount && !heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), before);
        const std::uint32_t chosen = heap.back();
        heap.pop_back();
        if (boxes[chosen].End - boxes[chosen].Begin < 2)
            continue;
        auto [Low, High] = SplitBox(items, boxes[chosen], scratch);
        boxes[chosen] = Low;
        boxes.push_back(High);
        for (const std::uint32_t made : {chosen, static_cast<std::uint32_t>(boxes.size() - 1)}) {
            heap.push_back(made);
            std::push_heap(heap.begin(), heap.end(), before);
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
    void Index(std::span<const COLORREF> entries)
    {
        m_count = entries.size();
        std::copy(entries.begin(), entries.end(), m_entries.begin());
        int lowest[3] = {255, 255, 255}, highest[3] = {0, 0, 0};
        for (const COLORREF entry : entries)
            for (int which = 0; which < 3; ++which) {
                lowest[which] = std::min(lowest[which], Channel(entry, which));
                highest[which] = std::max(highest[which], Channel(entry, which));
            }
        m_along = 0;
        for (int which = 1; which < 3; ++which)
            if (highest[which] - lowest[which] > highest[m_along] - lowest[m_along])
                m_along = which;
        // Counting sort by that channel; m_start[v] is the first entry whose value is at least v.
        m_start.fill(0);
        for (const COLORREF entry : entries)
            ++m_start[static_cast<std::size_t>(Channel(entry, m_along)) + 1];
        for (std::size_t v = 1; v < m_start.size(); ++v)
            m_start[v] += m_start[v - 1];
        std::array<std::uint16_t, 257> next = m_start;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto value = static_cast<std::size_t>(Channel(entries[i], m_along));
            const std::uint16_t position = next[value]++;
            m_order[position] = static_cast<std::uint8_t>(i);
            m_key[position] = static_cast<std::uint8_t>(value);
        }
    }

    // `guess` (an entry index) only speeds the search up.
    std::uint8_t Find(COLORREF colour, std::size_t guess = 0) const
    {
        std::size_t best = guess;
        int bestDistance = SquaredDistance(m_entries[guess], colour);
        if (bestDistance == 0 && best == 0)
            return 0;
        const auto consider = [&](std::size_t entry) {
            const int distance = SquaredDistance(m_entries[entry], colour);
            if (distance < bestDistance || (distance == bestDistance && entry < best)) {
                bestDistance = distance;
                best = entry;
            }
        };
        const int key = Channel(colour, m_along);
        const std::size_t middle = m_start[static_cast<std::size_t>(key)];
        for (std::size_t up = middle; up < m_count; ++up) {
            const int along = m_key[up] - key;
            if (along * along > bestDistance)
                break;
            consider(m_order[up]);
        }
        for (std::size_t down = middle; down-- > 0;) {
            const int along = key - m_key[down];
            if (along * along > bestDistance)
                break;
            consider(m_order[down]);
        }
        return static_cast<std::uint8_t>(best);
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
    thread_local Workspace kept;
    return kept;
}

// `entries` in the order they are given, unused entries zero.
Palette256 PaletteOf(std::span<const COLORREF> entries)
{
    Palette256 palette;
    palette.Used = entries.size();
    std::transform(entries.begin(), entries.end(), palette.Entries.begin(), QuadOf);
    return palette;
}

// At most 256 colours: the colours themselves, by value (black, when present, first).
Palette256 ExactPalette(Workspace& work)
{
    const std::span<const ColourCount> colours = work.Counted.Colours();
    work.Order.resize(colours.size());
    for (std::uint32_t i = 0; i < colours.size(); ++i)
        work.Order[i] = (colours[i].Colour << 8) | i; // colour above, its number (< 256) below
    std::sort(work.Order.begin(), work.Order.end());
    std::array<COLORREF, PaletteEntryCount> entries{};
    work.IndexOfColour.resize(colours.size());
    for (std::size_t entry = 0; entry < work.Order.size(); ++entry) {
        entries[entry] = work.Order[entry] >> 8;
        work.IndexOfColour[work.Order[entry] & 0xFFU] = static_cast<std::uint8_t>(entry);
    }
    return PaletteOf(std::span(entries).first(colours.size()));
}

// New centres: each entry that may move becomes the weighted mean of the colours assigned to it. An entry left
// without colours takes the colour that lies farthest from its own entry, so no entry is wasted.
void MoveEntries(Workspace& work, std::span<COLORREF> entries, std::size_t fixed)
{
    struct Sums
    {
        std::uint64_t Weight = 0;
        std::uint64_t Sum[3] = {0, 0, 0};
    };
    std::array<Sums, PaletteEntryCount> totals{};
    for (std::size_t i = 0; i < work.Others.size(); ++i) {
        Sums& total = totals[work.Assigned[i]];
        const std::uint32_t count = work.Others[i].Count;
        total.Weight += count;
        for (int which = 0; which < 3; ++which)
            total.Sum[which] += std::uint64_t{count} * static_cast<std::uint64_t>(Channel(work.Others[i].Colour, which));
    }
    for (std::size_t entry = fixed; entry < entries.size(); ++entry) {
        const Sums& total = totals[entry];
        if (total.Weight == 0)
            continue;
        auto mean = [&](int which) {
            return static_cast<std::uint8_t>((total.Sum[which] + total.Weight / 2) / total.Weight);
        };
        entries[entry] = RGB(mean(0), mean(1), mean(2));
    }
    // Taking a colour changes no other colour's distance to its entry: the distances are measured once, and the
    // colour taken is then at distance 0.
    bool distancesMeasured = false;
    for (std::size_t entry = fixed; entry < entries.size(); ++entry) {
        if (totals[entry].Weight != 0)
            continue;
        if (!distancesMeasured) {
            work.Distances.resize(work.Others.size());
            for (std::size_t i = 0; i < work.Others.size(); ++i)
                work.Distances[i] = SquaredDistance(work.Others[i].Colour, entries[work.Assigned[i]]);
            distancesMeasured = true;
        }
        const auto farthest = static_cast<std::size_t>(
            std::max_element(work.Distances.begin(), work.Distances.end()) - work.Distances.begin());
        if (farthest >= work.Distances.size() || work.Distances[farthest] <= 0)
            break;
        entries[entry] = work.Others[farthest].Colour;
        work.Assigned[farthest] = static_cast<std::uint8_t>(entry);
        work.Distances[farthest] = 0;
    }
}

// Assigns every colour to its nearest entry.
void AssignColours(Workspace& work, std::span<const COLORREF> entries)
{
    work.Nearest.Index(entries);
    for (std::size_t i = 0; i < work.Others.size(); ++i)
        work.Assigned[i] = work.Nearest.Find(work.Others[i].Colour, work.Assigned[i]);
}

// More than 256 colours: black (when present) keeps entry 0; median cut by squared error gives the other entries,
// and a few passes of k-means weighted by pixel counts move them to the centres of the colours nearest to them.
// Every colour maps to the entry whose centre it helped to make.
Palette256 QuantizedPalette(Workspace& work)
{
    const std::span<const ColourCount> colours = work.Counted.Colours();
    std::size_t fixed = 0;
    work.Others.clear();
    work.IndexOfColour.resize(colours.size());
    for (std::uint32_t id = 0; id < colours.size(); ++id) {
        if (colours[id].Colour == Black) {
            fixed = 1;
            work.IndexOfColour[id] = 0;
        } else {
            work.Others.push_back({colours[id].Colour, colours[id].Count, id});
        }
    }
    MedianCut(work.Others, PaletteEntryCount - fixed, work.Boxes, work.Cut);

    std::array<COLORREF, PaletteEntryCount> store{};
    const std::span<COLORREF> entries = std::span(store).first(fixed + work.Boxes.size());
    work.Assigned.resize(work.Others.size());
    for (std::size_t b = 0; b < work.Boxes.size(); ++b) {
        entries[fixed + b] = MeanColour(work.Boxes[b]);
        std::fill(work.Assigned.begin() + work.Boxes[b].Begin, work.Assigned.begin() + work.Boxes[b].End,
                  static_cast<std::uint8_t>(fixed + b));
    }
    for (std::size_t pass = 0; pass < RefinementPasses; ++pass) {
        AssignColours(work, entries);
        MoveEntries(work, entries, fixed);
    }
    for (std::size_t i = 0; i < work.Others.size(); ++i)
        work.IndexOfColour[work.Others[i].Id] = work.Assigned[i];
    return PaletteOf(entries);
}

// The palette of the counted picture; afterwards work.Nearest indexes its entries and, for an exact palette,
// work.IndexOfColour gives each colour's entry.
Palette256 PaletteOfCounted(Workspace& work)
{
    return work.Counted.Colours().size() <= PaletteEntryCount ? ExactPalette(work) : QuantizedPalette(work);
}

void RequireRoom(std::span<const COLORREF> pixels, std::span<std::uint8_t> indices)
{
    if (indices.size() < pixels.size())
        throw std::invalid_argument("MapToPalette: fewer indices than pixels");
}

std::array<COLORREF, PaletteEntryCount> ColoursOf(const Palette256& palette)
{
    std::array<COLORREF, PaletteEntryCount> colours{};
    std::transform(palette.Entries.begin(), palette.Entries.end(), colours.begin(), ColourOf);
    return colours;
}

} // namespace

Palette256 BuildPalette(std::span<const COLORREF> pixels)
{
    Workspace& work = Scratch();
    work.Counted.Count(pixels);
    return PaletteOfCounted(work);
}

Palette256 QuantizePicture(std::span<const COLORREF> pixels, std::span<std::uint8_t> indices)
{
    RequireRoom(pixels, indices);
    Workspace& work = Scratch();
    work.Counted.Count(pixels);
    const Palette256 palette = PaletteOfCounted(work);
    const std::vector<std::uint32_t>& ids = work.Counted.PixelIds();
    for (std::size_t i = 0; i < pixels.size(); ++i)
        indices[i] = work.IndexOfColour[ids[i]];
    return palette;
}

std::uint8_t NearestPaletteIndex(const Palette256& palette, COLORREF colour)
{
    std::size_t best = 0;
    int bestDistance = SquaredDistance(ColourOf(palette.Entries[0]), colour);
    for (std::size_t i = 1; i < palette.Used && bestDistance != 0; ++i) {
        const int distance = SquaredDistance(ColourOf(palette.Entries[i]), colour);
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return static_cast<std::uint8_t>(best);
}

void MapToPalette(std::span<const COLORREF> pixels, const Palette256& palette, std::span<std::uint8_t> indices)
{
    RequireRoom(pixels, indices);
    if (palette.Used == 0) {
        std::fill(indices.begin(), indices.begin() + static_cast<std::ptrdiff_t>(pixels.size()), std::uint8_t{0});
        return;
    }
    // Each distinct colour of the picture is matched once.
    Workspace& work = Scratch();
    work.Counted.Count(pixels);
    const std::array<COLORREF, PaletteEntryCount> entries = ColoursOf(palette);
    work.Nearest.Index(std::span(entries).first(palette.Used));
    const std::span<const ColourCount> colours = work.Counted.Colours();
    work.IndexOfColour.resize(colours.size());
    for (std::size_t i = 0; i < colours.size(); ++i)
        work.IndexOfColour[i] = work.Nearest.Find(colours[i].Colour);
    const std::vector<std::uint32_t>& ids = work.Counted.PixelIds();
    for (std::size_t i = 0; i < pixels.size(); ++i)
        indices[i] = work.IndexOfColour[ids[i]];
}

} // namespace iconconv
