#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QLabel placeholder(QStringLiteral("Icon Extractor"));
    placeholder.show();
    return QApplication::exec();
}
