// The customer table: "Customer.DBF" of the start-up folder, else of the folder of the repair table.
#include <QPushButton>
#include <QTest>

#include "WindowTestSupport.h"

using namespace veldra::testing;
namespace fs = std::filesystem;

class CustomerTableTest : public QObject {
    Q_OBJECT

private slots:
    // Started from a folder without one (as from a desktop menu): nothing to tell at start-up.
    void NoneInTheStartUpFolder() {
        WindowFixture f(std::nullopt);
        veldra::app::TForm1& form = f.Form();
        QVERIFY(f.window.failures->shown.empty());
        QVERIFY(!form.Table2.Active());
        QVERIFY(form.CustomerList);
        QVERIFY(!form.MakeIndex->isEnabled());
        QVERIFY(!form.MakeSheets->isEnabled());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(form.isEnabled());
    }

    // The repair table's folder has it, in whichever letter case: Step 1 and Step 2 publish with it.
    void FromTheRepairTablesFolder_data() {
        QTest::addColumn<QString>("fileName");
        QTest::newRow("as named") << "Customer.DBF";
        QTest::newRow("upper case") << "CUSTOMER.DBF";
        QTest::newRow("lower case") << "customer.dbf";
    }
    void FromTheRepairTablesFolder() {
        QFETCH(QString, fileName);
        WindowFixture f(std::nullopt);
        WriteCustomers(f.Work(), SampleCustomers());
        fs::rename(f.Work() / "Customer.DBF", f.Work() / fileName.toStdString());
        WriteSampleRepairs(f.Work() / "REPAIRS.DBF");
        f.window.OpenTable(f.Work() / "REPAIRS.DBF");
        QVERIFY2(f.window.failures->shown.empty(), qPrintable(f.window.FailureTexts().join('\n')));
        QVERIFY(f.Form().Table2.Active());
        QVERIFY(f.Form().MakeIndex->isEnabled());

        f.window->MakeIndexClick();
        f.window->MakeSheetsClick();
        QVERIFY2(f.window.failures->shown.empty(), qPrintable(f.window.FailureTexts().join('\n')));
        QCOMPARE(ReadFileBytes(f.Work() / "cust.txt"), std::string("C1*Alpha Ltd NL\r\nC2*Beta GmbH DE\r\n"));
        QCOMPARE(OutputFiles(f.Work()), QStringList({"ZC1.htm", "ZC2.htm", "ZRepIndex.htm", "cust.txt"}));
        QCOMPARE(OutputFiles(f.Start()), QStringList());
    }

    // Neither folder has it: File > Open tells, and Step 1 fails on the closed customer table.
    void InNeitherFolder() {
        WindowFixture f(std::nullopt);
        WriteSampleRepairs(f.Work() / "REPAIRS.DBF");
        f.window.OpenTable(f.Work() / "REPAIRS.DBF");
        QCOMPARE(f.window.failures->shown.size(), std::size_t(1));
        QCOMPARE(f.window.failures->shown[0].caption, QStringLiteral("VELDRA to HTML Convertor"));
        QVERIFY2(f.window.failures->shown[0].text.contains(ToQString(f.Work() / "Customer.DBF")),
                 qPrintable(f.window.FailureTexts()[0]));
        QVERIFY(f.Form().Table1.Active());
        QVERIFY(f.Form().MakeIndex->isEnabled()); // the repair table is open

        f.window->MakeIndexClick();
        QCOMPARE(f.window.FailureTexts().value(1),
                 QStringLiteral("Table2: Cannot perform this operation on a closed dataset."));
        QVERIFY(!f.Form().MakeSheets->isEnabled());
        QCOMPARE(OutputFiles(f.Work()), QStringList());

        // Put there later, it is opened with the next repair table.
        WriteCustomers(f.Work(), SampleCustomers());
        WriteSampleRepairs(f.Work() / "OTHER.DBF");
        f.window.OpenTable(f.Work() / "OTHER.DBF");
        QCOMPARE(f.window.failures->shown.size(), std::size_t(2));
        QVERIFY(f.Form().Table2.Active());
    }

    // One opened at start-up stays in use, whatever the repair table's folder holds.
    void TheStartUpTableStays() {
        WindowFixture f;
        WriteCustomers(f.Work(), {{"C1", "Other Name", "FR"}});
        WriteSampleRepairs(f.Work() / "REPAIRS.DBF");
        f.window.OpenTable(f.Work() / "REPAIRS.DBF");
        f.window->MakeIndexClick();
        QVERIFY2(f.window.failures->shown.empty(), qPrintable(f.window.FailureTexts().join('\n')));
        QCOMPARE(ReadFileBytes(f.Work() / "cust.txt"), std::string("C1*Alpha Ltd NL\r\nC2*Beta GmbH DE\r\n"));
    }

    // One in the start-up folder that cannot be read is told at start-up; the repair table's folder is
    // looked in next.
    void UnreadableInTheStartUpFolder() {
        WindowFixture f(std::nullopt);
        WriteFileBytes(f.Start() / "Customer.DBF", "this is no table");
        f.window = MakeTestWindow();
        QCOMPARE(f.window.failures->shown.size(), std::size_t(1));
        QVERIFY(!f.window.failures->shown[0].ownerVisible); // before the window shows
        QVERIFY(!f.Form().Table2.Active());

        WriteCustomers(f.Work(), SampleCustomers());
        WriteSampleRepairs(f.Work() / "REPAIRS.DBF");
        f.window.OpenTable(f.Work() / "REPAIRS.DBF");
        QCOMPARE(f.window.failures->shown.size(), std::size_t(1));
        QVERIFY(f.Form().Table2.Active());
        QCOMPARE(ReadFileBytes(f.Start() / "Customer.DBF"), std::string("this is no table"));
    }
};

VELDRA_WINDOW_TEST(CustomerTableTest);

#include "CustomerTableTest.moc"
