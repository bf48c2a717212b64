// The memo `Memo1`: shows the page buffer in place, a line at a time as it comes into view, and lets
// the user edit what it shows (the edits stay in the memo: no page is ever made of them).
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QStringList>

#include "app/MemoText.h"

class QTextLayout;

namespace veldra::app {

class PageMemo : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit PageMemo(QWidget* parent = nullptr);

    // Shows the page from its first line, the caret at its start; what was typed before is gone. The
    // buffer must not change while it is shown; before it changes, ReleasePage.
    void ShowPage(const PageBuffer& page, int codePage);
    void ReleasePage(); // shows one empty line and reads the buffer no more

    QString toPlainText() const;
    qsizetype LineCount() const { return text_.LineCount(); }
    QString Line(qsizetype line) const { return text_.Line(line); }
    QStringList ShownLines() const; // the lines in view, top to bottom, the last perhaps in part
    MemoPosition CaretPosition() const { return caret_; }
    QString SelectedText() const;
    void SetCaretPosition(MemoPosition at, bool keepAnchor = false);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    enum class Motion {
        PreviousChar,
        NextChar,
        PreviousWord,
        NextWord,
        PreviousLine,
        NextLine,
        PreviousPage,
        NextPage,
        StartOfLine,
        EndOfLine,
        StartOfDocument,
        EndOfDocument
    };
    void Move(Motion motion, bool select);
    void Insert(const QString& text); // over the selection
    void RemoveSelection();
    void Copy() const;
    bool HasSelection() const { return caret_ != anchor_; }

    void LayOut(QTextLayout& layout, const QString& text) const; // one line, never wrapped
    int FullLinesInView() const;
    qsizetype FirstShownLine() const;
    int TextLeft() const; // where column 0 is drawn, in viewport pixels
    int LineTop(qsizetype line) const;
    QRect CaretRect() const;
    MemoPosition PositionAt(QPoint point) const;
    void EnsureCaretVisible();
    void UpdateScrollBars();
    void UpdateMetrics();
    void Widen(qreal textWidth); // a line proved wider than the estimate
    void RestartBlink();

    MemoText text_;
    MemoPosition caret_;
    MemoPosition anchor_;   // the selection is between it and the caret
    qreal preferredX_ = -1; // the caret's x kept while moving up and down; -1: take the caret's own
    QString preedit_;       // what an input method is composing, shown at the caret
    int preeditCursor_ = 0;

    int lineHeight_ = 1;
    qreal charWidth_ = 1;
    qreal tabWidth_ = 8;
    qreal widest_ = 0; // the widest line measured so far, in pixels
    bool caretShown_ = true;
    bool selecting_ = false;
    QBasicTimer blink_;
};

} // namespace veldra::app
