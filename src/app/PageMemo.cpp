// The memo over the page buffer: only the lines in view are decoded, laid out and painted.
#include "app/PageMemo.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QTextLayout>

namespace veldra::app {

namespace {

constexpr int kMargin = 4;                 // between the frame and the text, as in the toolkit's own editors
constexpr qreal kUnboundedWidth = 1 << 24; // a line is never wrapped

QTextCharFormat SelectionFormat(const QPalette& palette) {
    QTextCharFormat format;
    format.setBackground(palette.brush(QPalette::Highlight));
    format.setForeground(palette.brush(QPalette::HighlightedText));
    return format;
}

} // namespace

PageMemo::PageMemo(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    UpdateMetrics();
}

void PageMemo::ShowPage(const PageBuffer& page, int codePage) {
    text_.ShowPage(page, codePage);
    caret_ = anchor_ = {};
    preferredX_ = -1;
    widest_ = 0;
    UpdateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    RestartBlink();
    viewport()->update();
}

void PageMemo::ReleasePage() {
    text_ = MemoText();
    caret_ = anchor_ = {};
    widest_ = 0;
    UpdateScrollBars();
    viewport()->update();
}

QString PageMemo::toPlainText() const {
    return text_.Text();
}

QString PageMemo::SelectedText() const {
    return text_.Text(anchor_, caret_);
}

QStringList PageMemo::ShownLines() const {
    QStringList lines;
    const qsizetype first = FirstShownLine();
    const qsizetype shown = (viewport()->height() - kMargin + lineHeight_ - 1) / lineHeight_;
    for (qsizetype line = first; line < std::min(first + shown, text_.LineCount()); ++line)
        lines.push_back(text_.Line(line));
    return lines;
}

void PageMemo::SetCaretPosition(MemoPosition at, bool keepAnchor) {
    caret_ = text_.Clamped(at);
    if (!keepAnchor) anchor_ = caret_;
    EnsureCaretVisible();
    RestartBlink();
    viewport()->update();
}

// Metrics and geometry

void PageMemo::UpdateMetrics() {
    const QFontMetricsF metrics(font());
    lineHeight_ = std::max(1, static_cast<int>(std::ceil(metrics.lineSpacing())));
    // "W" is the widest letter of any font: the estimate from a line's bytes never falls short for
    // Latin text; a double-byte character takes two bytes for its wider glyph.
    charWidth_ = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char('W')));
    tabWidth_ = 8 * metrics.horizontalAdvance(QLatin1Char(' '));
    UpdateScrollBars();
}

int PageMemo::FullLinesInView() const {
    return std::max(1, (viewport()->height() - kMargin) / lineHeight_);
}

qsizetype PageMemo::FirstShownLine() const {
    return verticalScrollBar()->value();
}

int PageMemo::TextLeft() const {
    return kMargin - horizontalScrollBar()->value();
}

int PageMemo::LineTop(qsizetype line) const {
    return kMargin + static_cast<int>(line - FirstShownLine()) * lineHeight_;
}

void PageMemo::UpdateScrollBars() {
    const int shown = FullLinesInView();
    QScrollBar* vertical = verticalScrollBar();
    const qsizetype lastTop = std::max<qsizetype>(0, text_.LineCount() - shown);
    vertical->setRange(0, static_cast<int>(std::min<qsizetype>(lastTop, INT_MAX)));
    vertical->setPageStep(shown);
    vertical->setSingleStep(1);

    const qreal estimate = std::max(static_cast<qreal>(text_.LongestPageLine()) * charWidth_,
                                    static_cast<qreal>(text_.LongestEditedLine()) * charWidth_);
    const qreal width = std::max(estimate, widest_) + 2 * kMargin + charWidth_; // room for the caret
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setRange(0, std::max(0, static_cast<int>(std::ceil(width)) - viewport()->width()));
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(static_cast<int>(std::ceil(charWidth_)));
}

void PageMemo::Widen(qreal textWidth) {
    if (textWidth <= widest_) return;
    widest_ = textWidth;
    const int before = horizontalScrollBar()->maximum();
    UpdateScrollBars();
    if (horizontalScrollBar()->maximum() != before) viewport()->update();
}

void PageMemo::LayOut(QTextLayout& layout, const QString& text) const {
    layout.setText(text);
    layout.setFont(font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(tabWidth_);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(kUnboundedWidth);
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
}

QRect PageMemo::CaretRect() const {
    QTextLayout layout;
    LayOut(layout, text_.Line(caret_.line));
    const qreal x = layout.lineAt(0).cursorToX(static_cast<int>(caret_.column));
    return QRect(TextLeft() + static_cast<int>(x) - 1, LineTop(caret_.line), 3, lineHeight_);
}

MemoPosition PageMemo::PositionAt(QPoint point) const {
    const qsizetype line = std::clamp<qsizetype>(FirstShownLine() + (point.y() - kMargin) / lineHeight_ -
                                                     (point.y() < kMargin ? 1 : 0),
                                                 0, text_.LineCount() - 1);
    QTextLayout layout;
    LayOut(layout, text_.Line(line));
    return {line, layout.lineAt(0).xToCursor(point.x() - TextLeft())};
}

void PageMemo::EnsureCaretVisible() {
    QScrollBar* vertical = verticalScrollBar();
    const int shown = FullLinesInView();
    if (caret_.line < vertical->value())
        vertical->setValue(static_cast<int>(caret_.line));
    else if (caret_.line >= vertical->value() + shown)
        vertical->setValue(static_cast<int>(caret_.line - shown + 1));

    QTextLayout layout;
    LayOut(layout, text_.Line(caret_.line));
    Widen(layout.lineAt(0).naturalTextWidth());
    const int x = static_cast<int>(layout.lineAt(0).cursorToX(static_cast<int>(caret_.column)));
    QScrollBar* horizontal = horizontalScrollBar();
    const int room = viewport()->width() - 2 * kMargin;
    if (x < horizontal->value())
        horizontal->setValue(std::max(0, x - room / 4));
    else if (x > horizontal->value() + room)
        horizontal->setValue(x - room + room / 4);
}

void PageMemo::RestartBlink() {
    caretShown_ = true;
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash >= 2)
        blink_.start(flash / 2, this);
    else
        blink_.stop();
}

// Painting

void PageMemo::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect dirty = event->rect();
    const qsizetype first = FirstShownLine() + std::max(0, (dirty.top() - kMargin) / lineHeight_);
    const qsizetype last =
        std::min(text_.LineCount(), FirstShownLine() + (dirty.bottom() - kMargin) / lineHeight_ + 1);
    const MemoPosition from = std::min(anchor_, caret_);
    const MemoPosition to = std::max(anchor_, caret_);
    const QTextCharFormat selected = SelectionFormat(palette());
    const bool caretOn = hasFocus() && caretShown_;
    qreal widest = 0;

    for (qsizetype line = first; line < last; ++line) {
        QString text = text_.Line(line);
        QList<QTextLayout::FormatRange> formats;
        int caretColumn = static_cast<int>(caret_.column);
        if (line == caret_.line && !preedit_.isEmpty()) {
            text.insert(caret_.column, preedit_);
            QTextCharFormat underlined;
            underlined.setFontUnderline(true);
            formats.push_back(
                {static_cast<int>(caret_.column), static_cast<int>(preedit_.size()), underlined});
            caretColumn += preeditCursor_;
        }
        if (from.line <= line && line <= to.line && from != to) {
            const qsizetype start = line == from.line ? from.column : 0;
            const qsizetype end = line == to.line ? to.column : text.size();
            formats.push_back({static_cast<int>(start), static_cast<int>(end - start), selected});
        }
        QTextLayout layout;
        LayOut(layout, text);
        const QPointF origin(TextLeft(), LineTop(line));
        layout.draw(&painter, origin, formats);
        const QTextLine row = layout.lineAt(0);
        widest = std::max(widest, row.naturalTextWidth());
        // A selected line break shows as a little room after the line's end.
        if (from.line <= line && line < to.line && from != to)
            painter.fillRect(
                QRectF(origin.x() + row.naturalTextWidth(), origin.y(), charWidth_ / 2, lineHeight_),
                palette().brush(QPalette::Highlight));
        if (caretOn && line == caret_.line) layout.drawCursor(&painter, origin, caretColumn, 1);
    }
    painter.end();
    Widen(widest);
}

void PageMemo::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void PageMemo::scrollContentsBy(int, int) {
    viewport()->update();
}

void PageMemo::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        widest_ = 0;
        UpdateMetrics();
        viewport()->update();
    }
}

void PageMemo::timerEvent(QTimerEvent* event) {
    if (event->timerId() != blink_.timerId()) return QAbstractScrollArea::timerEvent(event);
    caretShown_ = !caretShown_;
    viewport()->update(CaretRect());
}

void PageMemo::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    RestartBlink();
    viewport()->update();
}

void PageMemo::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    blink_.stop();
    viewport()->update();
}

// Editing

void PageMemo::Insert(const QString& text) {
    caret_ = anchor_ = text_.Replace(anchor_, caret_, text);
    preferredX_ = -1;
    UpdateScrollBars();
    EnsureCaretVisible();
    RestartBlink();
    viewport()->update();
}

void PageMemo::RemoveSelection() {
    Insert(QString());
}

void PageMemo::Copy() const {
    if (HasSelection()) QGuiApplication::clipboard()->setText(SelectedText());
}

void PageMemo::Move(Motion motion, bool select) {
    MemoPosition at = caret_;
    const bool vertical = motion == Motion::PreviousLine || motion == Motion::NextLine ||
                          motion == Motion::PreviousPage || motion == Motion::NextPage;
    QTextLayout layout;
    LayOut(layout, text_.Line(at.line));
    const QTextLine row = layout.lineAt(0);
    if (vertical && preferredX_ < 0) preferredX_ = row.cursorToX(static_cast<int>(at.column));
    const auto column = static_cast<int>(at.column);

    // Without Shift, a step left or right from a selection lands at its edge.
    if (!select && HasSelection() && (motion == Motion::PreviousChar || motion == Motion::NextChar)) {
        at = motion == Motion::PreviousChar ? std::min(caret_, anchor_) : std::max(caret_, anchor_);
        SetCaretPosition(at);
        preferredX_ = -1;
        return;
    }
    qsizetype lines = 0; // how far a vertical move goes
    switch (motion) {
    case Motion::PreviousChar:
        if (at.column > 0)
            at.column = layout.previousCursorPosition(column);
        else if (at.line > 0)
            at = {at.line - 1, text_.LineLength(at.line - 1)};
        break;
    case Motion::NextChar:
        if (at.column < layout.text().size())
            at.column = layout.nextCursorPosition(column);
        else if (at.line + 1 < text_.LineCount())
            at = {at.line + 1, 0};
        break;
    case Motion::PreviousWord:
        if (at.column > 0)
            at.column = layout.previousCursorPosition(column, QTextLayout::SkipWords);
        else if (at.line > 0)
            at = {at.line - 1, text_.LineLength(at.line - 1)};
        break;
    case Motion::NextWord:
        if (at.column < layout.text().size())
            at.column = layout.nextCursorPosition(column, QTextLayout::SkipWords);
        else if (at.line + 1 < text_.LineCount())
            at = {at.line + 1, 0};
        break;
    case Motion::PreviousLine:
        lines = -1;
        break;
    case Motion::NextLine:
        lines = 1;
        break;
    case Motion::PreviousPage:
        lines = -FullLinesInView();
        break;
    case Motion::NextPage:
        lines = FullLinesInView();
        break;
    case Motion::StartOfLine:
        at.column = 0;
        break;
    case Motion::EndOfLine:
        at.column = layout.text().size();
        break;
    case Motion::StartOfDocument:
        at = {0, 0};
        break;
    case Motion::EndOfDocument:
        at = text_.End();
        break;
    }
    if (vertical) {
        const qsizetype target = std::clamp<qsizetype>(at.line + lines, 0, text_.LineCount() - 1);
        if (target == at.line && lines != 0) {
            // At the first or last line a move up or down goes to its start or end, as in any editor.
            at.column = lines < 0 ? 0 : layout.text().size();
        } else {
            QTextLayout targetLayout;
            LayOut(targetLayout, text_.Line(target));
            at = {target, targetLayout.lineAt(0).xToCursor(preferredX_)};
        }
        // A page moves the view with the caret, so the caret keeps its place on screen.
        if (motion == Motion::PreviousPage || motion == Motion::NextPage)
            verticalScrollBar()->setValue(verticalScrollBar()->value() +
                                          static_cast<int>(target - caret_.line));
    }
    SetCaretPosition(at, select);
    if (!vertical) preferredX_ = -1;
}

void PageMemo::keyPressEvent(QKeyEvent* event) {
    struct Binding {
        QKeySequence::StandardKey move, select;
        Motion motion;
    };
    static const Binding kBindings[] = {
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, Motion::PreviousChar},
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, Motion::NextChar},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, Motion::PreviousWord},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, Motion::NextWord},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, Motion::PreviousLine},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, Motion::NextLine},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, Motion::PreviousPage},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, Motion::NextPage},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, Motion::StartOfLine},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, Motion::EndOfLine},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, Motion::StartOfDocument},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, Motion::EndOfDocument},
    };
    for (const Binding& binding : kBindings) {
        if (event->matches(binding.move) || event->matches(binding.select)) {
            Move(binding.motion, event->matches(binding.select));
            return;
        }
    }
    if (event->matches(QKeySequence::Copy)) return Copy();
    if (event->matches(QKeySequence::Cut)) {
        Copy();
        return RemoveSelection();
    }
    if (event->matches(QKeySequence::Paste)) return Insert(QGuiApplication::clipboard()->text());
    if (event->matches(QKeySequence::SelectAll)) {
        anchor_ = {};
        SetCaretPosition(text_.End(), true);
        return;
    }
    const int key = event->key();
    const bool plain = !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
    if (plain && (key == Qt::Key_Backspace || key == Qt::Key_Delete)) {
        if (!HasSelection()) {
            const MemoPosition at = caret_;
            Move(key == Qt::Key_Backspace ? Motion::PreviousChar : Motion::NextChar, false);
            anchor_ = at;
        }
        return RemoveSelection();
    }
    if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter)) return Insert(QStringLiteral("\n"));
    const QString typed = event->text();
    if (!typed.isEmpty() && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
        std::all_of(typed.begin(), typed.end(),
                    [](QChar c) { return c.isPrint() || c == QLatin1Char('\t'); }))
        return Insert(typed);
    event->ignore();
}

bool PageMemo::event(QEvent* event) {
    // The keys the memo edits with are its own while it has the focus, not shortcuts of the window.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool editing = key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut) ||
                             key->matches(QKeySequence::Paste) || key->matches(QKeySequence::SelectAll) ||
                             (!key->text().isEmpty() && key->text().at(0).isPrint() &&
                              !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)));
        if (editing) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void PageMemo::inputMethodEvent(QInputMethodEvent* event) {
    preedit_ = event->preeditString();
    preeditCursor_ = static_cast<int>(preedit_.size());
    for (const QInputMethodEvent::Attribute& attribute : event->attributes())
        if (attribute.type == QInputMethodEvent::Cursor) preeditCursor_ = attribute.start;
    if (!event->commitString().isEmpty() || event->replacementLength() != 0) {
        if (event->replacementLength() != 0) {
            anchor_ = text_.Clamped({caret_.line, caret_.column + event->replacementStart()});
            caret_ = text_.Clamped({caret_.line, anchor_.column + event->replacementLength()});
        }
        Insert(event->commitString());
    }
    viewport()->update();
    event->accept();
}

QVariant PageMemo::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        return CaretRect().translated(viewport()->pos());
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return static_cast<int>(caret_.column);
    case Qt::ImAnchorPosition:
        return static_cast<int>(anchor_.line == caret_.line ? anchor_.column : caret_.column);
    case Qt::ImSurroundingText:
        return text_.Line(caret_.line);
    case Qt::ImCurrentSelection:
        return anchor_.line == caret_.line ? SelectedText() : QString();
    case Qt::ImHints:
        return static_cast<int>(Qt::ImhMultiLine);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// The mouse

void PageMemo::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    selecting_ = true;
    preferredX_ = -1;
    SetCaretPosition(PositionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void PageMemo::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting_) return QAbstractScrollArea::mouseMoveEvent(event);
    SetCaretPosition(PositionAt(event->position().toPoint()), true);
}

void PageMemo::mouseReleaseEvent(QMouseEvent* event) {
    if (!selecting_ || event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mouseReleaseEvent(event);
    selecting_ = false;
    // Where the desktop has a selection of its own (X11), a selection made with the mouse is it.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (HasSelection() && clipboard->supportsSelection())
        clipboard->setText(SelectedText(), QClipboard::Selection);
}

void PageMemo::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseDoubleClickEvent(event);
    // The word under the pointer.
    const MemoPosition at = PositionAt(event->position().toPoint());
    const QString line = text_.Line(at.line);
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, line);
    words.setPosition(at.column);
    const qsizetype start =
        words.isAtBoundary() ? at.column : std::max<qsizetype>(0, words.toPreviousBoundary());
    words.setPosition(at.column);
    const qsizetype end = at.column < line.size() ? words.toNextBoundary() : at.column;
    anchor_ = {at.line, start};
    SetCaretPosition({at.line, std::max(end, at.column)}, true);
    selecting_ = false;
}

} // namespace veldra::app
