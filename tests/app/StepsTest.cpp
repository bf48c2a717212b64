// Step 1 to Step 3 clicked: the files of each option, the memo after each step, Step 2's availability,
// the cursors, the page handed to the desktop.
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include "WindowTestSupport.h"
#include "platform/CodePage.h"
#include "platform/RegionalSettings.h"

using namespace veldra::testing;
namespace fs = std::filesystem;

namespace {

const QStringList kIndexFiles = {"ZRepIndex.htm", "cust.txt"};
const QStringList kStockFiles = {"REP_51_Stock.htm", "REP_55_Stock.htm", "REP_61_Stock.htm",
                                 "REP_65_Stock.htm", "REP_90_Stock.htm"};

QStringList Sorted(QStringList names) {
    names.sort();
    return names;
}

// The memo shows the page buffer, whatever a run left in it.
QString BufferAsMemo(const veldra::app::TForm1& form) {
    QString text = QString::fromStdString(
        veldra::ToUtf8(form.Behaviour().Memo1Lines.Text(), veldra::Regional().codePage));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.endsWith('\n')) text.chop(1);
    return text;
}

// Nothing of a step's cursors stays behind: no application cursor, no cursor of the button's own,
// and the memo keeps its text cursor.
void VerifyDefaultCursors(const veldra::app::TForm1& form) {
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QVERIFY(!form.MakeSheets->testAttribute(Qt::WA_SetCursor));
    QCOMPARE(form.MakeSheets->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(!form.testAttribute(Qt::WA_SetCursor));
    QCOMPARE(form.Memo1->viewport()->cursor().shape(), Qt::IBeamCursor);
}

} // namespace

class StepsTest : public QObject {
    Q_OBJECT

private slots:
    void Step1Options_data() {
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("all");
        QTest::addColumn<bool>("stock");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("lastPage");
        QTest::newRow("none") << false << false << false << kIndexFiles << "ZRepIndex.htm";
        QTest::newRow("open") << true << false << false
                              << Sorted(kIndexFiles + QStringList{"ZOpenRepairs.htm", "cust01.txt"})
                              << "ZOpenRepairs.htm";
        QTest::newRow("all") << false << true << false
                             << Sorted(kIndexFiles + QStringList{"ZAllRepairs.htm", "cust01.txt"})
                             << "ZAllRepairs.htm";
        QTest::newRow("stock") << false << false << true << Sorted(kIndexFiles + kStockFiles)
                               << "REP_90_Stock.htm";
        QTest::newRow("open, all") << true << true << false
                                   << Sorted(kIndexFiles +
                                             QStringList{"ZOpenRepairs.htm", "ZAllRepairs.htm", "cust01.txt"})
                                   << "ZAllRepairs.htm";
        QTest::newRow("open, stock") << true << false << true
                                     << Sorted(kIndexFiles + kStockFiles +
                                               QStringList{"ZOpenRepairs.htm", "cust01.txt"})
                                     << "REP_90_Stock.htm";
        QTest::newRow("every option")
            << true << true << true
            << Sorted(kIndexFiles + kStockFiles +
                      QStringList{"ZOpenRepairs.htm", "ZAllRepairs.htm", "cust01.txt"})
            << "REP_90_Stock.htm";
    }

    void Step1Options() {
        QFETCH(bool, open);
        QFETCH(bool, all);
        QFETCH(bool, stock);
        QFETCH(QStringList, files);
        QFETCH(QString, lastPage);
        WindowFixture f;
        veldra::app::TForm1& form = f.Form();
        WriteSampleRepairs(f.Work() / "REPAIRS.DBF");
        f.window.OpenTable(f.Work() / "REPAIRS.DBF");
        form.Option1->setChecked(open);
        form.Option2->setChecked(all);
        form.Option3->setChecked(stock);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::mouseClick(form.MakeIndex, Qt::LeftButton);

        QVERIFY2(f.window.failures->shown.empty(), qPrintable(f.window.FailureTexts().join('\n')));
        QCOMPARE(OutputFiles(f.Work()), files);
        // The last page written stays on screen.
        QCOMPARE(form.Memo1->toPlainText(), MemoTextOf(f.Work() / lastPage.toStdString()));
        QVERIFY(form.MakeSheets->isEnabled());
        VerifyDefaultCursors(form);
        // The options keep their ticks.
        QCOMPARE(form.Option1->isChecked(), open);
        QCOMPARE(form.Option2->isChecked(), all);
        QCOMPARE(form.Option3->isChecked(), stock);
    }

    void OptionTakesEffectAtTheNextRun() {
        WindowFixture f;
        WriteSampleRepairs(f.Work() / "REPAIRS.DBF");
        f.window.OpenTable(f.Work() / "REPAIRS.DBF");
        f.window->MakeIndexClick();
        f.Form().Option2->setChecked(true);
        QCOMPARE(OutputFiles(f.Work()), kIndexFiles);
        f.window->MakeIndexClick();
        QCOMPARE(OutputFiles(f.Work()), Sorted(kIndexFiles + QStringList{"ZAllRepairs.htm", "cust01.txt"}));
    }

    void MemoIsDecodedFromTheSystemCodePage_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Western") << "en_US" << QByteArray("Caf\xE9") << QString::fromUtf8("Café");
        QTest::newRow("Cyrillic") << "ru_RU" << QByteArray("\xC4\xE8\xE0\xED\xE0")
                                  << QString::fromUtf8("Диана");
    }

    void MemoIsDecodedFromTheSystemCodePage() {
        QFETCH(QString, locale);
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        WindowFixture f(std::vector<Customer>{{"C1", name.toStdString(), "XX"}}, locale.toStdString());
        WriteRepairs(f.Work() / "REPAIRS.DBF", {{.code = "C1"}});
        f.window.OpenTable(f.Work() / "REPAIRS.DBF");
        f.window->MakeIndexClick();
        QVERIFY2(f.window.failures->shown.empty(), qPrintable(f.window.FailureTexts().join('\n')));
        const QString memo = f.Form().Memo1->toPlainText();
        QVERIFY2(memo.contains(shown + " XX"), qPrintable(memo));
        QCOMPARE(memo, BufferAsMemo(f.Form()));
        QVERIFY(ReadFileBytes(f.Work() / "ZRepIndex.htm").find(name.toStdString()) != std::string::npos);
    }

    void Step1FailsInTheCustomerIndex() {
        WindowFixture f(std::nullopt); // no customer table: the index fails at its first customer lookup
        veldra::app::TForm1& form = f.Form();
        WriteSampleRepairs(f.Work() / "REPAIRS.DBF");
        f.window.OpenTable(f.Work() / "REPAIRS.DBF");
        form.Option1->setChecked(true);
        form.MakeIndexClick();
        QCOMPARE(f.window.failures->shown.size(), std::size_t(2)); // start-up's, then this run's
        const ShownFailure& failure = f.window.failures->shown.back();
        QCOMPARE(failure.text, QStringLiteral("Table2: Cannot perform this operation on a closed dataset."));
        QVERIFY(!failure.overrideCursor); // the hourglass is gone before the message shows
        QVERIFY(!form.MakeSheets->isEnabled());
        QVERIFY(form.MakeIndex->isEnabled());
        QCOMPARE(form.Memo1->toPlainText(), BufferAsMemo(form));
        VerifyDefaultCursors(form);
        QVERIFY(!fs::exists(f.Work() / "ZOpenRepairs.htm"));
    }

    void Step1FailsAfterTheCustomerIndex() {
        WindowFixture f;
        veldra::app::TForm1& form = f.Form();
        std::vector<veldra::testing::DbfColumn> columns = RepairColumns();
        std::erase_if(columns, [](const auto& column) { return column.name == "O_REP_STAT"; });
        WriteRepairs(f.Work() / "REPAIRS.DBF", {{.code = "C1"}, {.code = "C2"}}, columns);
        f.window.OpenTable(f.Work() / "REPAIRS.DBF");
        form.Option1->setChecked(true);
        form.Option2->setChecked(true);
        form.MakeIndexClick();
        QCOMPARE(f.window.FailureTexts(), QStringList({"Table1: Field 'O_REP_STAT' not found."}));
        QVERIFY(!f.window.failures->shown[0].overrideCursor);
        // The index is complete, so its customer list serves Step 2; the later lists were not made.
        QCOMPARE(OutputFiles(f.Work()), kIndexFiles);
        QVERIFY(form.MakeSheets->isEnabled());
        QCOMPARE(form.Memo1->toPlainText(), BufferAsMemo(form));
        VerifyDefaultCursors(form);

        // The window is still usable: the next run without the failing option completes.
        form.Option1->setChecked(false);
        form.MakeIndexClick();
        QCOMPARE(f.window.failures->shown.size(), std::size_t(1));
        QCOMPARE(form.Memo1->toPlainText(), MemoTextOf(f.Work() / "ZAllRepairs.htm"));
    }

    void Step2() {
        WindowFixture f;
        veldra::app::TForm1& form = f.Form();
        WriteSampleRepairs(f.Work() / "REPAIRS.DBF");
        f.window.OpenTable(f.Work() / "REPAIRS.DBF");
        QVERIFY(!form.MakeSheets->isEnabled());
        form.MakeIndexClick();
        QVERIFY(form.MakeSheets->isEnabled());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::mouseClick(form.MakeSheets, Qt::LeftButton);
        QVERIFY2(f.window.failures->shown.empty(), qPrintable(f.window.FailureTexts().join('\n')));
        QCOMPARE(OutputFiles(f.Work()), Sorted(kIndexFiles + QStringList{"ZC1.htm", "ZC2.htm"}));
        QCOMPARE(form.Memo1->toPlainText(), MemoTextOf(f.Work() / "ZC2.htm"));
        QVERIFY(form.MakeSheets->isEnabled());
        VerifyDefaultCursors(form);
    }

    void Step3HandsTheIndexToTheDesktop() {
        WindowFixture f;
        WriteFileBytes(f.Start() / "ZZIndex.htm", "<HTML>\r\n");
        f.Form().show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.Form()));
        QTest::mouseClick(f.Form().ViewHTML, Qt::LeftButton);
        QVERIFY(f.window.failures->shown.empty());
        QCOMPARE(f.window.desktop->opened, QStringList({ToQString(f.Start() / "ZZIndex.htm")}));
    }

    void Step2Fails() {
        // A code that cannot name a file in the folder stops the sheets there.
        WindowFixture f(std::vector<Customer>{{"A/1", "Slash Ltd", "NL"}, {"C1", "Alpha Ltd", "NL"}});
        veldra::app::TForm1& form = f.Form();
        WriteRepairs(f.Work() / "REPAIRS.DBF", {{.code = "A/1"}, {.code = "C1"}});
        f.window.OpenTable(f.Work() / "REPAIRS.DBF");
        form.MakeIndexClick();
        QVERIFY(f.window.failures->shown.empty());
        form.MakeSheetsClick();
        // The folder is the current one, which the window names by its path.
        const std::string shown =
            "Cannot create file ZA/1.htm.\nFolder: " + std::filesystem::current_path().string() +
            " (Invalid argument)";
        QCOMPARE(f.window.FailureTexts(), QStringList({QString::fromStdString(shown)}));
        QVERIFY(form.MakeSheets->isEnabled());
        QCOMPARE(form.Memo1->toPlainText(), BufferAsMemo(form));
        VerifyDefaultCursors(form);
    }
};

VELDRA_WINDOW_TEST(StepsTest);

#include "StepsTest.moc"
