// The main window on Qt: its controls in their fixed places, and the view the window's behaviour drives.
#include "app/MainWindow.h"

#include <filesystem>
#include <type_traits>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

namespace veldra::app {

namespace {

// The window's font, and the memo's: asked for by name first, then the platform's own sans and
// monospace fonts, so a desktop without them keeps the look. Sizes are the pixel heights the layout
// was drawn for at 96 dpi (8 and 9 point), so the captions fit the fixed control sizes.
QFont WindowFont() {
    QFont font;
    font.setFamilies({QString::fromLatin1(kWindowFontName),
                      QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(kWindowFontPixels);
    return font;
}

QFont MemoFont() {
    QFont font;
    font.setFamilies(
        {QString::fromLatin1(kMemoFontName), QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(kMemoFontPixels);
    return font;
}

QString Text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// A control of the form's table, made with its name, caption, place and hint.
template <class Widget> Widget* Make(QWidget* parent, std::string_view name) {
    const ControlLayout& control = Control(name);
    auto* widget = new Widget(parent);
    widget->setObjectName(Text(control.name));
    widget->setGeometry(control.left, control.top, control.width, control.height);
    if (!control.hint.empty()) widget->setToolTip(Text(control.hint));
    if constexpr (std::is_same_v<Widget, QGroupBox>)
        widget->setTitle(Text(control.caption));
    else if constexpr (!std::is_same_v<Widget, PageMemo>)
        widget->setText(Text(control.caption));
    return widget;
}

QPushButton* StepButton(QWidget* parent, std::string_view name) {
    auto* button = Make<QPushButton>(parent, name);
    button->setAutoDefault(false); // no button is the default one
    button->setDefault(false);
    return button;
}

QString ToQString(const std::filesystem::path& path) {
    return QString::fromStdU16String(path.u16string());
}

} // namespace

TForm1::TForm1(WindowSeams seams, QWidget* parent)
    : QMainWindow(parent), OpenDialog1(std::move(seams.openDialog)),
      failureDisplay_(std::move(seams.failureDisplay)), desktop_(std::move(seams.desktop)) {
    if (!OpenDialog1) OpenDialog1 = std::make_unique<OpenDialog>();
    if (!failureDisplay_) failureDisplay_ = std::make_unique<MessageBoxDisplay>();
    if (!desktop_) desktop_ = std::make_unique<DesktopServicesOpener>();
    CreateControls();
    behaviour_.FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::CreateControls() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromLatin1(kApplicationTitle));
    setFont(WindowFont());

    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    setMenuBar(MainMenu1);
    File1 = MainMenu1->addMenu(QString::fromLatin1(kFileMenu));
    File1->setObjectName(QStringLiteral("File1"));
    Open1 = File1->addAction(QString::fromLatin1(kOpenItem));
    Open1->setObjectName(QStringLiteral("Open1"));
    N1 = File1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    Exit1 = File1->addAction(QString::fromLatin1(kExitItem));
    Exit1->setObjectName(QStringLiteral("Exit1"));
    Exit1->setMenuRole(QAction::NoRole); // stays in the File menu on every desktop
    connect(Open1, &QAction::triggered, this, &TForm1::Open1Click);
    connect(Exit1, &QAction::triggered, this, &TForm1::CloseProgramClick);

    // Positions are fixed, in pixels of the client area: the controls keep them when the window is resized.
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(client);

    // The labels size themselves to their text (31 x 13 in the window's own font), so a wider fallback
    // font does not cut "Step 1" short; there is room up to the buttons.
    Label1 = Make<QLabel>(client, "Label1");
    Label3 = Make<QLabel>(client, "Label3");
    Label5 = Make<QLabel>(client, "Label5");
    Label6 = Make<QLabel>(client, "Label6");
    for (QLabel* label : {Label1, Label3, Label5, Label6}) label->adjustSize();

    MakeIndex = StepButton(client, "MakeIndex");
    MakeSheets = StepButton(client, "MakeSheets");
    ViewHTML = StepButton(client, "ViewHTML");
    CloseProgram = StepButton(client, "CloseProgram");
    connect(MakeIndex, &QPushButton::clicked, this, &TForm1::MakeIndexClick);
    connect(MakeSheets, &QPushButton::clicked, this, &TForm1::MakeSheetsClick);
    connect(ViewHTML, &QPushButton::clicked, this, &TForm1::ViewHTMLClick);
    connect(CloseProgram, &QPushButton::clicked, this, &TForm1::CloseProgramClick);

    GroupBox1 = Make<QGroupBox>(client, "GroupBox1");
    Option1 = Make<QCheckBox>(GroupBox1, "Option1");
    Option2 = Make<QCheckBox>(GroupBox1, "Option2");
    Option3 = Make<QCheckBox>(GroupBox1, "Option3");

    // Lines are never wrapped; Tab moves on to the next control, as everywhere else in the window.
    Memo1 = Make<PageMemo>(client, "Memo1");
    Memo1->setFont(MemoFont());
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    // The tab order of the form's table: the controls that take focus, in its order.
    QWidget* previous = nullptr;
    for (const ControlLayout& control : kControls) {
        if (control.kind == ControlKind::Label || control.kind == ControlKind::GroupBox) continue;
        auto* widget = findChild<QWidget*>(Text(control.name));
        if (previous) setTabOrder(previous, widget);
        previous = widget;
    }

    // The client area holds every control; the outer size follows from the frame the desktop gives.
    move(kWindowLeft, kWindowTop);
    resize(kClientWidth, kClientHeight + MainMenu1->sizeHint().height());
}

void TForm1::EnableStep(Step step, bool enabled, std::string_view hint) {
    QPushButton* button = step == Step::MakeIndex ? MakeIndex : MakeSheets;
    button->setEnabled(enabled);
    button->setToolTip(Text(hint));
}

Step1Options TForm1::Options() const {
    return {Option1->isChecked(), Option2->isChecked(), Option3->isChecked()};
}

void TForm1::ShowPage(const PageBuffer& page, int codePage) {
    Memo1->ShowPage(page, codePage);
}

void TForm1::ReleasePage() {
    Memo1->ReleasePage();
}

void TForm1::SetBusy(BusyCursor where, bool busy) {
    if (where == BusyCursor::Screen) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    } else if (busy) {
        MakeSheets->setCursor(Qt::WaitCursor);
    } else {
        MakeSheets->unsetCursor();
    }
}

std::optional<std::filesystem::path> TForm1::ChooseTable() {
    const std::optional<QString> chosen = OpenDialog1->Execute(this);
    if (!chosen) return std::nullopt;
    return std::filesystem::path(chosen->toStdU16String());
}

void TForm1::ShowFailure(std::string_view caption, std::string_view text) {
    failureDisplay_->Show(this, Text(caption), Text(text));
}

bool TForm1::OpenWithDesktop(const std::filesystem::path& file) {
    return desktop_->Open(ToQString(file));
}

void TForm1::Close() {
    close();
}

} // namespace veldra::app
