// The main window's behaviour through a fake view: start-up, File > Open and the output folder, the
// customer table, the steps and their cursors, Step 3, the failure texts, closing.
#include <algorithm>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "WindowTables.h"
#include "app/WindowBehaviour.h"
#include "platform/FileName.h"

namespace veldra::testing {
namespace {

namespace fs = std::filesystem;
using app::BusyCursor;
using app::Step;

// Holds its own copies of the strings, because the view receives caption and text as string views
// that need not outlast the call.
struct ShownFailure {
    std::string caption, text;
    bool busy = false; // a busy cursor was in force while it showed
};

// Records what the behaviour asks of it; answers File > Open with the queued paths, then cancels.
class FakeView : public app::WindowView {
public:
    // The step's numeric value is the index into both arrays, so Step may only have the values 0
    // and 1 here: 0 is read back by MakeIndexEnabled, 1 by MakeSheetsEnabled. The hint is copied
    // because it arrives as a view.
    void EnableStep(Step step, bool enabled, std::string_view hint) override {
        const int i = static_cast<int>(step);
        stepEnabled[i] = enabled;
        stepHint[i] = std::string(hint);
    }
    // Returns the public field as it is at the moment of the call, so a test can change an option
    // between two clicks and see which run picks it up.
    Step1Options Options() const override { return options; }
    // Keeps a copy of the page's text, so a later change to the buffer shows up in a test only if
    // the page is shown again. ReleasePage empties the optional, which keeps "no page" distinct
    // from a page without text.
    void ShowPage(const PageBuffer& page, int) override { shownPage = page.Text(); }
    void ReleasePage() override { shownPage.reset(); }
    // Logs the change and updates one of two flags; the conditional yields the flag itself, so the
    // assignment goes to the cursor named by the argument. The log keeps the order of changes, the
    // flags the present state that ShowFailure reads.
    void SetBusy(BusyCursor where, bool busy) override {
        events.push_back(std::string(busy ? "busy " : "idle ") +
                         (where == BusyCursor::Screen ? "screen" : "button"));
        (where == BusyCursor::Screen ? screenBusy : buttonBusy) = busy;
    }
    // Counts the run before looking at the queue, so cancelled dialogs count too. An empty queue
    // means cancel, and so does a queued nullopt.
    std::optional<fs::path> ChooseTable() override {
        ++dialogRuns;
        if (answers.empty()) return std::nullopt;
        const std::optional<fs::path> answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // The busy state is stored at the moment of the call, since the flags may have changed by the
    // time a test looks. Either cursor counts.
    void ShowFailure(std::string_view caption, std::string_view text) override {
        failures.push_back({std::string(caption), std::string(text), screenBusy || buttonBusy});
    }
    // The path is recorded even when the answer is false, so a test can tell a failed attempt from
    // one that was not made.
    bool OpenWithDesktop(const fs::path& file) override {
        opened.push_back(file);
        return desktopSucceeds;
    }
    void Close() override { closed = true; }

    bool MakeIndexEnabled() const { return stepEnabled[0]; }
    bool MakeSheetsEnabled() const { return stepEnabled[1]; }
    // Returns the texts in the order shown, so a single comparison checks their number, order and
    // wording.
    std::vector<std::string> FailureTexts() const {
        std::vector<std::string> texts;
        for (const ShownFailure& failure : failures) texts.push_back(failure.text);
        return texts;
    }

    // Both steps begin enabled, so a test that finds them disabled has proof that the behaviour
    // disabled them.
    bool stepEnabled[2] = {true, true};
    std::string stepHint[2];
    Step1Options options;
    std::optional<std::string> shownPage; // the page buffer's bytes while shown
    bool screenBusy = false, buttonBusy = false;
    std::vector<std::string> events;
    // Taken from the front, one for each dialog; what is left over waits for the next File > Open.
    std::deque<std::optional<fs::path>> answers;
    int dialogRuns = 0;
    std::vector<ShownFailure> failures;
    std::vector<fs::path> opened;
    bool desktopSucceeds = true;
    bool closed = false;
};

// A start-up folder, current while the window exists, holding "Customer.DBF" unless told otherwise, and a
// second folder for the repair tables; the window is made in it.
class Window {
public:
    // Members are initialised in the order of their declaration, not of this list: the locale, the
    // two folders, the customer table, then the current folder. Start runs in the body, when all
    // of these are in place, because FormCreate looks for the customer table in the current
    // folder. With nullopt no table is written.
    explicit Window(std::optional<std::vector<Customer>> customers = SampleCustomers(),
                    std::string_view locale = "en_US")
        : regional_(locale), written_(Write(start_.Path(), customers)), current_(start_.Path()) {
        Start();
    }
    ~Window() { form.reset(); } // its tables close before their folders go

    // Can be called again to repeat the start-up in the same folders. The old form goes before the
    // view it was given is reset, and the view is reset before the new form is made, so the
    // records cover the new start-up alone.
    void Start() {
        form.reset();
        view = FakeView();
        form = std::make_unique<app::WindowBehaviour>(view);
        form->FormCreate();
    }
    const fs::path& StartFolder() const { return start_.Path(); }
    const fs::path& Work() const { return work_.Path(); }
    // Queues the answer behind any that are waiting, so the queue must be empty for this file to
    // be the one chosen.
    void OpenTable(const fs::path& file) {
        view.answers.push_back(file);
        form->Open1Click();
    }
    // Lets a test write "w->" for the behaviour under test and "w.view" for what it asked of the
    // fake view.
    app::WindowBehaviour* operator->() const { return form.get(); }

    FakeView view;
    // Declared after the view it is made with, but before the folders. Members are destroyed in
    // reverse order, so without the reset in the destructor the form would still have its tables
    // open while the folders are removed.
    std::unique_ptr<app::WindowBehaviour> form;

private:
    // Static, since it runs while the members are still being initialised. An empty list still
    // writes a table, one without customers; only nullopt leaves the folder without one. The
    // result is there to initialise written_.
    static bool Write(const fs::path& folder, const std::optional<std::vector<Customer>>& customers) {
        if (customers) WriteCustomers(folder, *customers);
        return customers.has_value();
    }
    // Comes before the folders and tables, so the locale is in force when the customer table is
    // written and when the form is made.
    ScopedRegional regional_;
    TempDir start_;
    TempDir work_;
    // Its place matters, not its value: its initialiser writes the customer table once start_
    // exists and before current_ makes that folder the current one.
    bool written_;
    // Made last and therefore undone first, before either folder is destroyed.
    ScopedCurrentDir current_;
};

// Compares the folders themselves rather than their spelling, so a temporary folder reached
// through a symbolic link still matches.
bool IsCurrent(const fs::path& folder) {
    return fs::equivalent(fs::current_path(), folder);
}

// The path is tidied as text, without looking at the disk: "a/./b" becomes "a/b". This gives the
// form in which Table1 reports its name.
std::string TableNameOf(const fs::path& file) {
    return NameOfPath(file.lexically_normal());
}

// The files in a folder other than the tables, sorted.
std::vector<std::string> OutputFiles(const fs::path& folder) {
    // The upper-case copy serves the suffix test alone, so "Other.dbf" is left out like
    // "REPAIRS.DBF" while the names returned keep their letter case. Sorting is needed because a
    // directory is iterated in no specified order.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = NameOfPath(entry.path().filename());
        std::string upper = name;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](char c) { return char(std::toupper(c)); });
        if (!upper.ends_with(".DBF")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Sorts by character value, as OutputFiles does, so that a list put together from several parts
// can be compared with a folder's contents.
std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// Already in the order OutputFiles gives, with capitals before small letters ("Z" before "c"), so
// it can be compared without Sorted.
const std::vector<std::string> kIndexFiles = {"ZRepIndex.htm", "cust.txt"};
const std::vector<std::string> kStockFiles = {"REP_51_Stock.htm", "REP_55_Stock.htm", "REP_61_Stock.htm",
                                              "REP_65_Stock.htm", "REP_90_Stock.htm"};

// Appends without sorting. kIndexFiles + kStockFiles puts "ZRepIndex.htm" before
// "REP_51_Stock.htm", so callers pass the sum through Sorted before comparing it with a folder.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Start-up opens the customer table, Table2, by itself, but leaves the repair table, Table1,
// closed and runs no dialog. The hints tell the user what each disabled step is waiting for.
TEST(WindowStartUp, FreshStart) {
    Window w;
    EXPECT_TRUE(w.view.failures.empty());
    EXPECT_FALSE(w.view.MakeIndexEnabled());
    EXPECT_FALSE(w.view.MakeSheetsEnabled());
    EXPECT_EQ(w.view.stepHint[0], "Open a repair table first: File > Open");
    EXPECT_EQ(w.view.stepHint[1], "Make the index first: Step 1");
    EXPECT_EQ(w.view.shownPage, "Memo1\r\n");
    EXPECT_TRUE(w->Table2.Active());
    EXPECT_EQ(w->Table2.TableName(), "Customer.DBF");
    EXPECT_FALSE(w->Table1.Active());
    // An assertion, because the next line dereferences the list. It exists from the start and is
    // empty until Step 1 fills it.
    ASSERT_TRUE(w->CustomerList);
    EXPECT_EQ(w->CustomerList->Count(), 0u);
    EXPECT_EQ(w.view.dialogRuns, 0);
    EXPECT_TRUE(w.view.events.empty()); // no busy cursor
}

TEST(WindowStartUp, Closing) {
    Window w;
    w->CloseProgramClick();
    EXPECT_TRUE(w.view.closed);
    EXPECT_TRUE(w.view.failures.empty());
}

// No answer is queued, so the dialog is cancelled. Folder, table and steps must stay as start-up
// left them, without a message.
TEST(WindowOpenTable, Cancelled) {
    Window w;
    w->Open1Click();
    EXPECT_EQ(w.view.dialogRuns, 1);
    EXPECT_TRUE(IsCurrent(w.StartFolder()));
    EXPECT_FALSE(w->Table1.Active());
    EXPECT_TRUE(w->Table1.TableName().empty());
    EXPECT_FALSE(w.view.MakeIndexEnabled());
    EXPECT_TRUE(w.view.failures.empty());
}

// The repair table lies in a different folder from the customer table, which separates where the
// output goes from where the names come from.
TEST(WindowOpenTable, OpensIntoItsFolder) {
    Window w;
    const fs::path table = w.Work() / "REPAIRS.DBF";
    WriteSampleRepairs(table);
    w.OpenTable(table);
    EXPECT_TRUE(w.view.failures.empty());
    EXPECT_TRUE(IsCurrent(w.Work()));
    EXPECT_TRUE(w->Table1.Active());
    EXPECT_EQ(w->Table1.TableName(), TableNameOf(table));
    EXPECT_TRUE(w.view.MakeIndexEnabled());
    EXPECT_EQ(w.view.stepHint[0], "");
    // An open repair table enables Step 1 alone; Step 2 needs the customer list that Step 1 makes.
    EXPECT_FALSE(w.view.MakeSheetsEnabled());

    // Step 1 writes beside the repair table, with the names of the start-up folder's customer table.
    w->MakeIndexClick();
    EXPECT_TRUE(w.view.failures.empty());
    EXPECT_EQ(OutputFiles(w.Work()), kIndexFiles);
    EXPECT_EQ(OutputFiles(w.StartFolder()), std::vector<std::string>{});
    // The customer name shows that Table2 still works after the current folder has moved away from
    // its own.
    EXPECT_NE(ReadFileBytes(w.Work() / "ZRepIndex.htm").find("Alpha Ltd"), std::string::npos);
}

TEST(WindowOpenTable, RelativePathIsTakenFromTheCurrentFolder) {
    Window w;
    WriteSampleRepairs(w.StartFolder() / "REPAIRS.DBF");
    // No folder "sub" is made, so on a POSIX system this path cannot be opened as typed. It has to
    // be shortened as text first, to "REPAIRS.DBF", and then joined to the current folder.
    w.OpenTable("./sub/../REPAIRS.DBF");
    EXPECT_TRUE(w.view.failures.empty());
    EXPECT_EQ(w->Table1.TableName(), TableNameOf(fs::current_path() / "REPAIRS.DBF"));
}

TEST(WindowOpenTable, SameTableAgain) {
    Window w;
    const fs::path table = w.Work() / "REPAIRS.DBF";
    WriteSampleRepairs(table);
    w.OpenTable(table);
    w->MakeIndexClick();
    EXPECT_TRUE(w.view.MakeSheetsEnabled());
    w.OpenTable(table);
    EXPECT_TRUE(w.view.failures.empty());
    EXPECT_TRUE(w->Table1.Active());
    EXPECT_TRUE(w.view.MakeIndexEnabled());
    EXPECT_TRUE(w.view.MakeSheetsEnabled()); // the customer list still belongs to this table
    // Two, as after the Step 1 run: opening the same table again neither empties the list nor adds
    // to it.
    EXPECT_EQ(w->CustomerList->Count(), 2u);
}

TEST(WindowOpenTable, SwitchesToAnotherTable) {
    Window w;
    const fs::path first = w.Work() / "REPAIRS.DBF";
    WriteSampleRepairs(first);
    TempDir other;
    const fs::path second = other.Path() / "Other.dbf";
    // One repair, for C2 alone, so that this table's index differs from the first one's.
    WriteRepairs(second, {{.code = "C2"}});
    w.OpenTable(first);
    w->MakeIndexClick();
    EXPECT_TRUE(w.view.MakeSheetsEnabled());

    w.OpenTable(second);
    EXPECT_TRUE(w.view.failures.empty());
    EXPECT_TRUE(IsCurrent(other.Path()));
    EXPECT_TRUE(w->Table1.Active());
    EXPECT_EQ(w->Table1.TableName(), TableNameOf(second));
    EXPECT_TRUE(w.view.MakeIndexEnabled());
    EXPECT_FALSE(w.view.MakeSheetsEnabled()); // its sheets need a Step 1 run of their own
    EXPECT_EQ(w.view.stepHint[1], "Make the index first: Step 1");

    w->MakeIndexClick();
    EXPECT_EQ(OutputFiles(other.Path()), kIndexFiles);
    // One line, though the customer table holds C1 and C2: the list follows the repairs. It is
    // made of the code "C2", a "*", the name "Beta GmbH" and the country "DE", the last two from
    // the start-up folder's table.
    EXPECT_EQ(ReadFileBytes(other.Path() / "cust.txt"), "C2*Beta GmbH DE\r\n");
    EXPECT_TRUE(w.view.MakeSheetsEnabled());
}

TEST(WindowOpenTable, AnotherTableThatFails) {
    Window w;
    const fs::path first = w.Work() / "REPAIRS.DBF";
    WriteSampleRepairs(first);
    TempDir other;
    const fs::path bad = other.Path() / "BAD.DBF";
    WriteFileBytes(bad, "this is no table");
    w.OpenTable(first);
    // Leaves both steps enabled, so the checks after the failed open show a change and not the
    // state at start-up.
    w->MakeIndexClick();

    w.OpenTable(bad);
    // An assertion, since the lines below index the first failure.
    ASSERT_EQ(w.view.failures.size(), 1u);
    EXPECT_EQ(w.view.failures[0].caption, "VELDRA to HTML Convertor");
    EXPECT_FALSE(w.view.failures[0].text.empty());
    // No repair table now, and the output folder has moved with the choice.
    EXPECT_FALSE(w->Table1.Active());
    EXPECT_FALSE(w.view.MakeIndexEnabled());
    EXPECT_EQ(w.view.stepHint[0], "Open a repair table first: File > Open");
    EXPECT_FALSE(w.view.MakeSheetsEnabled());
    EXPECT_TRUE(IsCurrent(other.Path()));
    EXPECT_EQ(ReadFileBytes(bad), "this is no table"); // tables are never written
}

TEST(WindowOpenTable, MissingFileThenThere) {
    Window w;
    const fs::path typed = w.Work() / "LATER.DBF";
    w.OpenTable(typed);
    ASSERT_EQ(w.view.failures.size(), 1u);
    EXPECT_NE(w.view.failures[0].text.find("LATER.DBF"), std::string::npos) << w.view.failures[0].text;
    EXPECT_TRUE(IsCurrent(w.Work())); // before the table is touched, whether or not it opens
    EXPECT_FALSE(w->Table1.Active());
    EXPECT_FALSE(w.view.MakeIndexEnabled());

    // The same name once the file is there opens it.
    WriteSampleRepairs(typed);
    // The name equals the one that has just failed. A test for "same table" that went by the name
    // alone would skip the open and leave the table closed.
    w.OpenTable(typed);
    EXPECT_EQ(w.view.failures.size(), 1u);
    EXPECT_TRUE(w->Table1.Active());
    EXPECT_TRUE(w.view.MakeIndexEnabled());
}

// Started from a folder without one (as from a desktop menu): nothing to tell at start-up.
TEST(WindowCustomerTable, NoneInTheStartUpFolder) {
    // With nullopt the folder has no customer table at all. That is passed over in silence, unlike
    // a table that is there but cannot be read, which is reported at start-up.
    Window w(std::nullopt);
    EXPECT_TRUE(w.view.failures.empty());
    EXPECT_FALSE(w->Table2.Active());
    EXPECT_TRUE(w->CustomerList);
    EXPECT_FALSE(w.view.MakeIndexEnabled());
    EXPECT_FALSE(w.view.MakeSheetsEnabled());
}

// The repair table's folder has it, in whichever letter case: Step 1 and Step 2 publish with it.
TEST(WindowCustomerTable, FromTheRepairTablesFolder) {
    for (const char* fileName : {"Customer.DBF", "CUSTOMER.DBF", "customer.dbf"}) {
        SCOPED_TRACE(fileName);
        Window w(std::nullopt);
        WriteCustomers(w.Work(), SampleCustomers());
        // Gives the table the spelling under test. In the first round both names are the same and
        // the rename changes nothing.
        fs::rename(w.Work() / "Customer.DBF", w.Work() / fileName);
        WriteSampleRepairs(w.Work() / "REPAIRS.DBF");
        w.OpenTable(w.Work() / "REPAIRS.DBF");
        // The streamed text is evaluated only if the expectation fails, that is, when there is a
        // first failure to read.
        EXPECT_TRUE(w.view.failures.empty()) << w.view.failures[0].text;
        EXPECT_TRUE(w->Table2.Active());
        EXPECT_TRUE(w.view.MakeIndexEnabled());

        w->MakeIndexClick();
        w->MakeSheetsClick();
        EXPECT_TRUE(w.view.failures.empty());
        EXPECT_EQ(ReadFileBytes(w.Work() / "cust.txt"), "C1*Alpha Ltd NL\r\nC2*Beta GmbH DE\r\n");
        // Step 2 names a sheet "Z", the customer's code and ".htm", so C1 gives "ZC1.htm".
        EXPECT_EQ(OutputFiles(w.Work()),
                  Sorted(kIndexFiles + std::vector<std::string>{"ZC1.htm", "ZC2.htm"}));
        EXPECT_EQ(OutputFiles(w.StartFolder()), std::vector<std::string>{});
    }
}

// Neither folder has it: File > Open tells, and Step 1 fails on the closed customer table.
TEST(WindowCustomerTable, InNeitherFolder) {
    Window w(std::nullopt);
    WriteSampleRepairs(w.Work() / "REPAIRS.DBF");
    w.OpenTable(w.Work() / "REPAIRS.DBF");
    ASSERT_EQ(w.view.failures.size(), 1u);
    EXPECT_EQ(w.view.failures[0].caption, "VELDRA to HTML Convertor");
    EXPECT_NE(w.view.failures[0].text.find(NameOfPath(w.Work() / "Customer.DBF")), std::string::npos)
        << w.view.failures[0].text;
    EXPECT_TRUE(w->Table1.Active());
    // Step 1 depends on the repair table alone, so it stays enabled without customers and its run
    // reports the closed table.
    EXPECT_TRUE(w.view.MakeIndexEnabled()); // the repair table is open

    w->MakeIndexClick();
    ASSERT_EQ(w.view.failures.size(), 2u);
    EXPECT_EQ(w.view.failures[1].text, "Table2: Cannot perform this operation on a closed dataset.");
    EXPECT_FALSE(w.view.MakeSheetsEnabled());
    // The failed run leaves no half-made index or customer list in the folder.
    EXPECT_EQ(OutputFiles(w.Work()), std::vector<std::string>{});

    // Put there later, it is opened with the next repair table.
    WriteCustomers(w.Work(), SampleCustomers());
    WriteSampleRepairs(w.Work() / "OTHER.DBF");
    w.OpenTable(w.Work() / "OTHER.DBF");
    // Still two, so the open that finds the customer table adds no message.
    EXPECT_EQ(w.view.failures.size(), 2u);
    EXPECT_TRUE(w->Table2.Active());
}

// One opened at start-up stays in use, whatever the repair table's folder holds.
TEST(WindowCustomerTable, TheStartUpTableStays) {
    Window w;
    // The same code with another name and country: had this table been read, the first line of
    // cust.txt would be "C1*Other Name FR".
    WriteCustomers(w.Work(), {{"C1", "Other Name", "FR"}});
    WriteSampleRepairs(w.Work() / "REPAIRS.DBF");
    w.OpenTable(w.Work() / "REPAIRS.DBF");
    w->MakeIndexClick();
    EXPECT_TRUE(w.view.failures.empty());
    EXPECT_EQ(ReadFileBytes(w.Work() / "cust.txt"), "C1*Alpha Ltd NL\r\nC2*Beta GmbH DE\r\n");
}

// One in the start-up folder that cannot be read is told at start-up, once both steps are disabled; the
// repair table's folder is looked in next.
TEST(WindowCustomerTable, UnreadableInTheStartUpFolder) {
    Window w(std::nullopt);
    WriteFileBytes(w.StartFolder() / "Customer.DBF", "this is no table");
    // The constructor can write a good table or none, so the unreadable one is put in place
    // afterwards and start-up repeated. The view is new as well, which is why one failure is
    // expected below.
    w.Start();
    ASSERT_EQ(w.view.failures.size(), 1u);
    EXPECT_FALSE(w.view.MakeIndexEnabled());
    EXPECT_FALSE(w.view.MakeSheetsEnabled());
    EXPECT_FALSE(w->Table2.Active());

    WriteCustomers(w.Work(), SampleCustomers());
    WriteSampleRepairs(w.Work() / "REPAIRS.DBF");
    w.OpenTable(w.Work() / "REPAIRS.DBF");
    // Still the one from start-up: the second open does not report the unreadable table again.
    EXPECT_EQ(w.view.failures.size(), 1u);
    EXPECT_TRUE(w->Table2.Active());
    EXPECT_EQ(ReadFileBytes(w.StartFolder() / "Customer.DBF"), "this is no table");
}

// The three options are, in order, the open repairs, all repairs and the stock pages. The last
// page gives the order of writing: index, open repairs, all repairs, stock.
TEST(WindowSteps, Step1WritesTheChosenOptions) {
    struct Case {
        Step1Options options;
        std::vector<std::string> files;
        std::string lastPage;
    };
    const std::vector<std::string> open = {"ZOpenRepairs.htm", "cust01.txt"};
    const std::vector<std::string> all = {"ZAllRepairs.htm", "cust01.txt"};
    // Both lists come with "cust01.txt"; it is one file in the folder, so it stands here once.
    const std::vector<std::string> both = {"ZOpenRepairs.htm", "ZAllRepairs.htm", "cust01.txt"};
    const std::vector<Case> cases = {
        {{false, false, false}, kIndexFiles, "ZRepIndex.htm"},
        {{true, false, false}, Sorted(kIndexFiles + open), "ZOpenRepairs.htm"},
        {{false, true, false}, Sorted(kIndexFiles + all), "ZAllRepairs.htm"},
        {{false, false, true}, Sorted(kIndexFiles + kStockFiles), "REP_90_Stock.htm"},
        {{true, true, false}, Sorted(kIndexFiles + both), "ZAllRepairs.htm"},
        {{true, false, true}, Sorted(kIndexFiles + kStockFiles + open), "REP_90_Stock.htm"},
        {{true, true, true}, Sorted(kIndexFiles + kStockFiles + both), "REP_90_Stock.htm"},
    };
    for (const Case& c : cases) {
        // The page alone does not identify a case, as "REP_90_Stock.htm" ends three of them. The
        // number of files does: 2 + 5 = 7 with stock alone, 9 with the open repairs too, 10 with
        // everything.
        SCOPED_TRACE(c.lastPage + " " + std::to_string(c.files.size()));
        // A new window for each case, so that no file from an earlier case is left in the output
        // folder.
        Window w;
        WriteSampleRepairs(w.Work() / "REPAIRS.DBF");
        w.OpenTable(w.Work() / "REPAIRS.DBF");
        w.view.options = c.options;
        w->MakeIndexClick();
        EXPECT_TRUE(w.view.failures.empty());
        EXPECT_EQ(OutputFiles(w.Work()), c.files);
        // The last page written stays on screen, and the application's hourglass showed meanwhile.
        EXPECT_EQ(w.view.shownPage, ReadFileBytes(w.Work() / c.lastPage));
        EXPECT_TRUE(w.view.MakeSheetsEnabled());
        EXPECT_EQ(w.view.stepHint[1], "");
        // One pair for the whole step, however many pages it writes.
        EXPECT_EQ(w.view.events, (std::vector<std::string>{"busy screen", "idle screen"}));
    }
}

TEST(WindowSteps, OptionTakesEffectAtTheNextRun) {
    Window w;
    WriteSampleRepairs(w.Work() / "REPAIRS.DBF");
    w.OpenTable(w.Work() / "REPAIRS.DBF");
    w->MakeIndexClick();
    w.view.options.allRepairs = true;
    // Changing the option writes nothing by itself; the second click below adds the new files
    // beside the index.
    EXPECT_EQ(OutputFiles(w.Work()), kIndexFiles);
    w->MakeIndexClick();
    EXPECT_EQ(OutputFiles(w.Work()),
              Sorted(kIndexFiles + std::vector<std::string>{"ZAllRepairs.htm", "cust01.txt"}));
}

TEST(WindowSteps, Step1FailsInTheCustomerIndex) {
    Window w(std::nullopt); // no customer table: the index fails at its first customer lookup
    WriteSampleRepairs(w.Work() / "REPAIRS.DBF");
    w.OpenTable(w.Work() / "REPAIRS.DBF");
    // Asks for a list that would follow the index, so its absence at the end shows that the
    // failure stopped the rest of the step.
    w.view.options.openRepairs = true;
    w->MakeIndexClick();
    ASSERT_EQ(w.view.failures.size(), 2u); // the open's, then this run's
    EXPECT_EQ(w.view.failures[1].text, "Table2: Cannot perform this operation on a closed dataset.");
    EXPECT_FALSE(w.view.failures[1].busy); // the hourglass is gone before the message shows
    EXPECT_FALSE(w.view.MakeSheetsEnabled());
    EXPECT_TRUE(w.view.MakeIndexEnabled());
    // After a failure the memo's own text is back on screen in place of the page that was being
    // made.
    EXPECT_EQ(w.view.shownPage, w->Memo1Lines.Text());
    EXPECT_FALSE(fs::exists(w.Work() / "ZOpenRepairs.htm"));
}

TEST(WindowSteps, Step1FailsAfterTheCustomerIndex) {
    Window w;
    std::vector<DbfColumn> columns = RepairColumns();
    // Takes one column out of the repair table. The index and the list of all repairs do without
    // it; the list of open repairs does not.
    std::erase_if(columns, [](const auto& column) { return column.name == "O_REP_STAT"; });
    WriteRepairs(w.Work() / "REPAIRS.DBF", {{.code = "C1"}, {.code = "C2"}}, columns);
    w.OpenTable(w.Work() / "REPAIRS.DBF");
    // Both lists are asked for. Open repairs come first, so their failure keeps the list of all
    // repairs from being made as well.
    w.view.options = {true, true, false};
    w->MakeIndexClick();
    EXPECT_EQ(w.view.FailureTexts(), std::vector<std::string>{"Table1: Field 'O_REP_STAT' not found."});
    EXPECT_FALSE(w.view.failures[0].busy);
    // The index is complete, so its customer list serves Step 2; the later lists were not made.
    EXPECT_EQ(OutputFiles(w.Work()), kIndexFiles);
    EXPECT_TRUE(w.view.MakeSheetsEnabled());
    EXPECT_EQ(w.view.shownPage, w->Memo1Lines.Text());

    // The window is still usable: the next run without the failing option completes.
    w.view.options.openRepairs = false;
    w->MakeIndexClick();
    EXPECT_EQ(w.view.failures.size(), 1u);
    EXPECT_EQ(w.view.shownPage, ReadFileBytes(w.Work() / "ZAllRepairs.htm"));
}

TEST(WindowSteps, Step2) {
    Window w;
    WriteSampleRepairs(w.Work() / "REPAIRS.DBF");
    w.OpenTable(w.Work() / "REPAIRS.DBF");
    w->MakeIndexClick();
    // Drops the "busy screen" and "idle screen" that Step 1 logged, leaving the log to Step 2.
    w.view.events.clear();
    w->MakeSheetsClick();
    EXPECT_TRUE(w.view.failures.empty());
    EXPECT_EQ(OutputFiles(w.Work()), Sorted(kIndexFiles + std::vector<std::string>{"ZC1.htm", "ZC2.htm"}));
    // Sheets are made in the order C1, C2, and the last one stays on screen.
    EXPECT_EQ(w.view.shownPage, ReadFileBytes(w.Work() / "ZC2.htm"));
    EXPECT_TRUE(w.view.MakeSheetsEnabled());
    // The button's own hourglass; the screen cursor is not touched.
    EXPECT_EQ(w.view.events, (std::vector<std::string>{"busy button", "idle button"}));
}

TEST(WindowSteps, Step2Fails) {
    // A code that cannot name a file in the folder stops the sheets there.
    Window w(std::vector<Customer>{{"A/1", "Slash Ltd", "NL"}, {"C1", "Alpha Ltd", "NL"}});
    // The first code gives the file name "ZA/1.htm", which the system would read as a file "1.htm"
    // in a folder "ZA".
    WriteRepairs(w.Work() / "REPAIRS.DBF", {{.code = "A/1"}, {.code = "C1"}});
    w.OpenTable(w.Work() / "REPAIRS.DBF");
    w->MakeIndexClick();
    // Step 1 writes such a code into its files but does not use it to name one, so it succeeds.
    EXPECT_TRUE(w.view.failures.empty());
    w->MakeSheetsClick();
    // The folder is the current one, named by its path; the name's "/" is no folder of it.
    EXPECT_EQ(w.view.FailureTexts(),
              std::vector<std::string>{"Cannot create file ZA/1.htm.\nFolder: " + fs::current_path().string() +
                                       " (Invalid argument)"});
    EXPECT_FALSE(w.view.failures[0].busy);
    // The customer list is still whole, so Step 2 can be run again.
    EXPECT_TRUE(w.view.MakeSheetsEnabled());
    EXPECT_EQ(w.view.shownPage, w->Memo1Lines.Text());
}

// The page is found in either letter case, and no repair table has to be open.
TEST(WindowViewHtml, Opens) {
    for (const char* fileName : {"ZZIndex.htm", "zzindex.HTM"}) {
        SCOPED_TRACE(fileName);
        Window w;
        WriteFileBytes(w.StartFolder() / fileName, "<HTML>\r\n");
        w->ViewHTMLClick();
        EXPECT_TRUE(w.view.failures.empty());
        ASSERT_EQ(w.view.opened.size(), 1u);
        EXPECT_TRUE(fs::equivalent(w.view.opened[0], w.StartFolder() / fileName));
        // The path must be absolute, so that its meaning does not depend on the current folder of
        // the program that opens it.
        EXPECT_TRUE(w.view.opened[0].is_absolute());
    }
}

// Both folders hold a page with the same bytes, so comparing contents could not tell them apart;
// fs::equivalent compares the files themselves. Opening the repair table has moved the current
// folder, and that decides.
TEST(WindowViewHtml, OpensFromTheRepairTablesFolder) {
    Window w;
    WriteFileBytes(w.StartFolder() / "ZZIndex.htm", "<HTML>\r\n");
    WriteFileBytes(w.Work() / "ZZIndex.htm", "<HTML>\r\n");
    WriteSampleRepairs(w.Work() / "REPAIRS.DBF");
    w.OpenTable(w.Work() / "REPAIRS.DBF");
    w->ViewHTMLClick();
    ASSERT_EQ(w.view.opened.size(), 1u);
    EXPECT_TRUE(fs::equivalent(w.view.opened[0], w.Work() / "ZZIndex.htm"));
}

TEST(WindowViewHtml, Missing) {
    Window w;
    // Step 1 writes "ZRepIndex.htm", never "ZZIndex.htm".
    WriteFileBytes(w.StartFolder() / "ZRepIndex.htm", "<HTML>\r\n");
    w->ViewHTMLClick();
    // The file is looked for first, and the desktop is not asked to open one that is missing.
    EXPECT_TRUE(w.view.opened.empty());
    const std::string folder = NameOfPath(fs::current_path().lexically_normal());
    EXPECT_EQ(w.view.FailureTexts(),
              std::vector<std::string>{"Cannot open ZZIndex.htm: there is no such file in the folder \"" +
                                       folder + "\""});
    EXPECT_EQ(w.view.failures[0].caption, "VELDRA to HTML Convertor");
}

TEST(WindowViewHtml, DesktopCannotOpen) {
    Window w;
    WriteFileBytes(w.StartFolder() / "ZZIndex.htm", "<HTML>\r\n");
    w.view.desktopSucceeds = false;
    w->ViewHTMLClick();
    // The attempt was made, so the message below comes from the desktop's answer and not from a
    // missing file.
    EXPECT_EQ(w.view.opened.size(), 1u);
    const std::string folder = NameOfPath(fs::current_path().lexically_normal());
    EXPECT_EQ(w.view.FailureTexts(),
              std::vector<std::string>{"Cannot open ZZIndex.htm in the folder \"" + folder +
                                       "\": the desktop found no program to open it."});
}

// The "." rule, and the message decoded from the system code page.
TEST(WindowFailureDisplay, Text) {
    // A "." is added after a letter, a digit, "/" or ">", and left out after ".", a space, ")",
    // "," or "-". An empty message stays empty. The single byte E9 becomes the two UTF-8 bytes C3
    // A9 and counts as a letter, so it gets its "." too. Markup is shown as it stands, neither
    // escaped nor decoded.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Stream write error", "Stream write error."},
        {"Cannot create file ZC1.", "Cannot create file ZC1."},
        {"----- Special offers ----- ", "----- Special offers ----- "},
        {"bad value (x)", "bad value (x)"},
        {"one,", "one,"},
        {"a-", "a-"},
        {"Cannot create file Z/", "Cannot create file Z/."},
        {"Record 7", "Record 7."},
        {"'x' is not a valid floating point value", "'x' is not a valid floating point value."},
        {"", ""},
        {"Caf\xE9", "Caf\xC3\xA9."},
        {"<b>&amp;</b>", "<b>&amp;</b>."},
    };
    Window w;
    for (const auto& [message, shown] : cases) {
        // One window serves all the cases, so the earlier message is dropped and the first failure
        // is the one from this round.
        w.view.failures.clear();
        // Calls the behaviour's ShowFailure, which prepares the text and passes it on to the
        // view's function of the same name.
        w->ShowFailure(message);
        ASSERT_EQ(w.view.failures.size(), 1u);
        EXPECT_EQ(w.view.failures[0].caption, "VELDRA to HTML Convertor");
        EXPECT_EQ(w.view.failures[0].text, shown) << message;
    }
}

} // namespace
} // namespace veldra::testing
