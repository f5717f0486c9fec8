// The floor of starting Wendlow: the least a Qt 6 Widgets program does to map one window of the
// task window's size; with --label, the same window showing one word, which is the least of what
// any window with text pays (the fonts' configuration, the font database, a font loaded and a text
// laid out). bench/ is a measuring tool, not part of Wendlow, so it uses Qt directly.

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>

int main(int argc, char** argv)
{
    const bool label = argc > 1 && strcmp(argv[1], "--label") == 0;
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal"));
    if (label)
        new QLabel(QStringLiteral("Summary"), &window);
    window.setFixedSize(301, 251);
    window.show();
    return application.exec();
}
