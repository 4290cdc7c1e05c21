/*
 * Decodes a JPEG 2000 image held in memory, either a JP2 file or a bare codestream, into 32-bit
 * pixels through OpenJPEG. DecodeJpeg2000 picks the codec by signature, feeds it through three
 * callbacks that share one Memory cursor, and checks the header's dimensions and components before
 * decoding any pixels. The decoded planes are then brought to 8 bits by Sample and packed pixel by
 * pixel. Any failure gives null, and the deleters release the OpenJPEG objects on every return
 * path.
 */
#include "iconread/jpeg2000.h"

#include <openjpeg.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace iconread {
namespace {

constexpr std::array<std::uint8_t, 12> Jp2Signature = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
constexpr std::array<std::uint8_t, 4> CodestreamStart = {0xFF, 0x4F, 0xFF, 0x51};

// The length test must come first, since std::equal reads magic.size() bytes from `bytes` without
// knowing where they end.
bool StartsWith(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> magic)
{
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

// The bytes OpenJPEG's stream reads from.
struct Memory
{
    std::span<const std::uint8_t> bytes;
    // Never exceeds bytes.size(): each callback checks before moving it, so the subtractions that
    // compute what is left cannot wrap.
    std::size_t offset = 0;
};

// Gives fewer bytes than asked near the end: with 10 left and 64 asked, it copies 10 and returns
// 10, and the next call reports the end.
OPJ_SIZE_T ReadMemory(void* buffer, OPJ_SIZE_T length, void* data)
{
    Memory& memory = *static_cast<Memory*>(data);
    const std::size_t left = memory.bytes.size() - memory.offset;
    if (left == 0)
        return static_cast<OPJ_SIZE_T>(-1); // the end, as OpenJPEG expects it said
    const std::size_t taken = std::min<std::size_t>(length, left);
    std::memcpy(buffer, memory.bytes.data() + memory.offset, taken);
    memory.offset += taken;
    return taken;
}

// A skip that is negative or runs past the end fails whole and leaves the offset where it was.
OPJ_OFF_T SkipMemory(OPJ_OFF_T length, void* data)
{
    Memory& memory = *static_cast<Memory*>(data);
    if (length < 0 || static_cast<std::uint64_t>(length) > memory.bytes.size() - memory.offset)
        return -1;
    memory.offset += static_cast<std::size_t>(length);
    return length;
}

// A position equal to the size is accepted; the next read then reports the end.
OPJ_BOOL SeekMemory(OPJ_OFF_T position, void* data)
{
    Memory& memory = *static_cast<Memory*>(data);
    if (position < 0 || static_cast<std::uint64_t>(position) > memory.bytes.size())
        return OPJ_FALSE;
    memory.offset = static_cast<std::size_t>(position);
    return OPJ_TRUE;
}

// Swallows OpenJPEG's text messages; failures reach the decoder through return values alone.
void DropMessage(const char*, void*) {}

struct CodecFree
{
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct StreamFree
{
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct ImageFree
{
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};

// A component's sample scaled from its precision to 8 bits, signed samples shifted to start at 0.
std::uint32_t Sample(const opj_image_comp_t& component, std::size_t index)
{
    // A signed 8-bit sample of −128 becomes 0 and 127 becomes 255. 64-bit arithmetic keeps the
    // shift and the product below from overflowing.
    const std::int64_t shifted =
        std::int64_t{component.data[index]} + (component.sgnd ? (std::int64_t{1} << (component.prec - 1)) : 0);
    const std::int64_t top = (std::int64_t{1} << component.prec) - 1;
    const std::int64_t clamped = std::clamp<std::int64_t>(shifted, 0, top);
    // Adding half of `top` rounds to nearest: a 12-bit 2048 gives (2048 × 255 + 2047) / 4095 =
    // 128. The division needs a precision of at least 1, which DecodeJpeg2000 checks before
    // calling.
    return static_cast<std::uint32_t>((clamped * 255 + top / 2) / top);
}

} // namespace

bool IsJpeg2000(std::span<const std::uint8_t> bytes)
{
    return StartsWith(bytes, Jp2Signature) || StartsWith(bytes, CodestreamStart);
}

std::optional<Picture> DecodeJpeg2000(std::span<const std::uint8_t> bytes, int maxSide)
{
    if (!IsJpeg2000(bytes) || maxSide < 1)
        return std::nullopt;
    const std::unique_ptr<opj_codec_t, CodecFree> codec(
        opj_create_decompress(StartsWith(bytes, Jp2Signature) ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec)
        return std::nullopt;
    opj_set_info_handler(codec.get(), DropMessage, nullptr);
    opj_set_warning_handler(codec.get(), DropMessage, nullptr);
    opj_set_error_handler(codec.get(), DropMessage, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters))
        return std::nullopt;

    // Declared before the stream, so it outlives it. The stream only borrows this local, hence the
    // null free function when it is attached.
    Memory memory{bytes, 0};
    const std::unique_ptr<opj_stream_t, StreamFree> stream(opj_stream_default_create(OPJ_TRUE));
    if (!stream)
        return std::nullopt;
    opj_stream_set_user_data(stream.get(), &memory, nullptr);
    opj_stream_set_user_data_length(stream.get(), bytes.size());
    opj_stream_set_read_function(stream.get(), ReadMemory);
    opj_stream_set_skip_function(stream.get(), SkipMemory);
    opj_stream_set_seek_function(stream.get(), SeekMemory);

    opj_image_t* header = nullptr;
    if (!opj_read_header(stream.get(), codec.get(), &header))
        return std::nullopt;
    const std::unique_ptr<opj_image_t, ImageFree> image(header);
    // Taking the smaller of the two corners turns an inverted extent into 0 instead of a huge
    // unsigned value: x0 = 10, x1 = 4 gives 4 − 4 = 0, refused below.
    const std::uint64_t width = std::uint64_t{image->x1} - std::min(image->x0, image->x1);
    const std::uint64_t height = std::uint64_t{image->y1} - std::min(image->y0, image->y1);
    if (width < 1 || height < 1 || width > static_cast<std::uint64_t>(maxSide) ||
        height > static_cast<std::uint64_t>(maxSide) || image->numcomps < 1 || image->numcomps > 4)
        return std::nullopt;
    // Steps of 1 mean no component is subsampled, so one index addresses the same pixel in every
    // plane. The precision bounds keep Sample's shifts and division valid.
    for (OPJ_UINT32 i = 0; i < image->numcomps; ++i) {
        const opj_image_comp_t& component = image->comps[i];
        if (component.dx != 1 || component.dy != 1 || component.prec < 1 || component.prec > 16)
            return std::nullopt;
    }
    if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
        return std::nullopt;

    // Checked again after decoding, because the loop below reads `count` samples from each plane:
    // a plane without data or of another size is refused.
    const std::size_t count = static_cast<std::size_t>(width * height);
    for (OPJ_UINT32 i = 0; i < image->numcomps; ++i) {
        const opj_image_comp_t& component = image->comps[i];
        if (!component.data || std::uint64_t{component.w} * component.h != count)
            return std::nullopt;
    }
    // One component is grey, two are grey with alpha, three are colour, four are colour with
    // alpha; alpha is the last component. Without it pixels are opaque, and grey is repeated in
    // red, green and blue.
    const bool colour = image->numcomps >= 3;
    const bool alpha = image->numcomps == 2 || image->numcomps == 4;
    Picture picture{static_cast<int>(width), static_cast<int>(height), std::vector<std::uint32_t>(count)};
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t red = Sample(image->comps[0], i);
        const std::uint32_t green = colour ? Sample(image->comps[1], i) : red;
        const std::uint32_t blue = colour ? Sample(image->comps[2], i) : red;
        const std::uint32_t opacity = alpha ? Sample(image->comps[image->numcomps - 1], i) : 0xFF;
        // Alpha goes in the top byte and blue in the lowest: opaque 0x12, 0x34, 0x56 packs to
        // 0xFF123456. Colour is not multiplied by alpha here.
        picture.Pixels[i] = opacity << 24 | red << 16 | green << 8 | blue;
    }
    return picture;
}

} // namespace iconread
