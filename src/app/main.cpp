// The program entry of the window: the application title, the main window, the message loop.
#include <QApplication>
#include <QIcon>

#include "app/MainWindow.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("veldra"));
    // The caption of the taskbar entry and of every failure message box.
    QApplication::setApplicationDisplayName(QString::fromLatin1(veldra::app::kApplicationTitle));
    QApplication::setDesktopFileName(QStringLiteral("veldra"));
    // The icon of the menu entry: the installed theme's, else our own copy.
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("veldra"), QIcon(QStringLiteral(":/veldra.svg"))));

    // FormCreate runs before the window is shown; closing the window ends the loop, and FormDestroy
    // runs when Form1 goes out of scope.
    veldra::app::TForm1 Form1;
    Form1.show();
    return application.exec();
}
