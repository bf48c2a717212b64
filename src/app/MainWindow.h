// The main window `Form1`: the four steps, the options, the memo showing the page buffer, File > Open.
#pragma once

#include <exception>
#include <memory>
#include <string_view>

#include <QMainWindow>

#include "app/PageMemo.h"
#include "app/WindowSeams.h"
#include "data/Table.h"
#include "publish/pages/CustomerList.h"
#include "publish/pages/PageBuffer.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;

namespace veldra::app {

// The application title: the window's caption and the caption of every failure message box.
inline constexpr const char* kApplicationTitle = "VELDRA to HTML Convertor";

// The desktop services the window uses; an empty one gets the real desktop's.
struct WindowSeams {
    std::unique_ptr<FileChooser> openDialog;
    std::unique_ptr<FailureDisplay> failureDisplay;
    std::unique_ptr<DesktopOpener> desktop;
};

class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    // Builds the controls, then runs FormCreate, so the window is ready to show.
    explicit TForm1(WindowSeams seams = {}, QWidget* parent = nullptr);
    // Runs FormDestroy.
    ~TForm1() override;

    // The controls, named as their object names.
    QLabel* Label1 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QPushButton* MakeIndex = nullptr;    // Step 1
    QPushButton* MakeSheets = nullptr;   // Step 2
    QPushButton* ViewHTML = nullptr;     // Step 3
    QPushButton* CloseProgram = nullptr; // Step 4
    QGroupBox* GroupBox1 = nullptr;
    QCheckBox* Option1 = nullptr; // ZOpenRepairs.htm
    QCheckBox* Option2 = nullptr; // ZAllRepairs.htm
    QCheckBox* Option3 = nullptr; // the stock lists
    PageMemo* Memo1 = nullptr;    // shows Memo1Lines in place
    QMenuBar* MainMenu1 = nullptr;
    QMenu* File1 = nullptr;
    QAction* Open1 = nullptr;
    QAction* N1 = nullptr;
    QAction* Exit1 = nullptr;
    std::unique_ptr<FileChooser> OpenDialog1;

    veldra::Table Table1{"Table1"}; // the repair table
    veldra::Table Table2{"Table2"}; // the customer table, "Customer.DBF" of the start-up folder, else of
                                    // the folder of the first repair table opened
    std::unique_ptr<veldra::CustomerList> CustomerList;
    veldra::PageBuffer Memo1Lines; // the page buffer, shown in Memo1 between the steps

    // The failure display: the message in the system code page, "." appended by the usual rule.
    void ShowFailure(std::string_view message);

public slots:
    void Open1Click();
    void MakeIndexClick();
    void MakeSheetsClick();
    void ViewHTMLClick();
    void CloseProgramClick();

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void CreateControls();
    void FitOuterSize();
    void FormCreate();
    void FormDestroy() noexcept;

    void ShowCaughtFailure(std::exception_ptr failure);
    // A handler as the toolkit calls it: what it lets out (no memory left, say) is shown, never thrown
    // into the toolkit's event loop.
    template <typename Handler> auto Guarded(Handler handler);
    void ShowFailureText(const QString& message); // the "." rule applied to text already in Unicode
    void ShowPageBuffer();

    std::unique_ptr<FailureDisplay> failureDisplay_;
    std::unique_ptr<DesktopOpener> desktop_;
    bool outerSizeFitted_ = false;
};

} // namespace veldra::app
