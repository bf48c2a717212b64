// The program entry of the window: the application title, the main window, the message loop.
#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <exception>

#include "app/MainWindow.h"
#include "platform/Failure.h"
#include "platform/TextFile.h"

int main(int argc, char* argv[]) {
    // A failure the window cannot show (no memory left to make it) ends the program with a message.
    try {
        veldra::AllowPreparedFilesOpen();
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
    } catch (const std::exception& error) {
        std::fprintf(stderr, "veldra: %s.\n", veldra::MessageOf(error));
    }
    return 1;
}
