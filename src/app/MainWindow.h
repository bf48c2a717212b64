// The main window `Form1` on Qt: the view of the window's behaviour, with the four steps, the options,
// the memo showing the page buffer, File > Open.
#pragma once

#include <memory>

#include <QMainWindow>

#include "app/PageMemo.h"
#include "app/WindowBehaviour.h"
#include "app/WindowForm.h"
#include "app/WindowSeams.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;

namespace veldra::app {

// The desktop services the window uses; an empty one gets the real desktop's.
struct WindowSeams {
    std::unique_ptr<FileChooser> openDialog;
    std::unique_ptr<FailureDisplay> failureDisplay;
    std::unique_ptr<DesktopOpener> desktop;
};

class TForm1 : public QMainWindow, private WindowView {
    Q_OBJECT

public:
    // Builds the controls, then runs FormCreate, so the window is ready to show.
    explicit TForm1(WindowSeams seams = {}, QWidget* parent = nullptr);
    ~TForm1() override; // runs FormDestroy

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
    PageMemo* Memo1 = nullptr;    // shows the page buffer in place
    QMenuBar* MainMenu1 = nullptr;
    QMenu* File1 = nullptr;
    QAction* Open1 = nullptr;
    QAction* N1 = nullptr;
    QAction* Exit1 = nullptr;
    std::unique_ptr<FileChooser> OpenDialog1;

    // What the window does: the tables, the customer list and the page buffer are its.
    WindowBehaviour& Behaviour() { return behaviour_; }
    const WindowBehaviour& Behaviour() const { return behaviour_; }

public slots:
    void Open1Click() { behaviour_.Open1Click(); }
    void MakeIndexClick() { behaviour_.MakeIndexClick(); }
    void MakeSheetsClick() { behaviour_.MakeSheetsClick(); }
    void ViewHTMLClick() { behaviour_.ViewHTMLClick(); }
    void CloseProgramClick() { behaviour_.CloseProgramClick(); }

private:
    void CreateControls();

    // The view.
    void EnableStep(Step step, bool enabled, std::string_view hint) override;
    Step1Options Options() const override;
    void ShowPage(const PageBuffer& page, int codePage) override;
    void ReleasePage() override;
    void SetBusy(BusyCursor where, bool busy) override;
    std::optional<std::filesystem::path> ChooseTable() override;
    void ShowFailure(std::string_view caption, std::string_view text) override;
    bool OpenWithDesktop(const std::filesystem::path& file) override;
    void Close() override;

    std::unique_ptr<FailureDisplay> failureDisplay_;
    std::unique_ptr<DesktopOpener> desktop_;
    WindowBehaviour behaviour_{*this}; // last: it goes first, running FormDestroy while the controls exist
};

} // namespace veldra::app
