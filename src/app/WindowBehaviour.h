// What the main window `Form1` does, whatever toolkit shows it: start-up and shut-down, File > Open and
// the output folder, the four steps, which step is available when, the busy cursors, the failure display.
#pragma once

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "data/Table.h"
#include "publish/pages/CustomerList.h"
#include "publish/pages/PageBuffer.h"
#include "publish/run/Publication.h"
#include "publish/run/Runs.h"

namespace veldra::app {

enum class Step { MakeIndex, MakeSheets }; // the two steps that are not always available

// Where the busy cursor shows: over the whole application (Step 1), or over the Step 2 button alone.
enum class BusyCursor { Screen, MakeSheetsButton };

// What the behaviour asks of a view: its controls, its dialogs and the desktop. Texts are UTF-8.
class WindowView {
public:
    virtual ~WindowView() = default;

    // A step button; a disabled one shows the hint on hover, an enabled one none (hint empty).
    virtual void EnableStep(Step step, bool enabled, std::string_view hint) = 0;
    virtual Step1Options Options() const = 0; // the three check boxes
    // The memo shows the page buffer in place until ReleasePage, which comes before the buffer changes.
    virtual void ShowPage(const PageBuffer& page, int codePage) = 0;
    virtual void ReleasePage() = 0;
    virtual void SetBusy(BusyCursor where, bool busy) = 0;
    // File > Open's dialog, modal: the confirmed file's full path, or nothing when cancelled.
    virtual std::optional<std::filesystem::path> ChooseTable() = 0;
    // Modal, captioned, with the stop icon and one OK button; returns when dismissed.
    virtual void ShowFailure(std::string_view caption, std::string_view text) = 0;
    // Hands the file to the desktop's program for its type; false when none opened it.
    virtual bool OpenWithDesktop(const std::filesystem::path& file) = 0;
    virtual void Close() = 0; // ends the program
};

class WindowBehaviour {
public:
    // The view must outlive the behaviour. Runs nothing yet: the view calls FormCreate once its
    // controls exist, before the window shows.
    explicit WindowBehaviour(WindowView& view);
    ~WindowBehaviour(); // runs FormDestroy
    WindowBehaviour(const WindowBehaviour&) = delete;
    WindowBehaviour& operator=(const WindowBehaviour&) = delete;

    void FormCreate();
    void Open1Click();
    void MakeIndexClick();    // Step 1
    void MakeSheetsClick();   // Step 2
    void ViewHTMLClick();     // Step 3
    void CloseProgramClick(); // Step 4 and File > Exit

    // The failure display: a message in the system code page, "." appended by the usual rule.
    void ShowFailure(std::string_view message);

    veldra::Table Table1{"Table1"}; // the repair table
    veldra::Table Table2{"Table2"}; // the customer table, "Customer.DBF" of the start-up folder, else of
                                    // the folder of the first repair table opened
    std::unique_ptr<veldra::CustomerList> CustomerList;
    veldra::PageBuffer Memo1Lines; // the page buffer, shown in the memo between the steps

private:
    void FormDestroy() noexcept;
    // A handler's body as a view calls it: whatever it lets out (no memory left, say) is shown, never
    // thrown into the toolkit's event loop.
    template <typename Body> void Guarded(Body&& body) noexcept;
    void EnableStep(Step step, bool enabled);
    void ShowCaughtFailure(std::exception_ptr failure);
    void ShowFailureText(std::string_view utf8); // the "." rule applied to text already in UTF-8
    void ShowPageBuffer();

    WindowView& view_;
};

} // namespace veldra::app
