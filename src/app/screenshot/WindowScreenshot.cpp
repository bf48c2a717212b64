// veldra-window-screenshot: shows the main window on the current display, opens a repair table through
// File > Open, runs Step 1 and saves a picture of the window. Used by scripts/screenshot under Xvfb; with
// --all, Step 1 runs with every option and Step 2 after the picture (scripts/windows-window compares the
// files with the window's on Windows).
#include <cstdio>
#include <cstring>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QThread>

#include "app/MainWindow.h"

namespace {

// Answers File > Open with the given table.
class GivenFile : public veldra::app::FileChooser {
public:
    explicit GivenFile(QString path) : path_(std::move(path)) {}
    std::optional<QString> Execute(QWidget*) override { return path_; }

private:
    QString path_;
};

// A failure ends the picture taking: nobody is there to press OK.
class FailureToConsole : public veldra::app::FailureDisplay {
public:
    void Show(QWidget*, const QString&, const QString& text) override {
        std::fprintf(stderr, "veldra-window-screenshot: %s\n", qPrintable(text));
        failed = true;
    }
    bool failed = false;
};

// Lets the display show what the window has drawn.
void Settle(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const bool all = argc == 4 && std::strcmp(argv[1], "--all") == 0;
    if (all) {
        --argc;
        ++argv;
    }
    if (argc != 3) {
        std::fputs("usage: veldra-window-screenshot [--all] REPAIR_TABLE OUTPUT.png\n"
                   "Run it in the folder of Customer.DBF.\n",
                   stderr);
        return 2;
    }
    QApplication::setApplicationDisplayName(QString::fromLatin1(veldra::app::kApplicationTitle));

    auto failures = std::make_unique<FailureToConsole>();
    FailureToConsole* failed = failures.get();
    veldra::app::WindowSeams seams;
    seams.openDialog = std::make_unique<GivenFile>(QString::fromLocal8Bit(argv[1]));
    seams.failureDisplay = std::move(failures);
    veldra::app::TForm1 Form1(std::move(seams));
    Form1.show();
    Settle(500);

    Form1.Open1->trigger();
    if (all)
        for (QCheckBox* option : {Form1.Option1, Form1.Option2, Form1.Option3}) option->setChecked(true);
    if (!failed->failed) Form1.MakeIndex->click();
    if (failed->failed) return 1;
    Settle(500);

    // Taken from the screen, so the picture is what the display server shows.
    const QRect frame = Form1.frameGeometry();
    const QPixmap picture =
        Form1.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    if (picture.isNull() || !picture.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "veldra-window-screenshot: cannot save %s\n", argv[2]);
        return 1;
    }
    if (all) Form1.MakeSheets->click();
    return failed->failed ? 1 : 0;
}
