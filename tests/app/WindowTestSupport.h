// What the window tests share: fakes for the desktop seams, fixture tables, and the test registry.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

#include "TestSupport.h"
#include "WindowTables.h"
#include "app/MainWindow.h"

namespace veldra::testing {

// The open dialog: answers File > Open with the queued paths, then cancels.
class FakeOpenDialog : public app::FileChooser {
public:
    std::optional<QString> Execute(QWidget* owner) override;

    std::deque<std::optional<QString>> answers;
    int runs = 0;
};

struct ShownFailure {
    QString caption;
    QString text;
    bool overrideCursor = false; // an application cursor (the hourglass) was in force while it showed
    bool ownerVisible = false;
};

class FakeFailureDisplay : public app::FailureDisplay {
public:
    void Show(QWidget* owner, const QString& caption, const QString& text) override;

    std::vector<ShownFailure> shown;
};

class FakeDesktop : public app::DesktopOpener {
public:
    bool Open(const QString& absolutePath) override;

    bool succeeds = true;
    QStringList opened;
};

// A window on the fakes; the fakes belong to the window.
struct TestWindow {
    FakeOpenDialog* dialog = nullptr;
    FakeFailureDisplay* failures = nullptr;
    FakeDesktop* desktop = nullptr;
    std::unique_ptr<app::TForm1> form;

    app::TForm1* operator->() const { return form.get(); }
    // Answers the next File > Open with this file and runs it.
    void OpenTable(const std::filesystem::path& file);
    QStringList FailureTexts() const;
};
// FormCreate runs here, so the current folder must already be the start-up folder.
TestWindow MakeTestWindow();

// A start-up folder, current while the window exists, holding "Customer.DBF" unless told otherwise, and a
// second folder for the repair tables.
class WindowFixture {
public:
    explicit WindowFixture(std::optional<std::vector<Customer>> customers = SampleCustomers(),
                           std::string_view locale = "en_US");

    const std::filesystem::path& Start() const { return start_.Path(); }
    const std::filesystem::path& Work() const { return work_.Path(); }
    app::TForm1& Form() const { return *window.form; }

private:
    ScopedRegional regional_;
    TempDir start_;
    TempDir work_;
    bool customersWritten_;
    ScopedCurrentDir current_;

public:
    TestWindow window;
};

// The files in a folder other than the tables, sorted.
QStringList OutputFiles(const std::filesystem::path& folder);
// A text file's lines as the memo shows them.
QString MemoTextOf(const std::filesystem::path& file);
QString ToQString(const std::filesystem::path& path);

// Each test file registers its test class; the test main runs them all (or those named).
using WindowTestFactory = std::function<std::unique_ptr<QObject>()>;
std::vector<WindowTestFactory>& WindowTests();
struct RegisterWindowTest {
    explicit RegisterWindowTest(WindowTestFactory factory) { WindowTests().push_back(std::move(factory)); }
};

} // namespace veldra::testing

#define VELDRA_WINDOW_TEST(Class)                                                                            \
    static const veldra::testing::RegisterWindowTest register##Class([] { return std::make_unique<Class>(); })
