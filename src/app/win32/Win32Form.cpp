// The main window on Win32: its controls in their fixed places at the window's dpi, and the view the
// window's behaviour drives.
#include "app/win32/Win32Form.h"

#include <commctrl.h>
#include <commdlg.h>
#include <objbase.h>
#include <shellapi.h>

#include <stdexcept>
#include <vector>

#include "app/win32/WindowProc.h"

namespace veldra::app {

namespace {

constexpr const wchar_t* kFormClass = L"TForm1";
constexpr int kFirstControlId = 100; // a control's id: this plus its place in the form's table

// Measures, then converts, with an explicit length: the view need not end in a NUL, and the result
// can be handed to Windows through c_str().
std::wstring Wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

// The place found here serves both as the index into controls_ and, with kFirstControlId added, as
// the control's id. A name that is not in the table throws.
std::size_t IndexOf(std::string_view name) {
    for (std::size_t i = 0; i < kControls.size(); ++i)
        if (kControls[i].name == name) return i;
    throw std::invalid_argument("no such control");
}

// Only controls that take the focus get WS_TABSTOP, so Tab passes over labels and the group box.
// SS_NOPREFIX shows an ampersand in a label as it is. The memo makes its own window and needs no
// style from here.
DWORD StyleOf(ControlKind kind) {
    switch (kind) {
    case ControlKind::Label:
        return WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
    case ControlKind::PushButton:
        return WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
    case ControlKind::GroupBox:
        return WS_CHILD | WS_VISIBLE | BS_GROUPBOX;
    case ControlKind::CheckBox:
        return WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
    case ControlKind::Memo:
        break;
    }
    return 0;
}

const wchar_t* ClassOf(ControlKind kind) {
    // Push buttons, check boxes and the group box are all of the class BUTTON; the style from
    // StyleOf tells them apart.
    return kind == ControlKind::Label ? L"STATIC" : L"BUTTON";
}

// LayOut computes the outer size from these same two styles, so the window must be created with
// them and nothing else.
constexpr DWORD kFormStyle =
    WS_OVERLAPPEDWINDOW; // the group box draws only its frame: the form paints beneath it
constexpr DWORD kFormExStyle = WS_EX_CONTROLPARENT;

} // namespace

Win32Form::Win32Form(HINSTANCE instance) : instance_(instance) {
    // The open dialog and the shell are COM objects: the thread stays in its apartment for the window's
    // life, so what they load stays loaded between two dialogs.
    comInitialized_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
    static const bool registered = [&] {
        INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
        InitCommonControlsEx(&controls);
        WNDCLASSEXW form{};
        form.cbSize = sizeof(form);
        form.lpfnWndProc = WindowProcOf<Win32Form>;
        form.hInstance = instance;
        form.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
        form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        form.lpszClassName = kFormClass;
        return RegisterClassExW(&form) != 0;
    }();
    if (!registered) throw std::runtime_error("Cannot register the window class");

    HMENU menu = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenuW(file, MF_STRING, kOpenItemId, Wide(kOpenItem).c_str());
    AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(file, MF_STRING, kExitItemId, Wide(kExitItem).c_str());
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(file), Wide(kFileMenu).c_str());

    window_ =
        CreateWindowExW(kFormExStyle, kFormClass, Wide(kApplicationTitle).c_str(), kFormStyle, kWindowLeft,
                        kWindowTop, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, menu, instance, this);
    if (!window_) throw std::runtime_error("Cannot create the window");
    // The dpi is known only once the window stands on a monitor, so the controls are created
    // without a size and LayOut places them afterwards.
    dpi_ = GetDpiForWindow(window_);
    CreateControls();
    LayOut();
    // Last, because the behaviour drives this view and may use its controls from here on.
    behaviour_.FormCreate();
}

Win32Form::~Win32Form() {
    // The window may be gone already, closed by the user or by Close. It goes before the fonts its
    // controls use; memo_ is a member and outlives this body, so the memo's last messages still
    // find their object.
    if (IsWindow(window_)) DestroyWindow(window_);
    if (font_) DeleteObject(font_);
    if (memoFont_) DeleteObject(memoFont_);
    // Each successful CoInitializeEx needs its CoUninitialize, also when it reported that COM was
    // already initialised; a failed one must not be balanced.
    if (comInitialized_) CoUninitialize();
}

HWND Win32Form::Control(std::string_view name) const {
    return controls_[IndexOf(name)];
}

void Win32Form::CreateControls() {
    // In the table's order, which is the tab order; the group box's check boxes are its siblings, placed
    // inside it, so that their clicks and focus stay the window's.
    for (std::size_t i = 0; i < kControls.size(); ++i) {
        const ControlLayout& control = kControls[i];
        const auto id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + i));
        if (control.kind == ControlKind::Memo) {
            memo_ = std::make_unique<MemoWindow>(instance_, window_, kFirstControlId + static_cast<int>(i));
            // The memo's handle joins the others, so LayOut and Control treat it like any control.
            controls_[i] = memo_->Handle();
            continue;
        }
        controls_[i] = CreateWindowExW(0, ClassOf(control.kind), Wide(control.caption).c_str(),
                                       StyleOf(control.kind), 0, 0, 0, 0, window_, id, instance_, nullptr);
    }

    tooltips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, instance_, nullptr);
    // A disabled control gets no mouse messages: the step buttons' hints are areas of the window, the
    // options' hints are the check boxes' own.
    for (std::size_t i = 0; i < kControls.size(); ++i) {
        const ControlLayout& control = kControls[i];
        // The step buttons are added even with an empty hint, because EnableStep gives them their
        // text later.
        const bool step = control.name == "MakeIndex" || control.name == "MakeSheets";
        if (!step && control.hint.empty()) continue;
        std::wstring text = Wide(control.hint);
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof(tool);
        tool.hwnd = window_;
        // TTF_SUBCLASS lets the tooltip watch the mouse messages by itself. With TTF_IDISHWND the
        // tool is a control's whole window; without it, a rectangle of the form that LayOut sets.
        tool.uFlags = TTF_SUBCLASS | (step ? 0 : TTF_IDISHWND);
        tool.uId = step ? kFirstControlId + i : reinterpret_cast<UINT_PTR>(controls_[i]);
        tool.lpszText = text.data();
        SendMessageW(tooltips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

// A control inside a parent is placed relative to it in the table, but is a child of the form: a
// left of 8 in a group box at 100 becomes 108. The edges are scaled after adding, so controls that
// share an edge in the table still share it on screen.
RECT Win32Form::PlaceOf(const ControlLayout& control) const {
    int left = control.left, top = control.top;
    if (!control.parent.empty()) {
        const ControlLayout& parent = app::Control(control.parent);
        left += parent.left;
        top += parent.top;
    }
    return {Scaled(left), Scaled(top), Scaled(left + control.width), Scaled(top + control.height)};
}

// Runs at creation and again at each change of dpi: new fonts, new places, new hint areas, then
// the window's own size. It relies on dpi_ being current.
void Win32Form::LayOut() {
    if (font_) DeleteObject(font_);
    if (memoFont_) DeleteObject(memoFont_);
    // A negative height asks for the size of the characters without the internal leading.
    font_ = CreateFontW(-Scaled(kWindowFontPixels), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS,
                        Wide(kWindowFontName).c_str());
    // Must be a fixed-pitch font: the memo computes each column's place from a single character
    // width.
    memoFont_ = CreateFontW(-Scaled(kMemoFontPixels), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN,
                            Wide(kMemoFontName).c_str());
    for (std::size_t i = 0; i < kControls.size(); ++i) {
        const RECT place = PlaceOf(kControls[i]);
        SetWindowPos(controls_[i], nullptr, place.left, place.top, place.right - place.left,
                     place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
        if (kControls[i].kind == ControlKind::Memo)
            memo_->SetFont(memoFont_);
        else
            SendMessageW(controls_[i], WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
        // These two hints are bound to rectangles and not to windows, so they have to follow the
        // buttons by hand.
        if (kControls[i].name == "MakeIndex" || kControls[i].name == "MakeSheets") {
            TTTOOLINFOW tool{};
            tool.cbSize = sizeof(tool);
            tool.hwnd = window_;
            tool.uId = kFirstControlId + i;
            tool.rect = place;
            SendMessageW(tooltips_, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
        }
    }
    SendMessageW(tooltips_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);

    // The client area holds every control; the outer size follows from the frame at this dpi, and from
    // what the frame and the menu bar really take (a menu bar may wrap, a system may draw its frame at
    // another dpi than it tells).
    const int width = Scaled(kClientWidth), height = Scaled(kClientHeight);
    RECT outer{0, 0, width, height};
    AdjustWindowRectExForDpi(&outer, kFormStyle, TRUE, kFormExStyle, dpi_);
    SIZE size{outer.right - outer.left, outer.bottom - outer.top};
    for (int attempt = 0; attempt < 2; ++attempt) {
        SetWindowPos(window_, nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
        RECT client;
        GetClientRect(window_, &client);
        // Corrects by the difference actually found: if 400 pixels of height are wanted and a
        // wrapped menu leaves 380, the outer height grows by 20. Two rounds at most, so a system
        // that refuses the size cannot hold the loop.
        if (client.right == width && client.bottom == height) break;
        size.cx += width - client.right;
        size.cy += height - client.bottom;
    }
}

// Finds the tool by its id, which only the step buttons have; the other hints are registered under
// their window handle and are not reached this way.
void Win32Form::SetHint(std::size_t control, std::string_view hint) {
    std::wstring text = Wide(hint);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.hwnd = window_;
    tool.uId = kFirstControlId + control;
    tool.lpszText = text.data();
    SendMessageW(tooltips_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

// Gives the window Tab and arrow-key movement between controls, as in a dialog. When it returns
// true the message has been dealt with and must not be translated or dispatched again.
bool Win32Form::PreTranslate(MSG& message) {
    return IsDialogMessageW(window_, &message) != FALSE;
}

void Win32Form::EnableStep(Step step, bool enabled, std::string_view hint) {
    const std::size_t control = IndexOf(step == Step::MakeIndex ? "MakeIndex" : "MakeSheets");
    // The hint is set along with the state, so it can be read while the button is disabled.
    EnableWindow(controls_[control], enabled);
    SetHint(control, hint);
}

// Reads the check boxes afresh at each call, so no copy of their state has to be kept in step.
Step1Options Win32Form::Options() const {
    const auto checked = [&](std::string_view name) {
        return SendMessageW(controls_[IndexOf(name)], BM_GETCHECK, 0, 0) == BST_CHECKED;
    };
    return {checked("Option1"), checked("Option2"), checked("Option3")};
}

void Win32Form::ShowPage(const PageBuffer& page, int codePage) {
    memo_->ShowPage(page, codePage);
}

void Win32Form::ReleasePage() {
    memo_->ReleasePage();
}

void Win32Form::SetBusy(BusyCursor where, bool busy) {
    (where == BusyCursor::Screen ? screenBusy_ : buttonBusy_) = busy;
    // At once: the run takes the thread, so no WM_SETCURSOR comes until it has ended.
    POINT mouse;
    GetCursorPos(&mouse);
    HWND over = WindowFromPoint(mouse);
    // The cursor is changed only when it is over this window or one of its controls; elsewhere it
    // belongs to others.
    if (over == window_ || IsChild(window_, over)) OnSetCursor(over);
}

bool Win32Form::OnSetCursor(HWND over) {
    // Two separate flags, so ending one busy state leaves the other in force. The screen's covers
    // the whole window, the button's only MakeSheets.
    const bool busy = screenBusy_ || (buttonBusy_ && over == Control("MakeSheets"));
    if (busy) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        return true;
    }
    POINT mouse;
    GetCursorPos(&mouse);
    ScreenToClient(window_, &mouse);
    RECT client;
    GetClientRect(window_, &client);
    // False hands the decision to Windows, which gives the sizing arrows on the frame and the
    // memo's text cursor.
    if (over != window_ || !PtInRect(&client, mouse)) return false; // the frame's and the controls' own
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    return true;
}

std::optional<std::filesystem::path> Win32Form::ChooseTable() {
    const std::wstring filter = Wide(kOpenFilterName) + L'\0' + Wide(kOpenFilterPattern) + L'\0';
    const std::wstring extension = Wide(kDefaultExtension);
    std::vector<wchar_t> file(32768, L'\0');
    // The last confirmed file is offered again. One unit less than the buffer is copied, so the
    // text always ends in a NUL.
    lastFile_.copy(file.data(), file.size() - 1);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = window_;
    dialog.lpstrFilter = filter.c_str(); // ends in two NULs: the string's own and its terminator
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrDefExt = extension.c_str();
    // Neither the file nor its folder has to exist. The current folder is the behaviour's to set, once a
    // file is confirmed: browsing, or cancelling, leaves it as it was.
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
    // Cancelling and a failing dialog both come back as no choice, and lastFile_ stays as it was.
    if (!GetOpenFileNameW(&dialog)) return std::nullopt;
    lastFile_ = file.data();
    return std::filesystem::path(lastFile_);
}

void Win32Form::ShowFailure(std::string_view caption, std::string_view text) {
    // Returns only after the user has dismissed the box; until then the main window, its owner, is
    // disabled.
    MessageBoxW(window_, Wide(text).c_str(), Wide(caption).c_str(), MB_OK | MB_ICONSTOP | MB_APPLMODAL);
}

bool Win32Form::OpenWithDesktop(const std::filesystem::path& file) {
    const HINSTANCE result = ShellExecuteW(window_, L"open", file.c_str(), L"", L"", SW_SHOWNORMAL);
    // The value is a status number in the type of a handle, so it is compared as an integer and
    // never used as an instance.
    return reinterpret_cast<INT_PTR>(result) > 32; // 32 and below are its failures
}

void Win32Form::Close() {
    // WM_DESTROY is handled within this call and posts the quit message that ends the message
    // loop. Closing by the title bar reaches the same place through the default handling of
    // WM_CLOSE.
    DestroyWindow(window_);
}

LRESULT Win32Form::Receive(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    window_ = window; // from WM_NCCREATE on
    // CreateControls fills the handles in the table's order, so the last one being set means that
    // all the others have had their turn.
    if (controls_.back() == nullptr) return DefWindowProcW(window, message, wParam, lParam); // being made
    return Handle(message, wParam, lParam);
}

LRESULT Win32Form::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        // A menu choice comes with 0 in the high word, which tells it from a notification of a
        // control.
        if (id == kOpenItemId && HIWORD(wParam) == 0) behaviour_.Open1Click();
        if (id == kExitItemId && HIWORD(wParam) == 0) behaviour_.CloseProgramClick();
        // The place in the table is the id less kFirstControlId: 103 is kControls[3]. The ids 1
        // and 2 that IsDialogMessageW sends for Enter and Escape lie below the range and are not
        // taken for a control.
        if (HIWORD(wParam) == BN_CLICKED && id >= kFirstControlId) {
            const std::string_view name = kControls[static_cast<std::size_t>(id - kFirstControlId)].name;
            if (name == "MakeIndex") behaviour_.MakeIndexClick();
            if (name == "MakeSheets") behaviour_.MakeSheetsClick();
            if (name == "ViewHTML") behaviour_.ViewHTMLClick();
            if (name == "CloseProgram") behaviour_.CloseProgramClick();
        }
        return 0;
    }
    case WM_SETCURSOR:
        // A control's default handling asks its parent first, so TRUE here also puts the wait
        // cursor over the controls.
        if (OnSetCursor(reinterpret_cast<HWND>(wParam))) return TRUE;
        break;
    case WM_DPICHANGED: {
        // Stored before LayOut, which sizes everything by it. Of the suggested rectangle only the
        // position is used, since LayOut has already set the size.
        dpi_ = HIWORD(wParam);
        LayOut();
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window_, nullptr, suggested->left, suggested->top, 0, 0,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

} // namespace veldra::app
