// The failure display: the message box it shows, and the window usable after it.
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "WindowTestSupport.h"

using namespace veldra::testing;

class FailureDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void MessageBox() {
        QWidget owner;
        const auto box = veldra::app::MessageBoxDisplay::Create(
            &owner, QStringLiteral("VELDRA to HTML Convertor"), QStringLiteral("<i>Table1: x</i>."));
        QCOMPARE(box->windowTitle(), QStringLiteral("VELDRA to HTML Convertor"));
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box->buttons().size(), 1);
        QCOMPARE(box->text(), QStringLiteral("<i>Table1: x</i>."));
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->windowModality(), Qt::ApplicationModal);
        QCOMPARE(box->parentWidget(), &owner);
    }

    void WindowStaysUsable() {
        WindowFixture f;
        WriteSampleRepairs(f.Work() / "REPAIRS.DBF");
        f.Form().Behaviour().ShowFailure("Stream write error");
        QVERIFY(f.Form().isEnabled());
        f.window.OpenTable(f.Work() / "REPAIRS.DBF");
        f.Form().MakeIndexClick();
        QCOMPARE(f.window.failures->shown.size(), std::size_t(1));
        QVERIFY(f.Form().MakeSheets->isEnabled());
    }
};

VELDRA_WINDOW_TEST(FailureDisplayTest);

#include "FailureDisplayTest.moc"
