// The memo `Memo1` on Win32: shows the page buffer in place over its line index, decoding from the system
// code page only the lines in view, and lets the user edit what it shows (no page is ever made of it).
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "publish/pages/PageLines.h"

namespace veldra::app {

// A place in the text: a line, and a column counted in UTF-16 units of that line.
struct MemoPlace {
    std::size_t line = 0;
    std::size_t column = 0;
    friend auto operator<=>(const MemoPlace&, const MemoPlace&) = default;
};

class MemoWindow {
public:
    static constexpr const wchar_t* kClassName = L"VeldraMemo";

    MemoWindow(HINSTANCE instance, HWND parent, int id);
    MemoWindow(const MemoWindow&) = delete;
    MemoWindow& operator=(const MemoWindow&) = delete;

    HWND Handle() const { return window_; }
    void SetFont(HFONT font);

    // Shows the page from its first line, the caret at its start; what was typed before is gone. The
    // buffer must not change while it is shown; before it changes, ReleasePage.
    void ShowPage(const PageBuffer& page, int codePage);
    void ReleasePage(); // one empty line, and the buffer read no more

    std::size_t LineCount() const;
    std::wstring Line(std::size_t line) const;
    std::vector<std::wstring> ShownLines() const; // the lines in view, top to bottom
    std::size_t FirstShownLine() const { return top_; }
    MemoPlace Caret() const { return caret_; }
    std::wstring SelectedText() const;

private:
    struct EditedLine {
        std::size_t pageLine = kOwn; // a line of the page as it is, or kOwn: the text below
        std::wstring text;
    };
    static constexpr std::size_t kOwn = static_cast<std::size_t>(-1);

    template <class Owner> friend LRESULT CALLBACK WindowProcOf(HWND, UINT, WPARAM, LPARAM);
    LRESULT Receive(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void Show(PageLines lines, int codePage);
    void Paint();
    void OnKey(WPARAM key);
    void OnChar(wchar_t character);
    void Replace(MemoPlace from, MemoPlace to, const std::wstring& text); // over [from, to)
    void MoveCaret(MemoPlace to, bool select);
    void Copy() const;
    void Paste();
    std::wstring Text(MemoPlace from, MemoPlace to) const; // lines joined by CR LF
    std::wstring PageLine(std::size_t line) const;         // decoded from the code page
    MemoPlace Clamped(MemoPlace at) const;
    MemoPlace PlaceAt(int x, int y) const;
    int LinesInView() const;
    void EnsureCaretVisible();
    void UpdateScrollBars();
    void SetScrollBar(int bar, const SCROLLINFO& info);
    void PlaceCaret();
    void ScrollTo(std::size_t top, int left);

    HWND window_ = nullptr;
    HFONT font_ = nullptr;
    PageLines page_;
    int codePage_ = 0;
    std::optional<std::vector<EditedLine>> edited_; // made at the first edit
    std::size_t longestEdited_ = 0;
    MemoPlace caret_, anchor_; // the selection lies between them
    std::size_t top_ = 0;      // the first line in view
    int left_ = 0;             // pixels scrolled to the right
    int lineHeight_ = 16, charWidth_ = 8;
    bool focused_ = false;
    SCROLLINFO shownBars_[2] = {}; // as last set: vertical, horizontal
};

} // namespace veldra::app
