// The groups a file holds as the window and the command line use them (fileicon/file_groups.h): a linked library
// and an NE icon library; each group drawn at a size by the desktop's pick, the largest frame as it is, the first
// group exactly as Browse draws the file, from many threads at once as from one.
#include "fileicon/file_groups.h"
#include "fileicon/file_icon.h"

#include "icon_fixtures.h"
#include "program_fixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <string>
#include <string_view>
#include <thread>

using namespace iconread;

class TestFileGroups : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstGroupIsBrowsesIcon_data();
    void firstGroupIsBrowsesIcon();
    void imageAtSize_data();
    void imageAtSize();
    void largestFrameIsNotResampled();
    void brokenFrameIsPassedOver();
    void labels();
    void numberedNames();
    void drawingFromManyThreadsMatchesOneThread();

private:
    QString path(const char* Name) const { return m_folder.filePath(QLatin1String(Name)); }
    QTemporaryDir m_folder;
};

void TestFileGroups::initTestCase()
{
    QVERIFY(m_folder.isValid());
    const test::CommandResult linked =
        test::LinkGroupLibrary(test::Toolchains().front(), m_folder.path().toStdString(), path("groups.dll").toStdString());
    QVERIFY2(linked.Status == 0, linked.Output.c_str());
    test::WriteFile(path("groups.icl").toStdString(), test::MakeNeGroupLibrary());
}

void TestFileGroups::firstGroupIsBrowsesIcon_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("PE library") << path("groups.dll");
    QTest::newRow("NE icon library") << path("groups.icl");
}

void TestFileGroups::firstGroupIsBrowsesIcon()
{
    QFETCH(QString, file);
    const auto groups = fileicon::FileGroups::Read(file);
    QVERIFY(groups);
    const fileicon::FileIcon group = groups->icon(0);
    const fileicon::FileIcon browsed = fileicon::IconForFile(file);
    QCOMPARE(group.image(fileicon::LargeIconSize), browsed.image(fileicon::LargeIconSize));
    QCOMPARE(group.description(), browsed.description());
}

void TestFileGroups::imageAtSize_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("frame");
    // APPLE: 16@32, 32@8, 32@32, 48@32, 256 PNG. ID 7 (group 3): 16@1.
    QTest::newRow("exact size, deepest") << 0 << 32 << 2;
    QTest::newRow("as near both ways: the larger, scaled down") << 0 << 40 << 3;
    QTest::newRow("nearest is smaller: scaled up") << 0 << 100 << 3;
    QTest::newRow("exact PNG") << 0 << 256 << 4;
    QTest::newRow("one small frame, scaled up") << 3 << 48 << 0;
}

void TestFileGroups::imageAtSize()
{
    QFETCH(int, group);
    QFETCH(int, size);
    QFETCH(int, frame);
    const auto groups = fileicon::FileGroups::Read(path("groups.dll"));
    QVERIFY(groups);
    std::size_t used = 99;
    const QImage picture = groups->image(static_cast<std::size_t>(group), size, &used);
    QCOMPARE(used, static_cast<std::size_t>(frame));
    QCOMPARE(picture.size(), QSize(size, size));
    const QImage own = groups->frameImage(static_cast<std::size_t>(group), used);
    if (own.size() == QSize(size, size))
        QCOMPARE(picture, own); // a frame of the size asked for is not resampled
}

void TestFileGroups::largestFrameIsNotResampled()
{
    const auto groups = fileicon::FileGroups::Read(path("groups.dll"));
    QVERIFY(groups);
    std::size_t used = 0;
    const QImage largest = groups->largestImage(0, &used);
    QCOMPARE(used, std::size_t{4});
    QCOMPARE(largest, groups->frameImage(0, 4));
    QCOMPARE(largest.size(), QSize(256, 256));
    // The group with a missing frame draws from the frame it has; the missing one draws nothing.
    QVERIFY(!groups->image(4, 32).isNull());
    QVERIFY(groups->frameImage(4, 1).isNull());
    QVERIFY(!groups->original(4).Refusal.empty());
}

// A frame whose bytes do not decode (a PNG cut short) is passed over for the next choice, as Browse passes it over.
void TestFileGroups::brokenFrameIsPassedOver()
{
    std::vector<std::uint8_t> broken = test::PngFrame(test::Pattern(256, 256, 0, true));
    broken.resize(broken.size() - 40);
    const std::vector<std::uint8_t> file =
        test::IconFile({{test::DibFrame(test::Pattern(32, 32, 200), 32), 32, 32, 32}, {broken, 256, 256, 32}});
    const auto groups = fileicon::FileGroups::Read(std::make_shared<MemorySource>(file));
    QVERIFY(groups);
    std::size_t used = 7;
    const QImage largest = groups->largestImage(0, &used);
    QCOMPARE(used, std::size_t{0});
    QCOMPARE(largest.size(), QSize(32, 32));
    used = 7;
    QCOMPARE(groups->image(0, 256, &used).size(), QSize(256, 256));
    QCOMPARE(used, std::size_t{0});
}

void TestFileGroups::labels()
{
    const auto groups = fileicon::FileGroups::Read(path("groups.dll"));
    QVERIFY(groups);
    const auto& all = groups->groups();
    QCOMPARE(fileicon::GroupLabel(all[0]), QStringLiteral("icon 0 (APPLE)"));
    QCOMPARE(fileicon::GroupLabel(all[3]), QStringLiteral("icon 3 (ID 7)"));
    QCOMPARE(fileicon::GroupLabel(all[7]), QStringLiteral("cursor 1 (ID 5)"));
    QCOMPARE(fileicon::FrameLabel(all[4].Frames[0]), QStringLiteral("16×16 1-bit BMP 176 B"));
    QCOMPARE(fileicon::FrameLabel(all[4].Frames[1]), QStringLiteral("32×32 32-bit missing"));
    QVERIFY(fileicon::FrameLabel(all[0].Frames[4]).startsWith(QStringLiteral("256×256 32-bit PNG ")));
    QCOMPARE(groups->find(GroupKind::Icon, -7), std::optional<std::size_t>(3));
    QCOMPARE(groups->find(GroupKind::Cursor, 1), std::optional<std::size_t>(7));
}

// The one numbering of clashing names that --extract, --all and the icons window share: before the last extension,
// where a leading dot starts none, by bytes that need not be UTF-8.
void TestFileGroups::numberedNames()
{
    const struct
    {
        std::string_view name;
        int number;
        std::string_view numbered;
    } cases[] = {
        {"report.pdf", 1, "report.pdf"},
        {"report.pdf", 2, "report (2).pdf"},
        {"ten.ico.0", 2, "ten.ico (2).0"},
        {"user32.dll.cursor-0", 12, "user32.dll (12).cursor-0"},
        {"ten.ico.0-48x48-32.png", 3, "ten.ico.0-48x48-32 (3).png"},
        {".bashrc", 2, ".bashrc (2)"},
        {"README", 2, "README (2)"},
        {"caf\xe9.ico", 2, "caf\xe9 (2).ico"},
    };
    for (const auto& [name, number, numbered] : cases)
        QCOMPARE(fileicon::NumberedName(name, number), std::string(numbered));
}

void TestFileGroups::drawingFromManyThreadsMatchesOneThread()
{
    const auto groups = fileicon::FileGroups::Read(path("groups.dll"));
    QVERIFY(groups);
    const std::size_t count = groups->groups().size();
    std::vector<QImage> serial;
    for (std::size_t i = 0; i < count; ++i)
        serial.push_back(groups->image(i, 48));
    std::vector<std::vector<QImage>> parallel(4, std::vector<QImage>(count));
    {
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < parallel.size(); ++t)
            threads.emplace_back([&, t] {
                for (std::size_t i = 0; i < count; ++i)
                    parallel[t][(i + t) % count] = groups->image((i + t) % count, 48);
            });
    }
    for (const auto& drawn : parallel)
        QVERIFY(drawn == serial);
}

QTEST_GUILESS_MAIN(TestFileGroups)
#include "tst_file_groups.moc"
