// The memo: a big page shown in place, moving through it, typing, copying, and the next page replacing it.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>

#include "WindowTestSupport.h"

using namespace veldra::testing;
using veldra::app::MemoPosition;
using veldra::app::PageMemo;

namespace {

// Keys as QKeySequence names them ("Shift+Right", "Return", "x").
void Press(QWidget* widget, const QStringList& keys) {
    for (const QString& key : keys) QTest::keySequence(widget, QKeySequence::fromString(key));
}

void Focus(QWidget& window, QWidget* widget) {
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    widget->setFocus();
    QVERIFY(widget->hasFocus());
}

// The lines from first on, as many as the memo shows.
QStringList LinesFrom(const QStringList& lines, qsizetype first, qsizetype count) {
    return lines.mid(first, count);
}

} // namespace

class MemoTest : public QObject {
    Q_OBJECT

private slots:
    void Editing_data() {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caretLine");
        QTest::addColumn<int>("caretColumn");
        // The page "ab", "cd"; the caret starts at the beginning.
        QTest::newRow("typing") << QStringList{"x", "Right", "y"} << "xayb\ncd" << 0 << 3;
        QTest::newRow("Enter splits a line") << QStringList{"Right", "Return"} << "a\nb\ncd" << 1 << 0;
        QTest::newRow("Backspace joins lines") << QStringList{"Down", "Backspace"} << "abcd" << 0 << 2;
        QTest::newRow("Delete joins lines") << QStringList{"End", "Del"} << "abcd" << 0 << 2;
        QTest::newRow("Delete over a selection")
            << QStringList{"Shift+Right", "Shift+Right", "Shift+Right", "Del"} << "cd" << 0 << 0;
        QTest::newRow("typing over a selection") << QStringList{"Ctrl+A", "z"} << "z" << 0 << 1;
        QTest::newRow("Ctrl+End") << QStringList{"Ctrl+End", "x"} << "ab\ncdx" << 1 << 3;
        QTest::newRow("up and down keep the column")
            << QStringList{"End", "Down", "Up", "x"} << "abx\ncd" << 0 << 3;
        QTest::newRow("Home, End and beyond the ends")
            << QStringList{"End", "Right", "Home", "Left", "Left", "x"} << "axb\ncd" << 0 << 2;
        QTest::newRow("Backspace and Delete at the ends")
            << QStringList{"Backspace", "Ctrl+End", "Del"} << "ab\ncd" << 1 << 2;
    }

    void Editing() {
        QFETCH(QStringList, keys);
        QFETCH(QString, text);
        QFETCH(int, caretLine);
        QFETCH(int, caretColumn);
        veldra::PageBuffer page;
        page.Add("ab");
        page.Add("cd");
        PageMemo memo;
        memo.resize(300, 200);
        memo.ShowPage(page, 1252);
        Focus(memo, &memo);
        Press(&memo, keys);
        QCOMPARE(memo.toPlainText(), text);
        QCOMPARE(memo.CaretPosition(), (MemoPosition{caretLine, caretColumn}));
        QCOMPARE(page.Text(), std::string("ab\r\ncd\r\n")); // what is typed stays in the memo
    }

    void BigPage() {
        WindowFixture f;
        veldra::app::TForm1& form = f.Form();
        constexpr int kRecords = 250000;
        std::vector<Repair> repairs(kRecords);
        for (int i = 0; i < kRecords; ++i) repairs[i].code = i % 2 ? "C2" : "C1";
        WriteRepairs(f.Work() / "REPAIRS.DBF", repairs);
        f.window.OpenTable(f.Work() / "REPAIRS.DBF");
        form.Option2->setChecked(true);
        PageMemo* memo = form.Memo1;
        Focus(form, memo);
        form.MakeIndexClick();
        QVERIFY2(f.window.failures->shown.empty(), qPrintable(f.window.FailureTexts().join('\n')));

        const std::string fileBytes = ReadFileBytes(f.Work() / "ZAllRepairs.htm");
        const QStringList file = MemoTextOf(f.Work() / "ZAllRepairs.htm").split('\n');
        QCOMPARE(file.size(), kRecords + 11);
        QCOMPARE(memo->LineCount(), file.size());
        // The top of the page, its lines wider than the memo and not wrapped.
        const QStringList top = memo->ShownLines();
        QVERIFY2(top.size() >= 5, qPrintable(top.join('\n')));
        QCOMPARE(top, LinesFrom(file, 0, top.size()));
        QVERIFY(memo->horizontalScrollBar()->maximum() > 0);

        // Going to the end shows the last lines, the caret after "</HTML>".
        Press(memo, {"Ctrl+End"});
        QVERIFY(!memo->grab().isNull()); // painted there
        const QStringList end = memo->ShownLines();
        QVERIFY(end.size() >= 5);
        QCOMPARE(end.last(), QStringLiteral("</HTML>"));
        QCOMPARE(end, LinesFrom(file, file.size() - end.size(), end.size()));
        QCOMPARE(memo->CaretPosition(), (MemoPosition{file.size() - 1, 7}));
        // A page up moves the view and the caret by the lines in view.
        const qsizetype firstAtEnd = file.size() - end.size();
        Press(memo, {"PgUp"});
        const QStringList paged = memo->ShownLines();
        const qsizetype moved = memo->CaretPosition().line - (file.size() - 1);
        QVERIFY(moved < -1);
        QCOMPARE(paged, LinesFrom(file, firstAtEnd + moved, paged.size()));

        // A typed character changes what is shown, not the page buffer nor the file.
        Press(memo, {"Ctrl+Home", "x"});
        QCOMPARE(memo->ShownLines().first(), QStringLiteral("x<HTML>"));
        QCOMPARE(form.Behaviour().Memo1Lines.Size(), fileBytes.size());
        QCOMPARE(form.Behaviour().Memo1Lines.Text().substr(0, 8), std::string("<HTML>\r\n"));
        QCOMPARE(ReadFileBytes(f.Work() / "ZAllRepairs.htm"), fileBytes);

        // A selection copied: over the typed line and the page's, then over most of the page's blocks.
        Press(memo, {"Home", "Shift+Down", "Shift+Down", "Shift+Down", "Ctrl+C"});
        QCOMPARE(QGuiApplication::clipboard()->text(), "x" + LinesFrom(file, 0, 3).join('\n') + '\n');
        Press(memo, {"Ctrl+Home", "Down", "Down", "Down", "Down", "Down", "Ctrl+Shift+End", "Ctrl+C"});
        QCOMPARE(QGuiApplication::clipboard()->text(), LinesFrom(file, 5, file.size()).join('\n'));

        // The next step's page replaces it, the typed character gone.
        form.MakeSheetsClick();
        QVERIFY2(f.window.failures->shown.empty(), qPrintable(f.window.FailureTexts().join('\n')));
        QCOMPARE(memo->toPlainText(), MemoTextOf(f.Work() / "ZC2.htm"));
        QCOMPARE(memo->CaretPosition(), (MemoPosition{0, 0}));
        QCOMPARE(memo->ShownLines().first(), QStringLiteral("<HTML>"));
        QCOMPARE(memo->verticalScrollBar()->value(), 0);
    }
};

VELDRA_WINDOW_TEST(MemoTest);

#include "MemoTest.moc"
