// The reference for the start-up benchmark: the least a Qt 6 Widgets program does to show a window of the main
// window's size. Shown under the title given as its first argument, so that the benchmark can find it; with a
// second argument the window also shows that text in a label, which is what any text costs (fonts).
#include <QApplication>
#include <QLabel>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("Bare Qt window"));
    window.setFixedSize(514, 230); // Form1's client area
    if (argc > 2)
        new QLabel(QString::fromLocal8Bit(argv[2]), &window);
    window.show();
    return QApplication::exec();
}
