// The light front's export of a file's own frames (cli/own_frames_export.h, no Qt) against the full run of the
// program with Qt (cli::PrepareIcon, which draws through the icon layer as Browse does): for real files of every kind
// that carries frames, in every format and for several group choices, whatever the export makes or refuses, the full
// run makes or refuses alike; where the export leaves a file to the full run, it is one the full run must describe
// otherwise (an animated cursor's or a Mac icon's own icon).
#include "icon_fixtures.h"
#include "program_fixtures.h"

#include "cli/icon_export.h"
#include "cli/own_frames_export.h"
#include "fileicon/preview_file.h"
#include "iconconv/premultiplied.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace iconread::test;
using cli::ExportRequest;
using cli::ExtractFormat;
using cli::GroupChoice;
using cli::GroupKindOption;

// What one side made of a request: nothing (the full run decides), a refusal, or a file.
struct Outcome
{
    bool none = false;
    std::string refusal;
    std::string description;
    std::vector<std::uint8_t> bytes;

    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* out)
{
    *out << (outcome.none ? "none" : outcome.refusal.empty() ? "file" : "refused: " + outcome.refusal) << " \""
         << outcome.description << "\", " << outcome.bytes.size() << " bytes";
}

template <typename Export>
Outcome OutcomeOf(Export&& run)
{
    try {
        return run();
    } catch (const cli::ExportError& error) {
        return {false, error.what(), {}, {}};
    }
}

Outcome Plain(const std::string& path, const ExportRequest& request)
{
    return OutcomeOf([&] {
        const std::optional<cli::ExportedFile> file = cli::ExportOwnFrames(path, request);
        return file ? Outcome{false, {}, file->description, file->bytes} : Outcome{true, {}, {}, {}};
    });
}

Outcome FullRun(const std::string& path, const ExportRequest& request)
{
    return OutcomeOf([&] {
        const cli::PreparedIcon icon = cli::PrepareIcon(path, request);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(icon.bytes.constData());
        return Outcome{false, {}, icon.description.toStdString(),
                       std::vector<std::uint8_t>(bytes, bytes + icon.bytes.size())};
    });
}

struct Input
{
    std::string name;
    bool drawnAlone; // its icon in ico is drawn from its own frames, not left to the full run
    std::vector<GroupChoice> groups; // choices to try besides none
};

class OwnFramesExport : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = std::make_unique<ScratchFolder>();
        const std::filesystem::path& at = folder->Path();
        // A 4-bit frame and a translucent PNG of 64 (drawn smaller and larger), a 1-bit cursor, a frame that is
        // not square (fitted and centred), an animated cursor of two steps.
        WriteFile(at / "two.ico", IconFile({{DibFrame(Pattern(16, 16, 16), 4), 16, 16, 4},
                                            {PngFrame(Pattern(64, 64, 0, true)), 64, 64, 32}}));
        WriteFile(at / "arrow.cur", IconFile({{DibFrame(Pattern(32, 32, 2), 1), 32, 32, 1}}, 2));
        WriteFile(at / "wide.ico", IconFile({{DibFrame(Pattern(40, 20, 0, true), 32), 40, 20, 32}}));
        WriteFile(at / "steps.ani",
                  AnimatedCursorFile({IconFile({{DibFrame(Pattern(48, 48, 0, true), 32), 48, 48, 32}}, 2),
                                      IconFile({{DibFrame(Pattern(32, 32, 16), 4), 32, 32, 4}}, 2)}));
        WriteFile(at / "groups.icl", MakeNeGroupLibrary());
        const CommandResult linked = LinkGroupLibrary(Toolchains().front(), at, at / "groups.dll");
        ASSERT_EQ(linked.Status, 0) << linked.Output;
        for (const char* resource : {"app.ico", "link_hand.cur"})
            std::filesystem::copy_file(std::filesystem::path(ICONEXTRACTOR_SOURCE_DIR) / "resources" / resource,
                                       at / resource);
        std::filesystem::copy_file(std::filesystem::path(ICONEXTRACTOR_SOURCE_DIR) / "fuzz/iconread_seeds/jpeg2000.icns",
                                   at / "jpeg2000.icns");
    }
    static void TearDownTestSuite() { folder.reset(); }

    static std::string PathOf(const std::string& name) { return (folder->Path() / name).string(); }

    static inline std::unique_ptr<ScratchFolder> folder;
};

TEST_F(OwnFramesExport, GivesWhatTheFullRunGives)
{
    const GroupChoice icon0{GroupKindOption::Icon, 0};
    const std::vector<Input> inputs = {
        {"two.ico", true, {icon0}},
        {"arrow.cur", true, {{GroupKindOption::Cursor, 0}, icon0}},
        {"wide.ico", true, {icon0}},
        {"app.ico", true, {icon0}},
        {"link_hand.cur", true, {{GroupKindOption::Cursor, 0}}},
        {"steps.ani", false, {{GroupKindOption::Cursor, 0}}},
        {"groups.icl", true, {icon0, {GroupKindOption::Icon, 1}}},
        // Named and numbered groups, a cursor by name, a group naming a frame the file lacks (ID 300), one whose
        // entry lies about its frame (ID 301), and one it does not hold.
        {"groups.dll",
         true,
         {icon0, {GroupKindOption::Icon, 2}, {GroupKindOption::Cursor, 1}, {GroupKindOption::Icon, -300},
          {GroupKindOption::Icon, -301}, {GroupKindOption::Icon, 40}}},
        {"jpeg2000.icns", false, {icon0}},
    };
    const std::vector<std::pair<ExtractFormat, std::optional<int>>> formats = {
        {ExtractFormat::Icon, {}},       {ExtractFormat::Cursor, {}}, {ExtractFormat::Bitmap, {}},
        {ExtractFormat::Png, {}},        {ExtractFormat::Png, 16},    {ExtractFormat::Png, 24},
        {ExtractFormat::Png, 300},       {ExtractFormat::ModernIcon, {}}, {ExtractFormat::Original, {}},
    };
    for (const Input& input : inputs) {
        const std::string path = PathOf(input.name);
        std::vector<std::optional<GroupChoice>> choices = {std::nullopt};
        choices.insert(choices.end(), input.groups.begin(), input.groups.end());
        for (const auto& [format, size] : formats) {
            for (const std::optional<GroupChoice>& group : choices) {
                for (const bool nameGroup : {false, true}) {
                    const ExportRequest request{format, size, group, false, nameGroup};
                    SCOPED_TRACE(input.name + " format " + std::to_string(static_cast<int>(format)) + " size " +
                                 std::to_string(size.value_or(0)) + " group " +
                                 (group ? std::to_string(static_cast<int>(group->kind)) + ":" +
                                              std::to_string(group->index)
                                        : std::string("none")) +
                                 (nameGroup ? " named" : ""));
                    const Outcome plain = Plain(path, request);
                    if (!plain.none) {
                        EXPECT_EQ(plain, FullRun(path, request));
                    }
                    if (format == ExtractFormat::Icon && !group) {
                        EXPECT_EQ(!plain.none, input.drawnAlone);
                    }
                }
            }
        }
    }
}

// The window draws its preview with Qt's painter, the command line with the plain sums: every straight pixel is
// premultiplied alike, and every premultiplied one drawn over the preview's grey comes out alike.
TEST(PlainSums, AreThoseOfQtsPainter)
{
    QImage straight(256, 256, QImage::Format_ARGB32);
    QImage premultiplied(256, 256, QImage::Format_ARGB32_Premultiplied);
    for (int alpha = 0; alpha < 256; ++alpha) {
        for (int colour = 0; colour < 256; ++colour) {
            straight.setPixel(colour, alpha, qRgba(colour, 255 - colour, colour / 3, alpha));
            const int below = std::min(colour, alpha); // a premultiplied colour is at most its alpha
            reinterpret_cast<QRgb*>(premultiplied.scanLine(alpha))[colour] = qRgba(below, alpha - below, alpha / 2, alpha);
        }
    }
    const QImage byQt = straight.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage drawn(256, 256, QImage::Format_RGB32);
    drawn.fill(fileicon::PreviewBackground());
    QPainter(&drawn).drawImage(QPoint(0, 0), premultiplied);
    const QRgb grey = fileicon::PreviewBackground().rgb();
    int differing = 0;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            differing += iconconv::PremultipliedPixel(straight.pixel(x, y)) !=
                         reinterpret_cast<const QRgb*>(byQt.constScanLine(y))[x];
            const QRgb source = reinterpret_cast<const QRgb*>(premultiplied.constScanLine(y))[x];
            differing += (iconconv::SourceOver(source, grey) | 0xff000000U) != drawn.pixel(x, y);
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST_F(OwnFramesExport, RefusesAMissingFileAsTheFullRunDoes)
{
    const std::string path = PathOf("absent.ico");
    const ExportRequest request{ExtractFormat::Icon, {}, {}, false, false};
    const Outcome plain = Plain(path, request);
    EXPECT_FALSE(plain.refusal.empty());
    EXPECT_EQ(plain, FullRun(path, request));
}

} // namespace
