// The memo on Win32: the page's lines in place, painted as they come into view, with the user's edits
// held over them.
#include "app/win32/MemoWindow.h"

#include "app/win32/WindowProc.h"

#include <windowsx.h>

#include <algorithm>
#include <cwctype>

namespace veldra::app {

namespace {

constexpr int kMargin = 1;      // pixels left of column 0
constexpr UINT kWheelLines = 3; // lines a wheel notch scrolls

// Converts in two calls: the first only measures, the second fills a string of just that size. The
// length is passed explicitly, so no terminating NUL is counted. Empty input returns early because
// MultiByteToWideChar treats a length of 0 as an error.
std::wstring Decode(std::string_view bytes, int codePage) {
    if (bytes.empty()) return {};
    const int size = MultiByteToWideChar(static_cast<UINT>(codePage), 0, bytes.data(),
                                         static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(static_cast<UINT>(codePage), 0, bytes.data(), static_cast<int>(bytes.size()),
                        text.data(), size);
    return text;
}

// Letters, digits and the underscore make a word; iswalnum follows the C locale, so which letters
// beyond ASCII count depends on it.
bool InWord(wchar_t c) {
    return iswalnum(c) || c == L'_';
}

// Ctrl+Left: the start of the word before the column; Ctrl+Right: the start of the next word.
std::size_t WordStart(const std::wstring& line, std::size_t column) {
    while (column > 0 && !InWord(line[column - 1])) --column;
    while (column > 0 && InWord(line[column - 1])) --column;
    // In "foo bar", column 6 gives 4, the start of "bar"; column 4 first steps back over the space
    // and gives 0. Column 0 stays 0: crossing to the line above is left to OnKey.
    return column;
}

// Leaves the current word first, then the gap after it: in "foo bar", column 1 goes to 3 and then
// to 4. With no further word it stops at the line's length.
std::size_t NextWord(const std::wstring& line, std::size_t column) {
    while (column < line.size() && InWord(line[column])) ++column;
    while (column < line.size() && !InWord(line[column])) ++column;
    return column;
}

bool Pressed(int key) {
    // The high bit means the key is down. GetKeyState reports the state as of the message being
    // handled, so Shift and Ctrl match the key press even if they have been released since.
    return (GetKeyState(key) & 0x8000) != 0;
}

} // namespace

MemoWindow::MemoWindow(HINSTANCE instance, HWND parent, int id) {
    // A static initialised by a lambda: the class is registered once, however many memos are made,
    // as a second registration under the same name would fail.
    static const bool registered = [&] {
        WNDCLASSEXW memo{};
        memo.cbSize = sizeof(memo);
        memo.style = CS_DBLCLKS;
        memo.lpfnWndProc = WindowProcOf<MemoWindow>;
        memo.hInstance = instance;
        memo.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
        memo.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        memo.lpszClassName = kClassName;
        return RegisterClassExW(&memo) != 0;
    }();
    (void)registered;
    // Both scroll bars always show; lines are never wrapped.
    window_ = CreateWindowExW(WS_EX_CLIENTEDGE, kClassName, L"",
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_HSCROLL | WS_VSCROLL, 0, 0, 0, 0,
                              parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, this);
    // The window starts with no size and no font, so this first setting works with the default
    // line height and character width; SetFont and WM_SIZE set the bars again.
    UpdateScrollBars();
}

// Takes the line height and character width that turn pixels into lines and columns everywhere
// else. The font stays the caller's: it must live as long as the memo may paint with it, and
// Win32Form deletes it.
void MemoWindow::SetFont(HFONT font) {
    font_ = font;
    HDC dc = GetDC(window_);
    HGDIOBJ old = SelectObject(dc, font_);
    TEXTMETRICW metrics;
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(window_, dc);
    // At least 1, because both measures are used as divisors.
    lineHeight_ = std::max<int>(1, metrics.tmHeight);
    charWidth_ = std::max<int>(1, metrics.tmAveCharWidth);
    UpdateScrollBars();
    InvalidateRect(window_, nullptr, TRUE);
}

void MemoWindow::ShowPage(const PageBuffer& page, int codePage) {
    Show(PageLines(page), codePage);
}

// Replaces the whole state in one go: text, edits, selection and scroll position. The edits must
// be dropped before UpdateScrollBars, since LineCount prefers them to the page.
void MemoWindow::Show(PageLines lines, int codePage) {
    page_ = std::move(lines);
    codePage_ = codePage;
    edited_.reset();
    longestEdited_ = 0;
    caret_ = anchor_ = {};
    top_ = 0;
    left_ = 0;
    UpdateScrollBars();
    PlaceCaret();
    InvalidateRect(window_, nullptr, TRUE);
    UpdateWindow(window_); // a run that follows takes the thread
}

void MemoWindow::ReleasePage() {
    // Showing an empty index also repaints at once, so no later paint reads the buffer that is
    // about to change.
    Show(PageLines(), codePage_);
}

// Never 0, so LineCount() - 1 is a valid line number for the callers that compute it.
std::size_t MemoWindow::LineCount() const {
    const std::size_t count = edited_ ? edited_->size() : page_.Count();
    return std::max<std::size_t>(1, count); // an empty text is one empty line
}

std::wstring MemoWindow::PageLine(std::size_t line) const {
    return line < page_.Count() ? Decode(page_.Line(line), codePage_) : std::wstring();
}

std::wstring MemoWindow::Line(std::size_t line) const {
    if (!edited_) return PageLine(line);
    if (line >= edited_->size()) return {};
    const EditedLine& edited = (*edited_)[line];
    return edited.pageLine == kOwn ? edited.text : PageLine(edited.pageLine);
}

std::vector<std::wstring> MemoWindow::ShownLines() const {
    std::vector<std::wstring> lines;
    // Stops at the last line when the text ends above the bottom of the window. A line that is
    // only partly visible at the bottom is not counted.
    const std::size_t end = std::min(LineCount(), top_ + static_cast<std::size_t>(LinesInView()));
    for (std::size_t line = top_; line < end; ++line) lines.push_back(Line(line));
    return lines;
}

std::wstring MemoWindow::SelectedText() const {
    // The caret may lie before or after the anchor, depending on which way the user selected; Text
    // needs the earlier place first.
    return Text(std::min(caret_, anchor_), std::max(caret_, anchor_));
}

// Expects from <= to. From {0, 2} to {1, 1} over the lines "abcd" and "xyz" it gives "cd", CR LF,
// "x". Equal places give an empty string.
std::wstring MemoWindow::Text(MemoPlace from, MemoPlace to) const {
    std::wstring text;
    for (std::size_t line = from.line; line <= to.line; ++line) {
        const std::wstring whole = Line(line);
        // Only the first and last lines are cut by a column; the lines between are taken whole.
        // Columns past a line's end are limited to its length.
        const std::size_t start = line == from.line ? std::min(from.column, whole.size()) : 0;
        const std::size_t end = line == to.line ? std::min(to.column, whole.size()) : whole.size();
        text.append(whole, start, end - start);
        if (line != to.line) text += L"\r\n";
    }
    return text;
}

// The line is limited first, because the column's limit is the length of the line finally chosen.
// So moving down from a long line to a short one puts the caret at the short line's end.
MemoPlace MemoWindow::Clamped(MemoPlace at) const {
    at.line = std::min(at.line, LineCount() - 1);
    at.column = std::min(at.column, Line(at.line).size());
    return at;
}

int MemoWindow::LinesInView() const {
    RECT client;
    GetClientRect(window_, &client);
    // Whole lines only: a client height of 330 with lines of 16 pixels gives 20. At least 1, so
    // paging and scrolling still work in a window of no height.
    return std::max(1, static_cast<int>(client.bottom) / lineHeight_);
}

MemoPlace MemoWindow::PlaceAt(int x, int y) const {
    // A y above the client area counts as the line before the first shown one, so dragging above
    // the window scrolls up a line at a time. Signed arithmetic keeps that -1 from wrapping when
    // top_ is 0.
    const long long line = static_cast<long long>(top_) + (y < 0 ? -1 : y / lineHeight_);
    MemoPlace at;
    at.line = static_cast<std::size_t>(std::max<long long>(0, line));
    // Half a character is added so that a click goes to the nearer gap between two characters.
    // With a width of 8 and no scrolling, x = 12 gives 15 / 8 = column 1 and x = 13 gives 16 / 8 =
    // column 2.
    const int column = (x + left_ - kMargin + charWidth_ / 2) / charWidth_;
    at.column = static_cast<std::size_t>(std::max(0, column));
    return Clamped(at);
}

// The one way the text changes: typing, deleting, cutting and pasting all end here. It joins what
// precedes from, the new text and what follows to, then exchanges the touched lines for the
// result. Expects from <= to, both within the text. Replacing columns 1 to 3 of "abcd" by "x", a
// line break and "y" gives the lines "ax" and "yd".
void MemoWindow::Replace(MemoPlace from, MemoPlace to, const std::wstring& text) {
    if (!edited_) {
        // The first edit: the lines become references to the page's, with the changed ones held here.
        edited_.emplace();
        edited_->reserve(LineCount());
        for (std::size_t line = 0; line < page_.Count(); ++line) edited_->push_back({line, {}});
        // An empty page still needs one line of its own, or the erase below would have no line to
        // take away.
        if (edited_->empty()) edited_->push_back({kOwn, {}});
    }
    // The parts that are kept are read before the old lines are erased. When from and to lie on
    // different lines and the text is empty, head and tail end up on one line: that is how
    // deleting a line break joins two lines.
    const std::wstring head = Line(from.line).substr(0, from.column);
    const std::wstring last = Line(to.line);
    const std::wstring tail = last.substr(std::min(to.column, last.size()));
    // Starts with one line even for empty text, so front() and back() exist. New entries are kOwn
    // by default and hold their text themselves.
    std::vector<EditedLine> lines(1);
    for (const wchar_t c : text) {
        // Dropping CR makes CR LF and a lone LF the same single break.
        if (c == L'\r') continue;
        if (c == L'\n')
            lines.emplace_back();
        else
            lines.back().text += c;
    }
    lines.front().text.insert(0, head);
    // Set after the head is in and before the tail is added, so the caret lands right behind the
    // inserted text. For "x", break, "y" before a tail "d" that is column 1 of the second line,
    // not 2.
    caret_ = {from.line + lines.size() - 1, lines.back().text.size()};
    lines.back().text += tail;
    // This width only grows while editing; removing the longest line leaves it as it is until Show
    // resets it.
    for (EditedLine& line : lines) longestEdited_ = std::max(longestEdited_, line.text.size());
    auto first = edited_->begin() + static_cast<std::ptrdiff_t>(from.line);
    // Erasing invalidates the iterator; the one it returns marks the place where the new lines go
    // in.
    first = edited_->erase(first, first + static_cast<std::ptrdiff_t>(to.line - from.line + 1));
    edited_->insert(first, std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
    // An edit leaves nothing selected.
    anchor_ = caret_;
    UpdateScrollBars();
    EnsureCaretVisible();
    InvalidateRect(window_, nullptr, TRUE);
}

// Keeping the anchor extends the selection to the new place; moving it along drops the selection.
// Any place may be passed, as it is limited to the text here.
void MemoWindow::MoveCaret(MemoPlace to, bool select) {
    caret_ = Clamped(to);
    if (!select) anchor_ = caret_;
    EnsureCaretVisible();
    InvalidateRect(window_, nullptr, FALSE);
}

// Movement keys compute a new place and leave the switch with break, so that MoveCaret below
// limits it and Shift extends the selection. Keys that edit or use the clipboard return instead,
// as Replace has already set the caret.
void MemoWindow::OnKey(WPARAM key) {
    const bool shift = Pressed(VK_SHIFT), control = Pressed(VK_CONTROL);
    MemoPlace to = caret_;
    // One line less than the window holds, so a line stays in sight as the user pages: 20 lines in
    // view move by 19.
    const std::size_t page = static_cast<std::size_t>(std::max(1, LinesInView() - 1));
    switch (key) {
    // At column 0 the caret goes to the end of the line above, and at the very start of the text
    // it stays.
    case VK_LEFT:
        if (to.column > 0)
            to.column = control ? WordStart(Line(to.line), to.column) : to.column - 1;
        else if (to.line > 0)
            to = {to.line - 1, Line(to.line - 1).size()};
        break;
    case VK_RIGHT:
        if (to.column < Line(to.line).size())
            to.column = control ? NextWord(Line(to.line), to.column) : to.column + 1;
        else if (to.line + 1 < LineCount())
            to = {to.line + 1, 0};
        break;
    case VK_UP:
        to.line = to.line > 0 ? to.line - 1 : 0;
        break;
    case VK_DOWN:
        // May go one past the last line here; MoveCaret brings it back. Page Down relies on the
        // same.
        ++to.line;
        break;
    case VK_PRIOR:
        // Compared before subtracting, as the line number is unsigned and would wrap below 0.
        to.line = to.line > page ? to.line - page : 0;
        break;
    case VK_NEXT:
        to.line += page;
        break;
    case VK_HOME:
        to = control ? MemoPlace{} : MemoPlace{to.line, 0};
        break;
    case VK_END:
        to = control ? MemoPlace{LineCount() - 1, Line(LineCount() - 1).size()}
                     : MemoPlace{to.line, Line(to.line).size()};
        break;
    case VK_DELETE:
        if (shift) { // cut
            Copy();
            Replace(std::min(caret_, anchor_), std::max(caret_, anchor_), L"");
        } else if (caret_ != anchor_) {
            Replace(std::min(caret_, anchor_), std::max(caret_, anchor_), L"");
        } else {
            // With nothing selected, Delete takes the character after the caret, or at a line's
            // end the break, which joins the next line to this one. At the end of the text next
            // equals the caret and no text is removed.
            MemoPlace next = caret_;
            if (next.column < Line(next.line).size())
                ++next.column;
            else if (next.line + 1 < LineCount())
                next = {next.line + 1, 0};
            Replace(caret_, next, L"");
        }
        return;
    // The older clipboard keys: Ctrl+Insert copies and Shift+Insert pastes. Insert alone does
    // nothing, as the memo has no overwrite mode.
    case VK_INSERT:
        if (control) Copy();
        if (shift) Paste();
        return;
    case 'A':
        if (!control) return;
        // The anchor goes to the start and the caret to the end, so the view scrolls to the last
        // line.
        anchor_ = {};
        MoveCaret({LineCount() - 1, Line(LineCount() - 1).size()}, true);
        return;
    case 'C':
        if (control) Copy();
        return;
    case 'X':
        if (!control) return;
        Copy();
        Replace(std::min(caret_, anchor_), std::max(caret_, anchor_), L"");
        return;
    case 'V':
        if (control) Paste();
        return;
    default:
        return;
    }
    MoveCaret(to, shift);
}

void MemoWindow::OnChar(wchar_t character) {
    // Copies, not references: Replace moves caret_ and anchor_ while it works. With no selection
    // both are the caret, and Replace simply inserts.
    const MemoPlace from = std::min(caret_, anchor_), to = std::max(caret_, anchor_);
    if (character == L'\b') {
        if (from != to) {
            Replace(from, to, L"");
        } else if (caret_.column > 0) {
            Replace({caret_.line, caret_.column - 1}, caret_, L"");
        } else if (caret_.line > 0) {
            // Backspace at column 0 removes the break before it, joining this line to the end of
            // the one above.
            Replace({caret_.line - 1, Line(caret_.line - 1).size()}, caret_, L"");
        }
        return;
    }
    if (character == L'\r') {
        // Enter arrives as CR, which Replace skips, so it is passed on as LF.
        Replace(from, to, L"\n");
        return;
    }
    // Ctrl+C, for one, also arrives here as character 3 after OnKey has done the copying; without
    // this test it would replace the selection.
    if (character < L' ' && character != L'\t') return; // the control keys are OnKey's
    Replace(from, to, std::wstring(1, character));
}

void MemoWindow::Copy() const {
    // With nothing selected the clipboard keeps what it holds.
    if (caret_ == anchor_ || !OpenClipboard(window_)) return;
    const std::wstring text = SelectedText();
    EmptyClipboard();
    // The clipboard requires movable memory, and the text must end in a NUL, hence one unit more
    // than its size.
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t))) {
        auto* bytes = static_cast<wchar_t*>(GlobalLock(memory));
        std::copy(text.c_str(), text.c_str() + text.size() + 1, bytes);
        GlobalUnlock(memory);
        // Once SetClipboardData succeeds the memory belongs to the system and must not be freed
        // here; only on failure is it still ours.
        if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
    }
    CloseClipboard();
}

void MemoWindow::Paste() {
    if (!OpenClipboard(window_)) return;
    std::wstring text;
    if (HANDLE memory = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* bytes = static_cast<const wchar_t*>(GlobalLock(memory))) {
            // Copied up to the NUL while the memory is locked. The block stays the clipboard's, so
            // it is unlocked but not freed.
            text = bytes;
            GlobalUnlock(memory);
        }
    }
    // Closed before the edit, so other programs do not wait for the clipboard while the memo
    // rearranges its lines.
    CloseClipboard();
    if (!text.empty()) Replace(std::min(caret_, anchor_), std::max(caret_, anchor_), text);
}

// Derives both ranges from the text and the client area, and also pulls top_ and left_ back into
// them. Callers may therefore set a position too far down or right and call this.
void MemoWindow::UpdateScrollBars() {
    RECT client;
    GetClientRect(window_, &client);
    // The width is estimated from the longest line's characters: the font is monospaced.
    const std::size_t longest = std::max(page_.LongestLine(), longestEdited_);
    SCROLLINFO vertical{};
    vertical.cbSize = sizeof(vertical);
    vertical.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
    vertical.nMin = 0;
    vertical.nMax = static_cast<int>(std::min<std::size_t>(LineCount(), 0x7FFFFFFF) - 1);
    vertical.nPage = static_cast<UINT>(LinesInView());
    // The last page fills the window: with 100 lines and 20 in view, top_ is at most 80. A text
    // shorter than the window stays at 0.
    top_ = std::min(top_, LineCount() > vertical.nPage ? LineCount() - vertical.nPage : 0);
    vertical.nPos = static_cast<int>(top_);
    SetScrollBar(SB_VERT, vertical);
    SCROLLINFO horizontal{};
    horizontal.cbSize = sizeof(horizontal);
    horizontal.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
    horizontal.nMin = 0;
    horizontal.nMax = static_cast<int>(std::min<std::size_t>(longest * charWidth_ + 2 * kMargin, 0x7FFFFFFF));
    horizontal.nPage = static_cast<UINT>(std::max<LONG>(1, client.right));
    // The greatest position Windows allows is nMax - nPage + 1: a range to 802 with a page of 400
    // ends at 403.
    left_ = std::clamp(left_, 0, std::max(0, horizontal.nMax - static_cast<int>(horizontal.nPage) + 1));
    horizontal.nPos = left_;
    SetScrollBar(SB_HORZ, horizontal);
}

void MemoWindow::SetScrollBar(int bar, const SCROLLINFO& info) {
    // A scroll bar redraws at once, which takes long under Wine: only one that changed is set.
    SCROLLINFO& shown = bar == SB_VERT ? shownBars_[0] : shownBars_[1];
    // cbSize is 0 until the first setting, so the bar's first values get through even if they
    // equal the zeros held here.
    if (shown.cbSize && shown.nMax == info.nMax && shown.nPage == info.nPage && shown.nPos == info.nPos)
        return;
    shown = info;
    SetScrollInfo(window_, bar, &info, TRUE);
}

// Scrolls by repainting. UpdateScrollBars comes first because it may correct the position that
// PlaceCaret then reads.
void MemoWindow::ScrollTo(std::size_t top, int left) {
    top_ = top;
    left_ = left;
    UpdateScrollBars();
    PlaceCaret();
    InvalidateRect(window_, nullptr, TRUE);
}

void MemoWindow::EnsureCaretVisible() {
    const std::size_t inView = static_cast<std::size_t>(LinesInView());
    std::size_t top = top_;
    if (caret_.line < top) top = caret_.line;
    if (caret_.line >= top + inView) top = caret_.line - inView + 1;
    RECT client;
    GetClientRect(window_, &client);
    const int width = static_cast<int>(client.right);
    int left = left_;
    const int x = kMargin + static_cast<int>(caret_.column) * charWidth_;
    // Sideways it moves a quarter of the width further than needed, so typing on does not scroll
    // at each character. With a width of 400 and the caret's cell ending at 489, left becomes 189,
    // which leaves 100 pixels to its right.
    if (x < left) left = std::max(0, x - width / 4);
    if (x + charWidth_ > left + width) left = x + charWidth_ - width + width / 4;
    ScrollTo(top, left);
}

void MemoWindow::PlaceCaret() {
    // The system caret exists only between WM_SETFOCUS and WM_KILLFOCUS; a thread's windows share
    // it, so without the focus it is not ours to move.
    if (!focused_) return;
    const long long line = static_cast<long long>(caret_.line) - static_cast<long long>(top_);
    // A caret scrolled out of view is parked one line above the client area. The line just after
    // the whole ones may be partly visible and still gets its true place.
    const int y = line < 0 || line > LinesInView() ? -lineHeight_ : static_cast<int>(line) * lineHeight_;
    SetCaretPos(kMargin + static_cast<int>(caret_.column) * charWidth_ - left_, y);
}

void MemoWindow::Paint() {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window_, &paint);
    HGDIOBJ old = SelectObject(dc, font_);
    RECT client;
    GetClientRect(window_, &client);
    const MemoPlace from = std::min(caret_, anchor_), to = std::max(caret_, anchor_);
    // Only the lines in the area to paint are decoded and drawn.
    const std::size_t first = top_ + static_cast<std::size_t>(paint.rcPaint.top / lineHeight_);
    // With lines of 16 pixels, an area from y = 20 to 40 covers rows 1 and 2: the division gives 1
    // and 2, and the added 1 makes the end exclusive.
    const std::size_t last =
        std::min(LineCount(), top_ + static_cast<std::size_t>(paint.rcPaint.bottom / lineHeight_) + 1);
    SetBkMode(dc, OPAQUE);
    for (std::size_t line = first; line < last; ++line) {
        const std::wstring text = Line(line);
        const int y = static_cast<int>(line - top_) * lineHeight_;
        RECT row{0, y, client.right, y + lineHeight_};
        // The background is cleared across the full width, since the text covers only its own
        // characters and old pixels would stay to the right of it.
        FillRect(dc, &row, GetSysColorBrush(COLOR_WINDOW));
        // Three runs: before, inside and after the selection.
        std::size_t start = 0, end = 0;
        if (line >= from.line && line <= to.line && from != to) {
            // Lines outside the selection keep start and end at 0, so the whole text falls into
            // the last, unselected run.
            start = line == from.line ? std::min(from.column, text.size()) : 0;
            end = line == to.line ? std::min(to.column, text.size()) : text.size();
        }
        const auto draw = [&](std::size_t a, std::size_t b, bool selected) {
            if (a >= b) return;
            SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
            SetBkColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
            // A run starts at its column times the character width, the same sum PlaceAt and
            // PlaceCaret use; the text, the clicks and the caret agree only while that holds.
            ExtTextOutW(dc, kMargin + static_cast<int>(a) * charWidth_ - left_, y, 0, nullptr,
                        text.c_str() + a, static_cast<UINT>(b - a), nullptr);
        };
        draw(0, start, false);
        draw(start, end, true);
        draw(end, text.size(), false);
        if (line < to.line && line >= from.line && from != to) { // the line break is selected too
            RECT mark{kMargin + static_cast<int>(text.size()) * charWidth_ - left_, y,
                      kMargin + static_cast<int>(text.size() + 1) * charWidth_ - left_, y + lineHeight_};
            FillRect(dc, &mark, GetSysColorBrush(COLOR_HIGHLIGHT));
        }
    }
    // The part under the last drawn line is cleared here, because WM_ERASEBKGND leaves all of it
    // to Paint.
    RECT below{0, static_cast<int>(last - top_) * lineHeight_, client.right, client.bottom};
    if (below.top < below.bottom) FillRect(dc, &below, GetSysColorBrush(COLOR_WINDOW));
    SelectObject(dc, old);
    EndPaint(window_, &paint);
}

LRESULT MemoWindow::Receive(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages arrive while CreateWindowExW is still running, before the constructor has its
    // result, and their handling already needs the handle.
    window_ = window; // from WM_NCCREATE on
    return Handle(message, wParam, lParam);
}

LRESULT MemoWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_GETDLGCODE: {
        // Arrows, characters and Enter are the memo's; Tab moves on to the next control.
        const auto* key = reinterpret_cast<const MSG*>(lParam);
        LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
        // lParam is null when the dialog code asks in general rather than about one key. Claiming
        // Enter keeps IsDialogMessageW from using it for a default button.
        if (key && key->message == WM_KEYDOWN && key->wParam == VK_RETURN) code |= DLGC_WANTMESSAGE;
        return code;
    }
    case WM_SETFONT:
        SetFont(reinterpret_cast<HFONT>(wParam));
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(font_);
    case WM_PAINT:
        Paint();
        return 0;
    case WM_ERASEBKGND:
        return 1; // Paint fills every pixel
    case WM_SIZE:
        UpdateScrollBars();
        InvalidateRect(window_, nullptr, TRUE);
        return 0;
    case WM_SETFOCUS:
        // Set first, as PlaceCaret does nothing without it. A new caret is hidden until ShowCaret.
        focused_ = true;
        CreateCaret(window_, nullptr, 1, lineHeight_);
        PlaceCaret();
        ShowCaret(window_);
        return 0;
    case WM_KILLFOCUS:
        focused_ = false;
        DestroyCaret();
        return 0;
    case WM_KEYDOWN:
        OnKey(wParam);
        return 0;
    case WM_CHAR:
        OnChar(static_cast<wchar_t>(wParam));
        return 0;
    case WM_LBUTTONDOWN:
        SetFocus(window_);
        // The capture keeps the mouse messages coming when the drag leaves the window; it is also
        // what WM_MOUSEMOVE tests to know that a drag is on.
        SetCapture(window_);
        MoveCaret(PlaceAt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)), (wParam & MK_SHIFT) != 0);
        return 0;
    case WM_MOUSEMOVE:
        if (GetCapture() == window_) MoveCaret(PlaceAt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)), true);
        return 0;
    case WM_LBUTTONUP:
        ReleaseCapture();
        return 0;
    case WM_MOUSEWHEEL: {
        const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
        const long long top = static_cast<long long>(top_) - static_cast<long long>(notches) * kWheelLines;
        ScrollTo(static_cast<std::size_t>(std::max<long long>(0, top)), left_);
        return 0;
    }
    case WM_VSCROLL:
    case WM_HSCROLL: {
        const int bar = message == WM_VSCROLL ? SB_VERT : SB_HORZ;
        SCROLLINFO info{};
        info.cbSize = sizeof(info);
        info.fMask = SIF_ALL;
        GetScrollInfo(window_, bar, &info);
        const int step = bar == SB_VERT ? 1 : charWidth_;
        int position = info.nPos;
        switch (LOWORD(wParam)) {
        case SB_LINEUP:
            position -= step;
            break;
        case SB_LINEDOWN:
            position += step;
            break;
        case SB_PAGEUP:
            position -= static_cast<int>(info.nPage);
            break;
        case SB_PAGEDOWN:
            position += static_cast<int>(info.nPage);
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            // Taken from GetScrollInfo because the message itself carries only 16 bits, too few
            // for a long text.
            position = info.nTrackPos;
            break;
        case SB_TOP:
            position = info.nMin;
            break;
        case SB_BOTTOM:
            position = info.nMax;
            break;
        default:
            break;
        }
        // Only the lower end matters here, before the cast to an unsigned line; UpdateScrollBars
        // limits the upper end, which Page Down and SB_BOTTOM can pass.
        position = std::max(0, position);
        if (bar == SB_VERT)
            ScrollTo(static_cast<std::size_t>(position), left_);
        else
            ScrollTo(top_, position);
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

} // namespace veldra::app
