// The window tests' fakes and fixture tables.
#include "WindowTestSupport.h"

#include <algorithm>

#include <QApplication>
#include <QWidget>

namespace veldra::testing {

namespace fs = std::filesystem;

std::optional<QString> FakeOpenDialog::Execute(QWidget*) {
    ++runs;
    if (answers.empty()) return std::nullopt;
    const bool confirmed = answers.front().has_value();
    const QString path = answers.front().value_or(QString());
    answers.pop_front();
    if (!confirmed) return std::nullopt;
    return path;
}

void FakeFailureDisplay::Show(QWidget* owner, const QString& caption, const QString& text) {
    shown.push_back({caption, text, QApplication::overrideCursor() != nullptr, owner && owner->isVisible()});
}

bool FakeDesktop::Open(const QString& absolutePath) {
    opened.push_back(absolutePath);
    return succeeds;
}

void TestWindow::OpenTable(const fs::path& file) {
    dialog->answers.push_back(ToQString(file));
    form->Open1Click();
}

QStringList TestWindow::FailureTexts() const {
    QStringList texts;
    for (const ShownFailure& failure : failures->shown) texts.push_back(failure.text);
    return texts;
}

TestWindow MakeTestWindow() {
    TestWindow window;
    auto dialog = std::make_unique<FakeOpenDialog>();
    auto failures = std::make_unique<FakeFailureDisplay>();
    auto desktop = std::make_unique<FakeDesktop>();
    window.dialog = dialog.get();
    window.failures = failures.get();
    window.desktop = desktop.get();
    window.form = std::make_unique<app::TForm1>(
        app::WindowSeams{std::move(dialog), std::move(failures), std::move(desktop)});
    return window;
}

namespace {
bool WriteCustomersIfAny(const fs::path& folder, const std::optional<std::vector<Customer>>& customers) {
    if (customers) WriteCustomers(folder, *customers);
    return customers.has_value();
}
} // namespace

WindowFixture::WindowFixture(std::optional<std::vector<Customer>> customers, std::string_view locale)
    : regional_(locale), customersWritten_(WriteCustomersIfAny(start_.Path(), customers)),
      current_(start_.Path()), window(MakeTestWindow()) {}

QStringList OutputFiles(const fs::path& folder) {
    QStringList names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const QString name = ToQString(entry.path().filename());
        if (!name.endsWith(QStringLiteral(".DBF"), Qt::CaseInsensitive)) names.push_back(name);
    }
    names.sort();
    return names;
}

QString MemoTextOf(const fs::path& file) {
    QString text = QString::fromLatin1(ReadFileBytes(file)); // the fixtures' pages are ASCII
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    return text;
}

QString ToQString(const fs::path& path) {
    return QString::fromStdU16String(path.u16string());
}

std::vector<WindowTestFactory>& WindowTests() {
    static std::vector<WindowTestFactory> tests;
    return tests;
}

} // namespace veldra::testing
