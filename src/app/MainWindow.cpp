// The main window: its controls in their fixed places, start-up and shut-down, and the click handlers.
#include "app/MainWindow.h"

#include <cstdio>
#include <optional>
#include <string>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMoveEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QWindow>

#include "platform/CodePage.h"
#include "platform/Failure.h"
#include "platform/RegionalSettings.h"
#include "publish/pages/PageFamilies.h"
#include "publish/run/CustomerTable.h"
#include "publish/run/OutputFolder.h"
#include "publish/run/Publication.h"
#include "publish/run/Runs.h"

namespace veldra::app {

namespace {

constexpr int kLeft = 273;
constexpr int kTop = 82;
constexpr int kOuterWidth = 427;
constexpr int kOuterHeight = 380;
constexpr const char* kIndexPage = "ZRepIndex.htm"; // written by Step 1 once the customer index is complete
constexpr const char* kViewedPage = "ZZIndex.htm";  // opened by Step 3; the system never writes it

// The window's font, and the memo's: asked for by name first, then the platform's own sans and
// monospace fonts, so a desktop without them keeps the look. Sizes are the pixel heights the layout
// was drawn for at 96 dpi (8 and 9 point), so the captions fit the fixed control sizes.
QFont WindowFont() {
    QFont font;
    font.setFamilies(
        {QStringLiteral("MS Sans Serif"), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

QFont MemoFont() {
    QFont font;
    font.setFamilies(
        {QStringLiteral("Courier New"), QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(12);
    return font;
}

template <class Widget>
Widget* Place(Widget* widget, const char* name, int left, int top, int width, int height) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

QPushButton* StepButton(QWidget* parent, const char* name, const char* caption, int left, int top,
                        int width) {
    auto* button = Place(new QPushButton(QString::fromLatin1(caption), parent), name, left, top, width, 25);
    button->setAutoDefault(false); // no button is the default one
    button->setDefault(false);
    return button;
}

// Runs one piece of work; its failure is kept for the caller to show once the window is tidy again.
template <class Work> std::exception_ptr Attempt(Work&& work) {
    try {
        work();
        return nullptr;
    } catch (const std::exception&) {
        return std::current_exception();
    }
}

// A path as a table name (see platform/FileName.h): UTF-8 on Windows, the file system's own 8-bit form
// elsewhere, which on Windows would be the ANSI code page.
std::string TableNameOf(const QString& fullPath) {
#ifdef Q_OS_WIN
    return fullPath.toStdString();
#else
    return QFile::encodeName(fullPath).toStdString();
#endif
}

// The file of that name in the folder, matched ignoring letter case when there is no exact match,
// as the tables are; empty when there is none.
QString FindFile(const QDir& folder, const QString& name) {
    if (QFileInfo(folder.filePath(name)).isFile()) return folder.absoluteFilePath(name);
    const QStringList matches = folder.entryList({name}, QDir::Files | QDir::Hidden, QDir::Name);
    return matches.isEmpty() ? QString() : folder.absoluteFilePath(matches.first());
}

} // namespace

TForm1::TForm1(WindowSeams seams, QWidget* parent)
    : QMainWindow(parent), OpenDialog1(std::move(seams.openDialog)),
      failureDisplay_(std::move(seams.failureDisplay)), desktop_(std::move(seams.desktop)) {
    if (!OpenDialog1) OpenDialog1 = std::make_unique<OpenDialog>();
    if (!failureDisplay_) failureDisplay_ = std::make_unique<MessageBoxDisplay>();
    if (!desktop_) desktop_ = std::make_unique<DesktopServicesOpener>();
    Table1.SetColumnsRead(veldra::kRepairColumnsRead);
    CreateControls();
    FormCreate();
}

TForm1::~TForm1() {
    FormDestroy();
}

template <typename Handler> auto TForm1::Guarded(Handler handler) {
    return [this, handler] {
        try {
            (this->*handler)();
        } catch (...) {
            try {
                ShowCaughtFailure(std::current_exception());
            } catch (...) {
                std::fputs("veldra: a failure could not be shown (out of memory).\n", stderr);
            }
        }
    };
}

void TForm1::CreateControls() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromLatin1(kApplicationTitle));
    setFont(WindowFont());
    // Without the frame until the desktop tells its size (FitOuterSize).
    move(kLeft, kTop);
    resize(kOuterWidth, kOuterHeight);

    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    setMenuBar(MainMenu1);
    File1 = MainMenu1->addMenu(QStringLiteral("&File"));
    File1->setObjectName(QStringLiteral("File1"));
    Open1 = File1->addAction(QStringLiteral("&Open"));
    Open1->setObjectName(QStringLiteral("Open1"));
    N1 = File1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    Exit1 = File1->addAction(QStringLiteral("&Exit"));
    Exit1->setObjectName(QStringLiteral("Exit1"));
    Exit1->setMenuRole(QAction::NoRole); // stays in the File menu on every desktop
    connect(Open1, &QAction::triggered, this, Guarded(&TForm1::Open1Click));
    connect(Exit1, &QAction::triggered, this, Guarded(&TForm1::CloseProgramClick));

    // Positions are fixed, in pixels of the client area: the controls keep them when the window is resized.
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(client);

    // The labels size themselves to their text (31 x 13 in the window's own font), so a wider fallback
    // font does not cut "Step 1" short; there is room up to the buttons.
    Label1 = Place(new QLabel(QStringLiteral("Step 1"), client), "Label1", 13, 19, 31, 13);
    Label3 = Place(new QLabel(QStringLiteral("Step 2"), client), "Label3", 13, 54, 31, 13);
    Label5 = Place(new QLabel(QStringLiteral("Step 3"), client), "Label5", 14, 92, 31, 13);
    Label6 = Place(new QLabel(QStringLiteral("Step 4"), client), "Label6", 14, 126, 31, 13);
    for (QLabel* label : {Label1, Label3, Label5, Label6}) label->adjustSize();

    MakeIndex = StepButton(client, "MakeIndex", "Make the Index File", 53, 12, 137);
    MakeSheets = StepButton(client, "MakeSheets", "Make Customer Sheets", 54, 48, 136);
    ViewHTML = StepButton(client, "ViewHTML", "Verify HTML Files", 56, 83, 137);
    CloseProgram = StepButton(client, "CloseProgram", "&Close", 55, 118, 138);
    connect(MakeIndex, &QPushButton::clicked, this, Guarded(&TForm1::MakeIndexClick));
    connect(MakeSheets, &QPushButton::clicked, this, Guarded(&TForm1::MakeSheetsClick));
    connect(ViewHTML, &QPushButton::clicked, this, Guarded(&TForm1::ViewHTMLClick));
    connect(CloseProgram, &QPushButton::clicked, this, Guarded(&TForm1::CloseProgramClick));

    GroupBox1 = Place(new QGroupBox(QStringLiteral("Options"), client), "GroupBox1", 208, 6, 185, 130);
    Option1 =
        Place(new QCheckBox(QStringLiteral("Make open Repair File"), GroupBox1), "Option1", 15, 20, 151, 20);
    Option2 =
        Place(new QCheckBox(QStringLiteral("Make All Repair File"), GroupBox1), "Option2", 15, 44, 157, 17);
    Option3 =
        Place(new QCheckBox(QStringLiteral("Make REP Stock File"), GroupBox1), "Option3", 16, 67, 158, 17);
    Option1->setToolTip(QStringLiteral("A list of all repairs to be done"));
    Option2->setToolTip(QStringLiteral("All units from Customers"));

    // Lines are never wrapped; Tab moves on to the next control, as everywhere else in the window.
    Memo1 = Place(new PageMemo(client), "Memo1", 7, 152, 402, 195);
    Memo1->setFont(MemoFont());
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    // The tab order starts at Step 2, so Step 1 comes last of the buttons.
    setTabOrder(MakeSheets, ViewHTML);
    setTabOrder(ViewHTML, CloseProgram);
    setTabOrder(CloseProgram, MakeIndex);
    setTabOrder(MakeIndex, Option1);
    setTabOrder(Option1, Option2);
    setTabOrder(Option2, Option3);
    setTabOrder(Option3, Memo1);
}

void TForm1::FormCreate() {
    MakeIndex->setEnabled(false);
    CustomerList = std::make_unique<veldra::CustomerList>();
    // The page buffer starts as the memo's own text.
    Memo1Lines.Clear();
    Memo1Lines.Add("Memo1");
    ShowPageBuffer();
    // By its bare name, so from the folder the program was started in; it stays open until the end.
    // Started elsewhere (a desktop menu starts in the home folder), the repair table's folder is looked
    // in once one is opened.
    const std::exception_ptr failure = Attempt([&] {
        Table2.SetTableName(veldra::kCustomerTableName);
        if (veldra::HoldsCustomerTable(".")) Table2.Open();
    });
    // Step 2 needs a customer list, which only a Step 1 run builds.
    MakeSheets->setEnabled(false);
    // The window still opens; a Step 1 run then fails on the closed customer table.
    if (failure) ShowCaughtFailure(failure);
}

void TForm1::FormDestroy() noexcept {
    CustomerList.reset();
    // At program end there is no one left to tell of a failure to close.
    try {
        Table2.Close();
    } catch (...) {
    }
    try {
        Table1.Close();
    } catch (...) {
    }
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    FitOuterSize();
}

void TForm1::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    FitOuterSize();
}

void TForm1::FitOuterSize() {
    // The window's size counts its frame, which some desktops add only after the window is shown (the
    // move to its place in the frame tells); the client area is what the frame leaves. Done once.
    const QWindow* window = windowHandle();
    if (outerSizeFitted_ || !window || !isVisible()) return;
    const QMargins frame = window->frameMargins();
    if (frame.isNull()) return;
    outerSizeFitted_ = true;
    resize(kOuterWidth - frame.left() - frame.right(), kOuterHeight - frame.top() - frame.bottom());
}

void TForm1::Open1Click() {
    const std::optional<QString> chosen = OpenDialog1->Execute(this);
    if (!chosen) return;
    const QFileInfo file(*chosen);
    // Every file of the later steps goes beside the chosen table, whether or not it opens. A folder that
    // does not exist leaves the current one; the table's own failure then tells of the missing file.
    QDir::setCurrent(file.absolutePath());
    const std::string tableName = TableNameOf(QDir::toNativeSeparators(file.absoluteFilePath()));
    if (Table1.Active() && Table1.TableName() == tableName) return; // the same table again: nothing changes

    const std::exception_ptr failure = Attempt([&] {
        // Another table replaces the open one, and its pages need a Step 1 run of their own first.
        MakeSheets->setEnabled(false);
        if (Table1.Active()) Table1.Close();
        Table1.SetTableName(tableName);
        Table1.Open();
        // The customer table of the repair table's folder, now the current one, when the start-up
        // folder had none. When neither has it, its failure tells now, and Step 1 fails on it.
        if (!Table2.Active()) Table2.Open();
    });
    MakeIndex->setEnabled(Table1.Active());
    if (failure) ShowCaughtFailure(failure);
}

void TForm1::MakeIndexClick() {
    bool indexComplete = false;
    veldra::Progress progress;
    progress.fileWritten = [&](std::string_view fileName) {
        if (fileName == kIndexPage) indexComplete = true;
    };
    progress.recordsWalked = [](std::size_t) {};
    const veldra::Step1Options options{Option1->isChecked(), Option2->isChecked(), Option3->isChecked()};
    veldra::Publication publication{Table1,   Table2, *CustomerList, Memo1Lines, veldra::OutputFolder("."),
                                    &progress};

    // The run takes the thread: no input is handled and nothing repaints until it has ended.
    Memo1->ReleasePage(); // the buffer changes
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::exception_ptr failure = Attempt([&] {
        veldra::RunStep1(publication, options);
        indexComplete = true;
    });
    QApplication::restoreOverrideCursor();

    ShowPageBuffer();
    veldra::ReleaseSparePageBlocks(); // the window stays open: the pages' memory goes back
    // Step 2 walks the customer list, which a run stopped inside the customer index left incomplete.
    MakeSheets->setEnabled(indexComplete);
    if (failure) ShowCaughtFailure(failure);
}

void TForm1::MakeSheetsClick() {
    veldra::Publication publication{Table1, Table2, *CustomerList, Memo1Lines, veldra::OutputFolder(".")};
    Memo1->ReleasePage(); // the buffer changes
    MakeSheets->setCursor(Qt::WaitCursor);
    const std::exception_ptr failure = Attempt([&] { veldra::RunStep2(publication); });
    MakeSheets->unsetCursor();
    ShowPageBuffer();
    veldra::ReleaseSparePageBlocks();
    if (failure) ShowCaughtFailure(failure);
}

void TForm1::ViewHTMLClick() {
    const QDir folder = QDir::current();
    const QString shownFolder = QDir::toNativeSeparators(folder.absolutePath());
    const QString page = QString::fromLatin1(kViewedPage);
    const QString path = FindFile(folder, page);
    if (path.isEmpty()) {
        ShowFailureText(QStringLiteral("Cannot open %1: there is no such file in the folder \"%2\"")
                            .arg(page, shownFolder));
        return;
    }
    if (!desktop_->Open(path))
        ShowFailureText(
            QStringLiteral("Cannot open %1 in the folder \"%2\": the desktop found no program to open it")
                .arg(QFileInfo(path).fileName(), shownFolder));
}

void TForm1::CloseProgramClick() {
    close();
}

void TForm1::ShowFailure(std::string_view message) {
    const std::string shown = veldra::DisplayMessage(message);
    failureDisplay_->Show(this, QString::fromLatin1(kApplicationTitle),
                          QString::fromStdString(veldra::ToUtf8(shown, veldra::Regional().codePage)));
}

void TForm1::ShowCaughtFailure(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const veldra::Failure& ours) {
        ShowFailure(ours.what());
    } catch (const std::exception& other) {
        // Not one of ours (out of memory, the standard library): its text is in the platform's own encoding.
        ShowFailureText(QString::fromLocal8Bit(veldra::MessageOf(other)));
    }
}

void TForm1::ShowFailureText(const QString& message) {
    // The "." rule looks at whether the last byte lies above "."; a UTF-8 text ends in such a byte exactly
    // when its last character lies above ".".
    const std::string shown = veldra::DisplayMessage(message.toStdString());
    failureDisplay_->Show(this, QString::fromLatin1(kApplicationTitle), QString::fromStdString(shown));
}

void TForm1::ShowPageBuffer() {
    Memo1->ShowPage(Memo1Lines, veldra::Regional().codePage);
}

} // namespace veldra::app
