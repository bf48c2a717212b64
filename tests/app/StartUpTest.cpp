// The window as it opens: controls, captions, places, fonts, tab order, menu, and the customer table.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include "WindowTestSupport.h"

using namespace veldra::testing;

namespace {

QString CaptionOf(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
    if (const auto* box = qobject_cast<const QGroupBox*>(widget)) return box->title();
    if (const auto* memo = qobject_cast<const veldra::app::PageMemo*>(widget)) return memo->toPlainText();
    return {};
}

// What the eye sees, whatever the font's flags say: a narrow and a wide letter take the same room.
bool Monospaced(const QFont& font) {
    const QFontMetrics metrics(font);
    return metrics.horizontalAdvance(QLatin1Char('i')) == metrics.horizontalAdvance(QLatin1Char('W'));
}

} // namespace

class StartUpTest : public QObject {
    Q_OBJECT

private slots:
    void Window() {
        WindowFixture f;
        veldra::app::TForm1& form = f.Form();
        QCOMPARE(form.objectName(), QStringLiteral("Form1"));
        QCOMPARE(form.windowTitle(), QStringLiteral("VELDRA to HTML Convertor"));
        QCOMPARE(form.menuBar(), form.MainMenu1);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The frame stands at the window's place; the client area below the menu holds every control,
        // the memo with its margin of 7 to the right and below, and the outer size follows from the frame.
        QCOMPARE(form.frameGeometry().topLeft(), QPoint(273, 82));
        QCOMPARE(form.centralWidget()->mapTo(&form, QPoint(0, 0)).y(), form.MainMenu1->height());
        QCOMPARE(form.centralWidget()->size(), QSize(416, 354));
        QCOMPARE(form.Memo1->geometry().bottomRight() + QPoint(8, 8), QPoint(416, 354));
        const QMargins frame = form.windowHandle()->frameMargins();
        QCOMPARE(form.frameGeometry().size(),
                 QSize(416 + frame.left() + frame.right(),
                       354 + form.MainMenu1->height() + frame.top() + frame.bottom()));
    }

    void Controls_data() {
        QTest::addColumn<QString>("parentName");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("Label1") << "ClientArea"
                                << "Step 1" << QRect(13, 19, 31, 13);
        QTest::newRow("Label3") << "ClientArea"
                                << "Step 2" << QRect(13, 54, 31, 13);
        QTest::newRow("Label5") << "ClientArea"
                                << "Step 3" << QRect(14, 92, 31, 13);
        QTest::newRow("Label6") << "ClientArea"
                                << "Step 4" << QRect(14, 126, 31, 13);
        QTest::newRow("MakeIndex") << "ClientArea"
                                   << "Make the Index File" << QRect(53, 12, 137, 25);
        QTest::newRow("MakeSheets") << "ClientArea"
                                    << "Make Customer Sheets" << QRect(54, 48, 136, 25);
        QTest::newRow("ViewHTML") << "ClientArea"
                                  << "Verify HTML Files" << QRect(56, 83, 137, 25);
        QTest::newRow("CloseProgram") << "ClientArea"
                                      << "&Close" << QRect(55, 118, 138, 25);
        QTest::newRow("GroupBox1") << "ClientArea"
                                   << "Options" << QRect(208, 6, 185, 130);
        QTest::newRow("Option1") << "GroupBox1"
                                 << "Make open Repair File" << QRect(15, 20, 151, 20);
        QTest::newRow("Option2") << "GroupBox1"
                                 << "Make All Repair File" << QRect(15, 44, 157, 17);
        QTest::newRow("Option3") << "GroupBox1"
                                 << "Make REP Stock File" << QRect(16, 67, 158, 17);
        QTest::newRow("Memo1") << "ClientArea"
                               << "Memo1" << QRect(7, 152, 402, 195);
    }

    void Controls() {
        QFETCH(QString, parentName);
        QFETCH(QString, caption);
        QFETCH(QRect, geometry);
        WindowFixture f;
        const auto* widget = f.Form().findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(widget);
        QCOMPARE(widget->parentWidget()->objectName(), parentName);
        QCOMPARE(CaptionOf(widget), caption);
        QRect expected = geometry;
        if (qobject_cast<const QLabel*>(widget)) {
            // Labels fit their text, in whichever font the desktop gave, and stay clear of the buttons.
            expected.setSize(widget->sizeHint());
            QVERIFY(expected.right() < 53);
        }
        QCOMPARE(widget->geometry(), expected);
        // Resizing the window moves nothing.
        f.Form().resize(700, 500);
        QCOMPARE(widget->geometry(), expected);
    }

    void StartState() {
        WindowFixture f;
        veldra::app::TForm1& form = f.Form();
        QVERIFY(f.window.failures->shown.empty());
        QVERIFY(!form.MakeIndex->isEnabled());
        QVERIFY(!form.MakeSheets->isEnabled());
        for (QWidget* available :
             {static_cast<QWidget*>(form.ViewHTML), static_cast<QWidget*>(form.CloseProgram),
              static_cast<QWidget*>(form.GroupBox1), static_cast<QWidget*>(form.Memo1),
              static_cast<QWidget*>(form.MainMenu1)})
            QVERIFY2(available->isEnabled(), qPrintable(available->objectName()));
        QVERIFY(form.Open1->isEnabled());
        QVERIFY(form.Exit1->isEnabled());
        for (const QCheckBox* option : {form.Option1, form.Option2, form.Option3})
            QVERIFY(!option->isChecked());
        QCOMPARE(form.Memo1->toPlainText(), QStringLiteral("Memo1"));
        QCOMPARE(form.Behaviour().Memo1Lines.Text(), std::string("Memo1\r\n"));
        QVERIFY(form.Behaviour().Table2.Active());
        QCOMPARE(form.Behaviour().Table2.TableName(), std::string("Customer.DBF"));
        QVERIFY(!form.Behaviour().Table1.Active());
        QVERIFY(form.Behaviour().CustomerList);
        QCOMPARE(form.Behaviour().CustomerList->Count(), std::size_t(0));
        QCOMPARE(f.window.dialog->runs, 0);
    }

    void Fonts() {
        WindowFixture f;
        veldra::app::TForm1& form = f.Form();
        for (const QWidget* widget :
             {static_cast<QWidget*>(&form), static_cast<QWidget*>(form.Label1),
              static_cast<QWidget*>(form.MakeIndex), static_cast<QWidget*>(form.Option2),
              static_cast<QWidget*>(form.GroupBox1)}) {
            const QFont font = widget->font();
            QCOMPARE(font.families().value(0), QStringLiteral("MS Sans Serif"));
            QCOMPARE(font.pixelSize(), 11);
            QVERIFY(!QFontInfo(font).family().isEmpty());
            QVERIFY2(!Monospaced(font), qPrintable(QFontInfo(font).family()));
        }
        const QFont memo = form.Memo1->font();
        QCOMPARE(memo.families().value(0), QStringLiteral("Courier New"));
        QCOMPARE(memo.pixelSize(), 12);
        QVERIFY2(Monospaced(memo), qPrintable(QFontInfo(memo).family()));
    }

    void Memo() {
        WindowFixture f;
        veldra::app::TForm1& form = f.Form();
        veldra::app::PageMemo* memo = form.Memo1;
        QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        memo->setFocus();
        QVERIFY(memo->hasFocus());
        // Editable, and Tab moves on to the next control, as everywhere else in the window.
        QTest::keyClick(memo, Qt::Key_End);
        QTest::keyClicks(memo, "!");
        QTest::keyClick(memo, Qt::Key_Tab);
        QVERIFY(!memo->hasFocus());
        QCOMPARE(memo->toPlainText(), QStringLiteral("Memo1!"));
        QCOMPARE(form.Behaviour().Memo1Lines.Text(), std::string("Memo1\r\n"));
    }

    void TabOrder() {
        WindowFixture f;
        veldra::app::TForm1& form = f.Form();
        QStringList order;
        QWidget* widget = form.MakeSheets;
        do {
            if (widget->focusPolicy() & Qt::TabFocus) order.push_back(widget->objectName());
            widget = widget->nextInFocusChain();
        } while (widget != form.MakeSheets && order.size() < 50);
        QCOMPARE(order, QStringList({"MakeSheets", "ViewHTML", "CloseProgram", "MakeIndex", "Option1",
                                     "Option2", "Option3", "Memo1"}));
    }

    void HintsAndKeys() {
        WindowFixture f;
        veldra::app::TForm1& form = f.Form();
        QCOMPARE(form.Option1->toolTip(), QStringLiteral("A list of all repairs to be done"));
        QCOMPARE(form.Option2->toolTip(), QStringLiteral("All units from Customers"));
        QVERIFY(form.Option3->toolTip().isEmpty());
        // A disabled step tells what enables it; an enabled one says nothing.
        QCOMPARE(form.MakeIndex->toolTip(), QStringLiteral("Open a repair table first: File > Open"));
        QCOMPARE(form.MakeSheets->toolTip(), QStringLiteral("Make the index first: Step 1"));
        QVERIFY(form.ViewHTML->toolTip().isEmpty());
        WriteSampleRepairs(f.Work() / "REPAIRS.DBF");
        f.window.OpenTable(f.Work() / "REPAIRS.DBF");
        QVERIFY(form.MakeIndex->toolTip().isEmpty());
        form.MakeIndexClick();
        QVERIFY(form.MakeSheets->toolTip().isEmpty());
        QVERIFY(form.GroupBox1->toolTip().isEmpty());
        QCOMPARE(form.CloseProgram->shortcut(), QKeySequence(Qt::ALT | Qt::Key_C));
        for (const QPushButton* button :
             {form.MakeIndex, form.MakeSheets, form.ViewHTML, form.CloseProgram}) {
            QVERIFY(!button->isDefault());
            QVERIFY(!button->autoDefault());
        }
    }

    void Menu() {
        WindowFixture f;
        veldra::app::TForm1& form = f.Form();
        QCOMPARE(form.MainMenu1->objectName(), QStringLiteral("MainMenu1"));
        QCOMPARE(form.MainMenu1->actions(), QList<QAction*>({form.File1->menuAction()}));
        QCOMPARE(form.File1->objectName(), QStringLiteral("File1"));
        QCOMPARE(form.File1->title(), QStringLiteral("&File"));
        QCOMPARE(form.File1->actions(), QList<QAction*>({form.Open1, form.N1, form.Exit1}));
        QCOMPARE(form.Open1->objectName(), QStringLiteral("Open1"));
        QCOMPARE(form.Open1->text(), QStringLiteral("&Open"));
        QCOMPARE(form.N1->objectName(), QStringLiteral("N1"));
        QVERIFY(form.N1->isSeparator());
        QCOMPARE(form.Exit1->objectName(), QStringLiteral("Exit1"));
        QCOMPARE(form.Exit1->text(), QStringLiteral("&Exit"));
        for (const QAction* item : form.File1->actions()) QVERIFY(item->shortcut().isEmpty());
        // File > Open runs the dialog.
        form.Open1->trigger();
        QCOMPARE(f.window.dialog->runs, 1);
    }

    void Closing_data() {
        QTest::addColumn<int>("way");
        QTest::newRow("Step 4") << 0;
        QTest::newRow("File > Exit") << 1;
        QTest::newRow("close button") << 2;
    }

    void Closing() {
        QFETCH(int, way);
        WindowFixture f;
        veldra::app::TForm1& form = f.Form();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        if (way == 0) QTest::mouseClick(form.CloseProgram, Qt::LeftButton);
        if (way == 1) form.Exit1->trigger();
        if (way == 2) QVERIFY(form.close());
        // Nothing is asked: the window, the application's only one, is gone at once.
        QVERIFY(!form.isVisible());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(f.window.failures->shown.empty());
    }
};

VELDRA_WINDOW_TEST(StartUpTest);

#include "StartUpTest.moc"
