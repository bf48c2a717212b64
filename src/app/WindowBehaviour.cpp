// The main window's behaviour: start-up and shut-down, the click handlers, the failure display.
#include "app/WindowBehaviour.h"

#include <cstdio>
#include <system_error>

#include "app/WindowForm.h"
#include "data/DbfFile.h"
#include "platform/CodePage.h"
#include "platform/Failure.h"
#include "platform/FileName.h"
#include "platform/RegionalSettings.h"
#include "publish/pages/PageFamilies.h"
#include "publish/run/CustomerTable.h"
#include "publish/run/OutputFolder.h"
#include "publish/run/Runs.h"

namespace veldra::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kIndexPage = "ZRepIndex.htm"; // written by Step 1 once the customer index is complete
constexpr const char* kViewedPage = "ZZIndex.htm";  // opened by Step 3; the system never writes it

// Runs one piece of work; its failure is kept for the caller to show once the window is tidy again.
template <class Work> std::exception_ptr Attempt(Work&& work) {
    try {
        work();
        return nullptr;
    } catch (const std::exception&) {
        return std::current_exception();
    }
}

// A full path as the dialog gives it, made absolute against the current folder and without "." or "..".
fs::path FullPathOf(const fs::path& chosen) {
    std::error_code error;
    fs::path full = fs::absolute(chosen, error);
    return (error ? chosen : full).lexically_normal();
}

std::string Utf8Of(const fs::path& path) {
    return NameOfPath(path.lexically_normal());
}

} // namespace

template <typename Body> void WindowBehaviour::Guarded(Body&& body) noexcept {
    try {
        body();
    } catch (...) {
        try {
            ShowCaughtFailure(std::current_exception());
        } catch (...) {
            std::fputs("veldra: a failure could not be shown (out of memory).\n", stderr);
        }
    }
}

WindowBehaviour::WindowBehaviour(WindowView& view) : view_(view) {
    Table1.SetColumnsRead(veldra::kRepairColumnsRead);
}

WindowBehaviour::~WindowBehaviour() {
    FormDestroy();
}

void WindowBehaviour::FormCreate() {
    EnableStep(Step::MakeIndex, false);
    CustomerList = std::make_unique<veldra::CustomerList>();
    // The page buffer starts as the memo's own text.
    Memo1Lines.Clear();
    Memo1Lines.Add(kMemoFirstLine);
    ShowPageBuffer();
    // By its bare name, so from the folder the program was started in; it stays open until the end.
    // Started elsewhere (a desktop menu starts in the home folder), the repair table's folder is looked
    // in once one is opened.
    const std::exception_ptr failure = Attempt([&] {
        Table2.SetTableName(veldra::kCustomerTableName);
        if (veldra::HoldsCustomerTable(".")) Table2.Open();
    });
    // Step 2 needs a customer list, which only a Step 1 run builds.
    EnableStep(Step::MakeSheets, false);
    // The window still opens; a Step 1 run then fails on the closed customer table.
    if (failure) ShowCaughtFailure(failure);
}

void WindowBehaviour::FormDestroy() noexcept {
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

void WindowBehaviour::Open1Click() {
    Guarded([&] {
        const std::optional<fs::path> chosen = view_.ChooseTable();
        if (!chosen) return;
        const fs::path file = FullPathOf(*chosen);
        // Every file of the later steps goes beside the chosen table, whether or not it opens. A folder that
        // does not exist leaves the current one; the table's own failure then tells of the missing file.
        std::error_code ignored;
        fs::current_path(file.parent_path(), ignored);
        const std::string tableName = NameOfPath(file);
        if (Table1.Active() && Table1.TableName() == tableName)
            return; // the same table again: nothing changes

        const std::exception_ptr failure = Attempt([&] {
            // Another table replaces the open one, and its pages need a Step 1 run of their own first.
            EnableStep(Step::MakeSheets, false);
            if (Table1.Active()) Table1.Close();
            Table1.SetTableName(tableName);
            Table1.Open();
            // The customer table of the repair table's folder, now the current one, when the start-up
            // folder had none. When neither has it, its failure tells now, and Step 1 fails on it.
            if (!Table2.Active()) Table2.Open();
        });
        EnableStep(Step::MakeIndex, Table1.Active());
        if (failure) ShowCaughtFailure(failure);
    });
}

void WindowBehaviour::MakeIndexClick() {
    Guarded([&] {
        bool indexComplete = false;
        veldra::Progress progress;
        progress.fileWritten = [&](std::string_view fileName) {
            if (fileName == kIndexPage) indexComplete = true;
        };
        progress.recordsWalked = [](std::size_t) {};
        const veldra::Step1Options options = view_.Options();
        veldra::Publication publication{
            Table1, Table2, *CustomerList, Memo1Lines, veldra::OutputFolder("."), &progress};

        // The run takes the thread: no input is handled and nothing repaints until it has ended.
        view_.ReleasePage(); // the buffer changes
        view_.SetBusy(BusyCursor::Screen, true);
        const std::exception_ptr failure = Attempt([&] {
            veldra::RunStep1(publication, options);
            indexComplete = true;
        });
        view_.SetBusy(BusyCursor::Screen, false);

        ShowPageBuffer();
        veldra::ReleaseSparePageBlocks(); // the window stays open: the pages' memory goes back
        // Step 2 walks the customer list, which a run stopped inside the customer index left incomplete.
        EnableStep(Step::MakeSheets, indexComplete);
        if (failure) ShowCaughtFailure(failure);
    });
}

void WindowBehaviour::MakeSheetsClick() {
    Guarded([&] {
        veldra::Publication publication{Table1, Table2, *CustomerList, Memo1Lines, veldra::OutputFolder(".")};
        view_.ReleasePage(); // the buffer changes
        view_.SetBusy(BusyCursor::MakeSheetsButton, true);
        const std::exception_ptr failure = Attempt([&] { veldra::RunStep2(publication); });
        view_.SetBusy(BusyCursor::MakeSheetsButton, false);
        ShowPageBuffer();
        veldra::ReleaseSparePageBlocks();
        if (failure) ShowCaughtFailure(failure);
    });
}

void WindowBehaviour::ViewHTMLClick() {
    Guarded([&] {
        std::error_code error;
        const fs::path folder = fs::current_path(error);
        const std::string shownFolder = Utf8Of(folder);
        // Found in any letter case, as the tables are.
        const fs::path path = error ? fs::path() : dbf::ResolveTablePath(kViewedPage);
        if (path.empty() || !fs::is_regular_file(path, error)) {
            ShowFailureText(std::string("Cannot open ") + kViewedPage +
                            ": there is no such file in the folder \"" + shownFolder + "\"");
            return;
        }
        if (!view_.OpenWithDesktop(path))
            ShowFailureText("Cannot open " + Utf8Of(path.filename()) + " in the folder \"" + shownFolder +
                            "\": the desktop found no program to open it");
    });
}

void WindowBehaviour::CloseProgramClick() {
    Guarded([&] { view_.Close(); });
}

void WindowBehaviour::EnableStep(Step step, bool enabled) {
    const char* hint = step == Step::MakeIndex ? kMakeIndexDisabledHint : kMakeSheetsDisabledHint;
    view_.EnableStep(step, enabled, enabled ? "" : hint);
}

void WindowBehaviour::ShowFailure(std::string_view message) {
    const std::string shown = veldra::DisplayMessage(message);
    view_.ShowFailure(kApplicationTitle, veldra::ToUtf8(shown, veldra::Regional().codePage));
}

void WindowBehaviour::ShowCaughtFailure(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const veldra::Failure& ours) {
        ShowFailure(ours.what());
    } catch (const std::exception& other) {
        // Not one of ours (out of memory, the standard library): its text is in the platform's own
        // encoding, the ANSI code page on Windows and UTF-8 elsewhere.
#ifdef _WIN32
        ShowFailureText(veldra::ToUtf8(veldra::MessageOf(other), veldra::Regional().codePage));
#else
        ShowFailureText(veldra::MessageOf(other));
#endif
    }
}

void WindowBehaviour::ShowFailureText(std::string_view utf8) {
    // The "." rule looks at whether the last byte lies above "."; a UTF-8 text ends in such a byte exactly
    // when its last character lies above ".".
    view_.ShowFailure(kApplicationTitle, veldra::DisplayMessage(utf8));
}

void WindowBehaviour::ShowPageBuffer() {
    view_.ShowPage(Memo1Lines, veldra::Regional().codePage);
}

} // namespace veldra::app
