// Reduces a picture to the 256-entry palette an 8-bit read would give it and writes the picture as it comes back:
// every pixel replaced by its palette entry's colour. Binary PPM (P6, 8 bits a channel) in and out, so that the
// palette benchmark can compare it with other quantizers on the same pixels. With --qt, Qt's own 8-bit conversion
// (QImage::convertToFormat(Indexed8), the reference path of the conversion benchmark) reduces it instead.
//   palette_quality_tool [--qt] IN.ppm OUT.ppm
#include "iconconv/palette.h"

#ifdef ICONEXTRACTOR_BENCH_QT_REFERENCE
#include <QImage>
#endif

#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace iconconv;

struct Picture
{
    int Width = 0;
    int Height = 0;
    std::vector<COLORREF> Pixels;
};

// The next header number, skipping white space and comments.
int ReadNumber(std::istream& In)
{
    In >> std::ws;
    while (In.peek() == '#') {
        std::string Comment;
        std::getline(In, Comment);
        In >> std::ws;
    }
    int Value = -1;
    In >> Value;
    return Value;
}

Picture ReadPpm(const char* Path)
{
    std::ifstream In(Path, std::ios::binary);
    std::string Magic;
    In >> Magic;
    Picture Read;
    Read.Width = ReadNumber(In);
    Read.Height = ReadNumber(In);
    const int Maximum = ReadNumber(In);
    In.get();
    if (Magic != "P6" || Read.Width <= 0 || Read.Height <= 0 || Read.Width > 4096 || Read.Height > 4096 ||
        Maximum != 255)
        throw std::runtime_error(std::string(Path) + ": not an 8-bit binary PPM");
    std::vector<unsigned char> Bytes(static_cast<std::size_t>(Read.Width) * static_cast<std::size_t>(Read.Height) * 3);
    if (!In.read(reinterpret_cast<char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size())))
        throw std::runtime_error(std::string(Path) + ": too short");
    for (std::size_t I = 0; I < Bytes.size(); I += 3)
        Read.Pixels.push_back(RGB(Bytes[I], Bytes[I + 1], Bytes[I + 2]));
    return Read;
}

void WritePpm(const char* Path, const Picture& Written)
{
    std::ofstream Out(Path, std::ios::binary);
    Out << "P6\n" << Written.Width << ' ' << Written.Height << "\n255\n";
    for (const COLORREF Colour : Written.Pixels) {
        const char Bytes[3] = {static_cast<char>(GetRValue(Colour)), static_cast<char>(GetGValue(Colour)),
                               static_cast<char>(GetBValue(Colour))};
        Out.write(Bytes, 3);
    }
    if (!Out.flush())
        throw std::runtime_error(std::string(Path) + ": cannot be written");
}

void ReduceWithOurPalette(Picture& Reduced)
{
    std::vector<std::uint8_t> Indices(Reduced.Pixels.size());
    const Palette256 Palette = QuantizePicture(Reduced.Pixels, Indices);
    for (std::size_t I = 0; I < Indices.size(); ++I)
        Reduced.Pixels[I] = ColourOf(Palette.Entries[Indices[I]]);
}

#ifdef ICONEXTRACTOR_BENCH_QT_REFERENCE
void ReduceWithQt(Picture& Reduced)
{
    QImage Image(Reduced.Width, Reduced.Height, QImage::Format_RGB32);
    for (int Y = 0; Y < Reduced.Height; ++Y)
        for (int X = 0; X < Reduced.Width; ++X) {
            const COLORREF Colour = Reduced.Pixels[static_cast<std::size_t>(Y * Reduced.Width + X)];
            Image.setPixel(X, Y, qRgb(GetRValue(Colour), GetGValue(Colour), GetBValue(Colour)));
        }
    const QImage Back = Image.convertToFormat(QImage::Format_Indexed8).convertToFormat(QImage::Format_RGB32);
    for (int Y = 0; Y < Reduced.Height; ++Y)
        for (int X = 0; X < Reduced.Width; ++X) {
            const QRgb Colour = Back.pixel(X, Y);
            Reduced.Pixels[static_cast<std::size_t>(Y * Reduced.Width + X)] =
                RGB(static_cast<std::uint8_t>(qRed(Colour)), static_cast<std::uint8_t>(qGreen(Colour)),
                    static_cast<std::uint8_t>(qBlue(Colour)));
        }
}
#endif

} // namespace

int main(int argc, char** argv)
{
    const bool WithQt = argc == 4 && std::string(argv[1]) == "--qt";
#ifndef ICONEXTRACTOR_BENCH_QT_REFERENCE
    if (WithQt) {
        std::cerr << "palette_quality_tool: built without Qt\n";
        return 2;
    }
#endif
    if (argc != (WithQt ? 4 : 3)) {
        std::cerr << "usage: palette_quality_tool [--qt] IN.ppm OUT.ppm\n";
        return 2;
    }
    try {
        Picture Reduced = ReadPpm(argv[argc - 2]);
#ifdef ICONEXTRACTOR_BENCH_QT_REFERENCE
        if (WithQt)
            ReduceWithQt(Reduced);
        else
#endif
            ReduceWithOurPalette(Reduced);
        WritePpm(argv[argc - 1], Reduced);
    } catch (const std::exception& Error) {
        std::cerr << "palette_quality_tool: " << Error.what() << '\n';
        return 1;
    }
    return 0;
}
