// The floor of starting Wendlow: the least a Qt 6 Widgets program does to map one window of the
// task window's size. bench/ is a measuring tool, not part of Wendlow, so it uses Qt directly.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal"));
    window.setFixedSize(301, 251);
    window.show();
    return application.exec();
}
