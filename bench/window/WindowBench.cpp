// veldra-window-bench: the window on the 1,000,000-record benchmark table, offscreen. Step 1 with "Make All
// Repair File" ticked, as an office user runs it; how soon the memo shows the all units page after its file
// is written, how soon it answers the keys that move through it and a typed character, and the window's
// peak memory against veldra-publish with the same option.
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QWindow>

#include "../Bench.h"
#include "app/MainWindow.h"
#include "platform/CodePage.h"
#include "platform/RegionalSettings.h"

namespace {

namespace fs = std::filesystem;
using namespace veldra::bench;

// Sizes the table and also sets the floor for the page check in Run: a tenth of it, 100,000 lines.
constexpr long kRecords = 1000000;
constexpr int kCustomers = 20000;
constexpr double kShownTarget = 0.100;  // seconds from the page's file written to the memo showing it
constexpr double kAnswerTarget = 0.050; // seconds for a key
constexpr double kMiB = 1 << 20;

constexpr const char* kUsage =
    "usage: veldra-window-bench [--runs N] [--keys N] [--cache DIR] [--compare]\n"
    "Runs the window offscreen on the 1,000,000-record benchmark table: Step 1 with \"Make All Repair "
    "File\"\n"
    "ticked N times (default 3), each followed by keys through the memo (N of each, default 20), and\n"
    "veldra-publish --all-repairs as often. --compare also times the toolkit's own QPlainTextEdit on the\n"
    "same page, after the window's figures are taken.\n";

struct Options {
    int runs = 3;
    int keys = 20;
    fs::path cache = VELDRA_BENCH_CACHE;
    bool compare = false;
};

// Page times are taken on this clock because file times are kept on it; subtracting a file time
// from any other clock's reading would mean nothing.
double RealNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// When the file's bytes were last written, on the clock RealNow reads.
double WrittenAt(const fs::path& file) {
    // The word struct is needed here, since stat alone names the function called on the next line.
    struct stat status {};
    // A page that was not written ends the benchmark; a zero time in its place would be read as
    // decades of delay.
    if (stat(file.c_str(), &status) != 0) throw std::runtime_error("no file " + file.string());
    return static_cast<double>(status.st_mtim.tv_sec) + static_cast<double>(status.st_mtim.tv_nsec) / 1e9;
}

// Linux gives ru_maxrss in KiB, so 204,800 becomes 200 MiB. It is the highest point of the whole
// process so far and never falls, so it has to be read before any work that should not count.
double PeakResidentMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024 / kMiB;
}

// The second field of statm is the resident size in pages: 25,600 pages of 4096 bytes make 100
// MiB. Unlike the peak this can fall again, so two readings give the cost of what was built
// between them.
double ResidentMiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / kMiB;
}

// Holds seconds or MiB, as the caller chooses. Median sorts a copy, so the values stay in the
// order measured; an even count takes the mean of the middle two, so 4, 1, 3, 2 gives (2 + 3) / 2
// = 2.5. With no values both results are 0.
struct Figures {
    std::vector<double> values;
    void Add(double value) { values.push_back(value); }
    double Max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
    double Median() const {
        if (values.empty()) return 0;
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t middle = sorted.size() / 2;
        return sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    }
};

// Answers the form's request for a file with a fixed path and opens no dialog, so nobody has to be
// there to choose one.
class GivenFile : public veldra::app::FileChooser {
public:
    explicit GivenFile(QString path) : path_(std::move(path)) {}
    std::optional<QString> Execute(QWidget*) override { return path_; }

private:
    QString path_;
};

// Takes the place of the MessageBoxDisplay the form would otherwise make for itself. Show prints
// and returns at once, leaving Run to find out from the flag.
class FailureToConsole : public veldra::app::FailureDisplay {
public:
    void Show(QWidget*, const QString&, const QString& text) override {
        std::fprintf(stderr, "veldra-window-bench: the window shows: %s\n", qPrintable(text));
        failed = true;
    }
    // Stays set after the first failure; Run tests it after opening the table and after each
    // click.
    bool failed = false;
};

// Counts the paints of a widget, so a measurement ends when what it changed is on screen.
class PaintCounter : public QObject {
public:
    // The filter sees the event before the widget does, so the count rises just ahead of the
    // painting. Returning false passes the event on; true would leave the widget unpainted.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
    int paints = 0;
};

// Lets the window handle what is pending until the widget has painted once more; that paint is done
// when this returns.
void UntilPainted(PaintCounter& counter) {
    // The count is read on entry, so call this straight after the change, before other events are
    // handled. A change that brings no paint ends the loop after 1000 rounds instead of hanging.
    const int before = counter.paints;
    for (int round = 0; round < 1000 && counter.paints == before; ++round) QApplication::processEvents();
    QApplication::processEvents(); // the paint of the last round is delivered; this one is done
}

// Seconds from pressing the key to the memo having painted its answer.
double TimeKey(QWidget* memo, PaintCounter& counter, int key, Qt::KeyboardModifiers modifiers,
               const QString& text = {}) {
    // sendEvent delivers the key directly, without the event queue, so the widget's handling of it
    // falls inside the measured time. Keys go to the widget itself, while the counter must already
    // be installed on its viewport.
    const double start = WallNow();
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(memo, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(memo, &release);
    UntilPainted(counter);
    return WallNow() - start;
}

// The window handle is null until the native window exists, hence the test before isExposed. Each
// round handles events for at most 10 ms, and after 1000 rounds the wait ends without an error.
void WaitExposed(QWidget& window) {
    for (int round = 0; round < 1000 && !(window.windowHandle() && window.windowHandle()->isExposed());
         ++round)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The verdict goes by the slowest figure, not the median: 10, 12 and 60 ms against a 50 ms target
// print a median of 12.0 and FAIL. Figures and target come in seconds. The verdict is only
// printed; the exit code does not depend on it.
void PrintFigures(const char* what, const Figures& figures, double target) {
    std::printf("%-34s median %7.1f ms   max %7.1f ms   (target %.0f ms)   %s\n", what,
                figures.Median() * 1e3, figures.Max() * 1e3, target * 1e3,
                figures.Max() <= target ? "PASS" : "FAIL");
}

// The toolkit's own plain text editor given the same page the way the window used to give it: the
// whole page decoded into one text.
void ComparePlainTextEdit(const veldra::PageBuffer& page) {
    // Read before the editor is made, so the widget itself counts towards the added memory.
    const double residentBefore = ResidentMiB();
    QPlainTextEdit edit;
    edit.setLineWrapMode(QPlainTextEdit::NoWrap);
    edit.resize(402, 195);
    edit.show();
    WaitExposed(edit);
    PaintCounter counter;
    edit.viewport()->installEventFilter(&counter);
    const double start = WallNow();
    QString text = QString::fromStdString(veldra::ToUtf8(page.Text(), veldra::Regional().codePage));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The break after the last line would show as one more, empty line: "a\nb\n" is cut to "a\nb",
    // two lines instead of three.
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    const double decoded = WallNow();
    edit.setPlainText(text);
    // Lets go of the decoded copy, so the memory figure at the end is for what the editor holds.
    text.clear();
    UntilPainted(counter);
    const double shown = WallNow();
    const double end = TimeKey(&edit, counter, Qt::Key_End, Qt::ControlModifier);
    const double home = TimeKey(&edit, counter, Qt::Key_Home, Qt::ControlModifier);
    // The caret is at the top after Ctrl+Home, so this character goes in ahead of the whole page.
    const double typed = TimeKey(&edit, counter, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    std::printf("\n-- QPlainTextEdit on the same page (for comparison)\n"
                "decode %.0f ms, setPlainText and first paint %.0f ms; Ctrl+End %.0f ms, Ctrl+Home %.0f ms, "
                "typing %.0f ms; resident memory %.1f MiB more (%.1f to %.1f MiB)\n",
                (decoded - start) * 1e3, (shown - decoded) * 1e3, end * 1e3, home * 1e3, typed * 1e3,
                ResidentMiB() - residentBefore, residentBefore, ResidentMiB());
}

// --help and --compare are dealt with first because they take no value; the other options use up
// the next argument too. Errors leave as exceptions, those of std::stoi included, and main turns
// them into the usage text.
Options Parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (arg == "--compare") {
            options.compare = true;
            continue;
        }
        if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
        const std::string value = argv[++i];
        if (arg == "--runs")
            options.runs = std::stoi(value);
        else if (arg == "--keys")
            options.keys = std::stoi(value);
        else if (arg == "--cache")
            options.cache = value;
        else
            throw std::invalid_argument("unknown option " + arg);
    }
    // With no runs or no keys there would be figures without a single value behind them.
    if (options.runs < 1 || options.keys < 1) throw std::invalid_argument("runs and keys must be at least 1");
    return options;
}

// Cuts at the first space from index 15 on. "0.52 0.58 0.59 1/467 12345" has its third space at
// 14, so the cut falls at 20 and keeps the averages and "1/467" without the last process id. An
// unreadable file gives an empty string.
std::string LoadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string load;
    std::getline(file, load);
    return load.substr(0, load.find(' ', 15));
}

int Run(const Options& options) {
    const fs::path tables = EnsureTables(options.cache, VELDRA_BENCH_MAKE_TABLES, kRecords, kCustomers);
    // Made absolute because the working directory changes before the window starts, and these
    // paths are still used after that.
    const fs::path scratch = fs::absolute(options.cache / "window-scratch");
    const fs::path start = scratch / "start";
    const fs::path pages = scratch / "pages";
    const fs::path cliPages = scratch / "cli";
    MakeEmptyFolder(start);
    MakeEmptyFolder(pages);
    // Links put the two tables in separate folders without copying them. Their targets must be
    // absolute, since a relative one would be looked up from the link's own folder.
    fs::create_symlink(fs::absolute(tables / "Customer.DBF"), start / "Customer.DBF");
    fs::create_symlink(fs::absolute(tables / "REPAIRS.DBF"), pages / "REPAIRS.DBF");
    std::printf("veldra-window-bench: REPAIRS.DBF of %ld records, %d customers; load average %s\n", kRecords,
                kCustomers, LoadAverage().c_str());

    // The command line with the same option, for its peak memory.
    Figures cliPeak, cliWall;
    for (int run = 0; run < options.runs; ++run) {
        MakeEmptyFolder(cliPages);
        const ChildResult cli =
            RunTimed(VELDRA_BENCH_PUBLISH,
                     {"--all-repairs", "--quiet", "--customers", (tables / "Customer.DBF").string(), "--out",
                      cliPages.string(), (tables / "REPAIRS.DBF").string()},
                     scratch / "publish.log");
        if (cli.exitCode != 0)
            throw std::runtime_error("veldra-publish failed\n" + ReadText(scratch / "publish.log"));
        // peakResident is in bytes, unlike the KiB of ru_maxrss, so one division is enough.
        cliPeak.Add(static_cast<double>(cli.cost.peakResident) / kMiB);
        cliWall.Add(cli.cost.wall);
    }
    fs::remove_all(cliPages);

    // The window, started in the folder of the customer table; the repair table lies in the pages' folder.
    QDir::setCurrent(QString::fromStdString(start.string()));
    auto failures = std::make_unique<FailureToConsole>();
    // Ownership moves on to the form through the seams; this plain pointer keeps the flag within
    // reach and is good as long as the form lives.
    FailureToConsole* failed = failures.get();
    veldra::app::WindowSeams seams;
    seams.openDialog = std::make_unique<GivenFile>(QString::fromStdString((pages / "REPAIRS.DBF").string()));
    seams.failureDisplay = std::move(failures);
    veldra::app::TForm1 form(std::move(seams));
    form.show();
    WaitExposed(form);
    form.Open1->trigger();
    // Must be ticked before the click on MakeIndex, as the form reads its options from the boxes.
    form.Option2->setChecked(true);
    if (failed->failed) return 1;
    veldra::app::PageMemo* memo = form.Memo1;
    memo->setFocus();
    PaintCounter counter;
    memo->viewport()->installEventFilter(&counter);
    // Clears paints still pending from the set-up; one of them could otherwise end the first
    // UntilPainted too early.
    QApplication::processEvents();

    Figures shown, step, ctrlEnd, ctrlHome, pageDown, pageUp, down, typedAtEnd, typedInside;
    for (int run = 0; run < options.runs; ++run) {
        const double clicked = WallNow();
        form.MakeIndex->click();
        if (failed->failed) return 1;
        UntilPainted(counter);
        // Read right after the paint, before any bookkeeping. A file written at 1000.020 s and
        // shown at 1000.085 s gives 0.065 s, within the 0.100 s target.
        const double shownAt = RealNow();
        step.Add(WallNow() - clicked);
        shown.Add(shownAt - WrittenAt(pages / "ZAllRepairs.htm"));
        // A short page in the memo would make every key look fast, so the figures count only for a
        // page of at least 100,000 lines.
        if (memo->LineCount() < kRecords / 10)
            throw std::runtime_error("the memo shows " + std::to_string(memo->LineCount()) +
                                     " lines, not the all units page");

        // The order of the keys matters: PageDown and Down need room below, so they come before
        // Ctrl+End, and PageUp needs room above, so it follows. With 3 runs of 20 keys this gives
        // 60 PageDown figures, 6 for Ctrl+End and 3 for Ctrl+Home.
        for (int k = 0; k < options.keys; ++k)
            pageDown.Add(TimeKey(memo, counter, Qt::Key_PageDown, Qt::NoModifier));
        for (int k = 0; k < options.keys; ++k) down.Add(TimeKey(memo, counter, Qt::Key_Down, Qt::NoModifier));
        for (int k = 0; k < options.keys; ++k)
            typedInside.Add(TimeKey(memo, counter, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
        ctrlEnd.Add(TimeKey(memo, counter, Qt::Key_End, Qt::ControlModifier));
        for (int k = 0; k < options.keys; ++k)
            pageUp.Add(TimeKey(memo, counter, Qt::Key_PageUp, Qt::NoModifier));
        // PageUp has moved away from the end, and the typing that follows is to be measured there.
        ctrlEnd.Add(TimeKey(memo, counter, Qt::Key_End, Qt::ControlModifier));
        for (int k = 0; k < options.keys; ++k)
            typedAtEnd.Add(TimeKey(memo, counter, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
        ctrlHome.Add(TimeKey(memo, counter, Qt::Key_Home, Qt::ControlModifier));
    }
    // Taken before the page is shown again and before the comparison editor, either of which could
    // raise the peak for good.
    const double windowPeak = PeakResidentMiB();
    Figures indexed; // the memo's part of showing a page: its line index, the view at the top
    // Always five rounds, whatever --runs says; ShowPage is called directly, so no page is built
    // or written in this time.
    for (int k = 0; k < 5; ++k) {
        const double begin = WallNow();
        memo->ShowPage(form.Behaviour().Memo1Lines, veldra::Regional().codePage);
        UntilPainted(counter);
        indexed.Add(WallNow() - begin);
    }

    std::printf("\nveldra-publish --all-repairs: wall median %.3f s, peak RSS max %.1f MiB (%d runs)\n",
                cliWall.Median(), cliPeak.Max(), options.runs);
    std::printf(
        "window Step 1 (Make All Repair File): click to shown, median %.3f s (%d runs); %lld lines shown\n\n",
        step.Median(), options.runs, static_cast<long long>(memo->LineCount()));
    PrintFigures("shown after its file is written", shown, kShownTarget);
    std::printf("%-34s median %7.1f ms   max %7.1f ms\n", "  of which the memo's index, paint",
                indexed.Median() * 1e3, indexed.Max() * 1e3);
    PrintFigures("Ctrl+End", ctrlEnd, kAnswerTarget);
    PrintFigures("Ctrl+Home", ctrlHome, kAnswerTarget);
    PrintFigures("PageDown", pageDown, kAnswerTarget);
    PrintFigures("PageUp", pageUp, kAnswerTarget);
    PrintFigures("Down", down, kAnswerTarget);
    PrintFigures("typing inside the page", typedInside, kAnswerTarget);
    PrintFigures("typing at the end", typedAtEnd, kAnswerTarget);
    // The allowance is added to the highest command line peak: 150 MiB there would let the window
    // reach 214 MiB.
    const double limit = cliPeak.Max() + 64;
    std::printf("%-34s %.1f MiB <= %.1f MiB (veldra-publish %.1f + 64)   %s\n", "window peak RSS", windowPeak,
                limit, cliPeak.Max(), windowPeak <= limit ? "PASS" : "FAIL");
    std::printf("load average at the end %s\n", LoadAverage().c_str());

    // Runs while the form is still alive, because the page belongs to the form's behaviour.
    if (options.compare) ComparePlainTextEdit(form.Behaviour().Memo1Lines);
    form.close();
    // Removes the links but not the tables they point to, so the cache keeps its tables for the
    // next start.
    fs::remove_all(scratch);
    return 0;
}

} // namespace

// Exit codes: 2 for bad arguments, 1 when the benchmark could not be carried through, 0 when it
// was, whether or not the targets were met.
int main(int argc, char** argv) {
    Options options;
    try {
        // Done before QApplication exists, so --help and a mistyped option need no window system.
        options = Parse(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "veldra-window-bench: %s\n%s", error.what(), kUsage);
        return 2;
    }
    // Qt picks its platform when QApplication is constructed, so this has to come first. A value
    // already set by the user is kept, which allows a run on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    try {
        return Run(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "veldra-window-bench: %s\n", error.what());
        return 1;
    }
}
