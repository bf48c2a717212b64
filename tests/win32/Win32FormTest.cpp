// The window on Windows, driven in-process as a user would: controls clicked by their messages, the real
// open dialog and message box answered, and what every control shows read back. Under Wine in Xvfb.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <iostream>

#include "TestSupport.h"
#include "WindowTables.h"
#include "app/win32/Win32Form.h"

namespace veldra::testing {
namespace {

namespace fs = std::filesystem;
using app::Win32Form;

std::wstring TextOf(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::wstring Wide(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end())).wstring();
}

// Lets the window handle what is queued for it.
void Pump(int milliseconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
}

// Answers the modal dialogs of this thread from a timer, which their own message loops run: the open
// dialog with the queued answers (a path typed in, or Cancel), each message box with OK.
struct Dialogs {
    std::deque<std::optional<fs::path>> answers;
    std::vector<std::wstring> startNames; // what the file name field held when each open dialog showed
    struct Box {
        std::wstring caption, text;
        bool stopIcon = false;
        bool ownerDisabled = false;
    };
    std::vector<Box> boxes;
    HWND owner = nullptr;
};
Dialogs* answering = nullptr;

HWND FileNameField(HWND dialog) {
    for (const int id : {0x47C /* cmb13 */, 0x480 /* edt1 */})
        if (HWND field = GetDlgItem(dialog, id)) return field;
    return nullptr;
}

// A dialog is answered once it has shown for a while, as a user would: the open dialog fills its view on
// threads of its own, which Wine does not expect to see it closed under them.
bool ShownAWhile(HWND dialog) {
    static HWND seen = nullptr;
    static std::chrono::steady_clock::time_point since;
    if (dialog != seen) {
        seen = dialog;
        since = std::chrono::steady_clock::now();
    }
    return std::chrono::steady_clock::now() - since >= std::chrono::milliseconds(300);
}

BOOL CALLBACK AnswerOne(HWND window, LPARAM) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (std::wstring(name) != L"#32770" || !IsWindowVisible(window) || !answering) return TRUE;
    if (!ShownAWhile(window)) return FALSE;
    if (HWND text = GetDlgItem(window, 0xFFFF)) { // a message box
        Dialogs::Box box{TextOf(window), TextOf(text)};
        // Its icon is a static showing the stop icon: the one whose handle the system gives for IDI_HAND.
        for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            if (reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0)) ==
                LoadIconW(nullptr, IDI_HAND))
                box.stopIcon = true;
        box.ownerDisabled = answering->owner && !IsWindowEnabled(answering->owner);
        answering->boxes.push_back(box);
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(window, IDOK)));
        return FALSE;
    }
    HWND field = FileNameField(window);
    if (!field) return TRUE;
    // The name is typed in one tick and confirmed in a later one: the field's completion looks in the
    // folder on a thread of its own as the name changes.
    static HWND typedInto = nullptr, answered = nullptr;
    static int button = IDCANCEL;
    if (window == answered) return FALSE; // closing
    static std::chrono::steady_clock::time_point typedAt;
    if (typedInto != window) {
        typedInto = window;
        typedAt = std::chrono::steady_clock::now();
        answering->startNames.push_back(TextOf(field));
        std::optional<fs::path> answer;
        if (!answering->answers.empty()) {
            answer = answering->answers.front();
            answering->answers.pop_front();
        }
        if (answer) SetWindowTextW(field, answer->wstring().c_str());
        button = answer ? IDOK : IDCANCEL;
        return FALSE;
    }
    if (std::chrono::steady_clock::now() - typedAt < std::chrono::milliseconds(300)) return FALSE;
    typedInto = nullptr;
    answered = window;
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, button)));
    return FALSE;
}

void CALLBACK AnswerDialogs(HWND, UINT, UINT_PTR, DWORD) {
    static bool busy = false; // an answer posted is handled by the dialog's loop, which runs timers too
    if (busy) return;
    busy = true;
    EnumThreadWindows(GetCurrentThreadId(), AnswerOne, 0);
    busy = false;
}

std::vector<std::string> LinesOf(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", start);
        lines.push_back(bytes.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return lines;
}

std::vector<std::string> MemoLines(Win32Form& form) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < form.Memo().LineCount(); ++i) {
        const std::wstring line = form.Memo().Line(i);
        lines.push_back(std::string(line.begin(), line.end())); // the fixtures' pages are ASCII
    }
    return lines;
}

std::vector<std::string> OutputFiles(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".DBF") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A start-up folder holding "Customer.DBF" unless told otherwise, current while the window exists, a
// second folder for the repair tables, and the window on them.
class Win32FormTest : public ::testing::Test {
protected:
    void Start(bool customers = true) {
        if (customers) WriteCustomers(start_.Path(), SampleCustomers());
        current_.reset();
        current_ = std::make_unique<ScopedCurrentDir>(start_.Path());
        SetTimer(nullptr, 0, 20, AnswerDialogs);
        answering = &dialogs;
        form = std::make_unique<Win32Form>(GetModuleHandleW(nullptr));
        dialogs.owner = form->Handle();
        ShowWindow(form->Handle(), SW_SHOWNORMAL);
        Pump(100);
    }
    void TearDown() override {
        form.reset();
        Pump();
        answering = nullptr;
        current_.reset();
    }

    HWND Control(std::string_view name) { return form->Control(name); }
    void Click(std::string_view name) {
        SendMessageW(Control(name), BM_CLICK, 0, 0);
        Pump();
    }
    void Menu(int item) {
        SendMessageW(form->Handle(), WM_COMMAND, MAKEWPARAM(item, 0), 0);
        Pump();
    }
    void OpenTable(const fs::path& file) {
        dialogs.answers.push_back(file);
        Menu(Win32Form::kOpenItemId);
    }
    std::wstring Hint(std::string_view name) {
        wchar_t text[256] = {};
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof(tool);
        tool.hwnd = form->Handle();
        const bool step = name == "MakeIndex" || name == "MakeSheets";
        tool.uId = step ? static_cast<UINT_PTR>(GetDlgCtrlID(Control(name)))
                        : reinterpret_cast<UINT_PTR>(Control(name));
        tool.lpszText = text;
        if (!SendMessageW(form->Tooltips(), TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool)))
            return L"(none)";
        tool.lpszText = text;
        SendMessageW(form->Tooltips(), TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&tool));
        return text;
    }
    bool Enabled(std::string_view name) { return IsWindowEnabled(Control(name)) != FALSE; }
    std::vector<std::wstring> BoxTexts() const {
        std::vector<std::wstring> texts;
        for (const auto& box : dialogs.boxes) texts.push_back(box.text);
        return texts;
    }

    ScopedRegional regional_{"en_US"};
    TempDir start_;
    TempDir work_;
    std::unique_ptr<ScopedCurrentDir> current_;
    Dialogs dialogs;
    std::unique_ptr<Win32Form> form;
};

TEST_F(Win32FormTest, FreshStart) {
    Start();
    EXPECT_EQ(TextOf(form->Handle()), L"VELDRA to HTML Convertor");
    EXPECT_TRUE(dialogs.boxes.empty());
    const UINT dpi = form->Dpi();
    const auto scaled = [&](int pixels) { return MulDiv(pixels, static_cast<int>(dpi), 96); };
    RECT client;
    GetClientRect(form->Handle(), &client);
    EXPECT_EQ(client.right, scaled(416));
    EXPECT_EQ(client.bottom, scaled(354));
    RECT frame;
    GetWindowRect(form->Handle(), &frame);
    EXPECT_EQ(frame.left, 273);
    EXPECT_EQ(frame.top, 82);

    for (const app::ControlLayout& control : app::kControls) {
        SCOPED_TRACE(std::string(control.name));
        HWND window = Control(control.name);
        if (control.kind != app::ControlKind::Memo) {
            EXPECT_EQ(TextOf(window), Wide(control.caption));
        }
        RECT place;
        GetWindowRect(window, &place);
        MapWindowPoints(nullptr, form->Handle(), reinterpret_cast<POINT*>(&place), 2);
        int left = control.left, top = control.top;
        if (!control.parent.empty()) {
            left += app::Control(control.parent).left;
            top += app::Control(control.parent).top;
        }
        EXPECT_EQ(place.left, scaled(left));
        EXPECT_EQ(place.top, scaled(top));
        EXPECT_EQ(place.right - place.left, scaled(left + control.width) - scaled(left));
        EXPECT_EQ(place.bottom - place.top, scaled(top + control.height) - scaled(top));
        const bool step = control.name == "MakeIndex" || control.name == "MakeSheets";
        EXPECT_EQ(IsWindowEnabled(window) != FALSE, !step);
        if (control.kind == app::ControlKind::CheckBox) {
            EXPECT_EQ(SendMessageW(window, BM_GETCHECK, 0, 0), BST_UNCHECKED);
        }
        // Every control but the memo in the window's font, the memo in its own.
        LOGFONTW font{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)), sizeof(font), &font);
        if (control.kind == app::ControlKind::Memo) continue;
        EXPECT_STREQ(font.lfFaceName, L"MS Sans Serif");
        EXPECT_EQ(font.lfHeight, -scaled(11));
    }
    EXPECT_EQ(Hint("MakeIndex"), L"Open a repair table first: File > Open");
    EXPECT_EQ(Hint("MakeSheets"), L"Make the index first: Step 1");
    EXPECT_EQ(Hint("Option1"), L"A list of all repairs to be done");
    EXPECT_EQ(Hint("Option2"), L"All units from Customers");
    EXPECT_EQ(Hint("Option3"), L"(none)");
    EXPECT_EQ(MemoLines(*form), std::vector<std::string>{"Memo1"});
    EXPECT_TRUE(form->Behaviour().Table2.Active());

    // The tab order starts at Step 2, so Step 1 comes last of the buttons.
    // (The order of the window's children, which a disabled control keeps.)
    std::vector<std::string> order;
    for (HWND at = GetWindow(form->Handle(), GW_CHILD); at; at = GetWindow(at, GW_HWNDNEXT)) {
        if (!(GetWindowLongW(at, GWL_STYLE) & WS_TABSTOP)) continue;
        for (const app::ControlLayout& control : app::kControls)
            if (Control(control.name) == at) order.emplace_back(control.name);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"MakeSheets", "ViewHTML", "CloseProgram", "MakeIndex",
                                               "Option1", "Option2", "Option3", "Memo1"}));

    // File > Open / - / Exit, with their access keys.
    HMENU file = GetSubMenu(GetMenu(form->Handle()), 0);
    wchar_t text[64];
    GetMenuStringW(GetMenu(form->Handle()), 0, text, 64, MF_BYPOSITION);
    EXPECT_STREQ(text, L"&File");
    ASSERT_EQ(GetMenuItemCount(file), 3);
    GetMenuStringW(file, 0, text, 64, MF_BYPOSITION);
    EXPECT_STREQ(text, L"&Open");
    EXPECT_EQ(GetMenuState(file, 1, MF_BYPOSITION) & MF_SEPARATOR, static_cast<UINT>(MF_SEPARATOR));
    GetMenuStringW(file, 2, text, 64, MF_BYPOSITION);
    EXPECT_STREQ(text, L"&Exit");
}

// At another dpi (a monitor of 150%), every place and font follows, and the client area still holds them.
TEST_F(Win32FormTest, OtherDpi) {
    Start();
    RECT suggested;
    GetWindowRect(form->Handle(), &suggested);
    SendMessageW(form->Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    Pump();
    EXPECT_EQ(form->Dpi(), 144u);
    RECT client;
    GetClientRect(form->Handle(), &client);
    const auto scaled = [](int pixels) { return MulDiv(pixels, 144, 96); };
    EXPECT_EQ(client.right, scaled(416));
    EXPECT_EQ(client.bottom, scaled(354));
    RECT memo;
    GetWindowRect(Control("Memo1"), &memo);
    MapWindowPoints(nullptr, form->Handle(), reinterpret_cast<POINT*>(&memo), 2);
    EXPECT_EQ(memo.left, scaled(7));
    EXPECT_EQ(memo.top, scaled(152));
    EXPECT_EQ(memo.right, scaled(409));
    EXPECT_EQ(memo.bottom, scaled(347));
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(Control("MakeIndex"), WM_GETFONT, 0, 0)), sizeof(font),
               &font);
    EXPECT_EQ(font.lfHeight, -scaled(11));
}

TEST_F(Win32FormTest, MemoFont) {
    Start();
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(Control("Memo1"), WM_GETFONT, 0, 0)), sizeof(font),
               &font);
    EXPECT_STREQ(font.lfFaceName, L"Courier New");
    EXPECT_EQ(font.lfHeight, -MulDiv(12, static_cast<int>(form->Dpi()), 96));
    EXPECT_EQ(font.lfCharSet, ANSI_CHARSET);
    const LONG style = GetWindowLongW(Control("Memo1"), GWL_STYLE);
    EXPECT_TRUE(style & WS_HSCROLL);
    EXPECT_TRUE(style & WS_VSCROLL);
}

TEST_F(Win32FormTest, OpenCancelled) {
    Start();
    dialogs.answers.push_back(std::nullopt);
    Menu(Win32Form::kOpenItemId);
    EXPECT_EQ(dialogs.startNames, std::vector<std::wstring>{L""});
    EXPECT_FALSE(Enabled("MakeIndex"));
    EXPECT_FALSE(form->Behaviour().Table1.Active());
    EXPECT_TRUE(fs::equivalent(fs::current_path(), start_.Path()));
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(Win32FormTest, Steps) {
    Start();
    const fs::path table = work_.Path() / "REPAIRS.DBF";
    WriteSampleRepairs(table);
    OpenTable(table);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_TRUE(Enabled("MakeIndex"));
    EXPECT_FALSE(Enabled("MakeSheets"));
    EXPECT_EQ(Hint("MakeIndex"), L"");

    Click("Option1");
    Click("Option3");
    EXPECT_EQ(SendMessageW(Control("Option1"), BM_GETCHECK, 0, 0), BST_CHECKED);
    Click("MakeIndex");
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(OutputFiles(work_.Path()),
              (std::vector<std::string>{"REP_51_Stock.htm", "REP_55_Stock.htm", "REP_61_Stock.htm",
                                        "REP_65_Stock.htm", "REP_90_Stock.htm", "ZOpenRepairs.htm",
                                        "ZRepIndex.htm", "cust.txt", "cust01.txt"}));
    EXPECT_EQ(MemoLines(*form), LinesOf(ReadFileBytes(work_.Path() / "REP_90_Stock.htm")));
    EXPECT_TRUE(Enabled("MakeSheets"));
    EXPECT_EQ(Hint("MakeSheets"), L"");

    Click("MakeSheets");
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_TRUE(fs::exists(work_.Path() / "ZC1.htm"));
    EXPECT_EQ(MemoLines(*form), LinesOf(ReadFileBytes(work_.Path() / "ZC2.htm")));

    // The same table again: nothing changes, and the dialog starts with the last choice.
    OpenTable(table);
    ASSERT_EQ(dialogs.startNames.size(), 2u);
    EXPECT_EQ(fs::path(dialogs.startNames[1]).filename(), table.filename()); // in the folder it lies in
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_TRUE(Enabled("MakeSheets"));

    // Another table while one is open takes its place; its sheets need a Step 1 of their own.
    TempDir other;
    WriteRepairs(other.Path() / "OTHER.DBF", {{.code = "C2"}});
    OpenTable(other.Path() / "OTHER.DBF");
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_TRUE(Enabled("MakeIndex"));
    EXPECT_FALSE(Enabled("MakeSheets"));
    EXPECT_EQ(Hint("MakeSheets"), L"Make the index first: Step 1");
    Click("MakeIndex");
    EXPECT_EQ(ReadFileBytes(other.Path() / "cust.txt"), "C2*Beta GmbH DE\r\n");
    form.reset(); // its tables close before their folder goes
}

TEST_F(Win32FormTest, NoCustomerTableAndAFailedStep1) {
    Start(false);
    EXPECT_TRUE(dialogs.boxes.empty()); // started elsewhere than the data folder: nothing to tell yet
    WriteSampleRepairs(work_.Path() / "REPAIRS.DBF");
    OpenTable(work_.Path() / "REPAIRS.DBF");
    ASSERT_EQ(dialogs.boxes.size(), 1u); // nor in the repair table's folder
    EXPECT_EQ(dialogs.boxes[0].caption, L"VELDRA to HTML Convertor");
    EXPECT_TRUE(dialogs.boxes[0].stopIcon);
    EXPECT_TRUE(dialogs.boxes[0].ownerDisabled);
    EXPECT_TRUE(Enabled("MakeIndex"));

    Click("MakeIndex");
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[1].text, L"Table2: Cannot perform this operation on a closed dataset.");
    EXPECT_FALSE(Enabled("MakeSheets"));
    EXPECT_TRUE(IsWindowEnabled(form->Handle())); // usable again
    EXPECT_EQ(OutputFiles(work_.Path()), std::vector<std::string>{});
}

TEST_F(Win32FormTest, Step3) {
    Start();
    Click("ViewHTML");
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, L"Cannot open ZZIndex.htm: there is no such file in the folder \"" +
                                         fs::current_path().wstring() + L"\"");

    // The shell opens it with the program of its type (a copy, in the test prefix).
    WriteFileBytes(start_.Path() / "ZZIndex.htm", "<HTML>\r\n");
    Click("ViewHTML");
    const fs::path copy = start_.Path() / "ZZIndex.htm.opened";
    for (int i = 0; i < 200 && !fs::exists(copy); ++i) Pump(50);
    EXPECT_TRUE(fs::exists(copy)) << "no .htm program in the prefix?";
    EXPECT_EQ(dialogs.boxes.size(), 1u);
    Pump(200);
}

TEST_F(Win32FormTest, BusyCursors) {
    Start();
    RECT memo;
    GetWindowRect(Control("Memo1"), &memo);
    const POINT middle{(memo.left + memo.right) / 2, (memo.top + memo.bottom) / 2};
    SetWindowPos(form->Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetCursorPos(middle.x, middle.y);
    // A window another case left (the program the shell opened a page with) may still be closing there.
    for (int i = 0; i < 100 && WindowFromPoint(middle) != Control("Memo1"); ++i) Pump(50);
    ASSERT_EQ(WindowFromPoint(middle), Control("Memo1"));
    const HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
    const auto over = [&](std::string_view name) {
        SendMessageW(Control(name), WM_SETCURSOR, reinterpret_cast<WPARAM>(Control(name)),
                     MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        return GetCursor();
    };
    // Step 1's over the whole window, at once; Step 2's over its button alone.
    form->SetBusy(app::BusyCursor::Screen, true);
    EXPECT_EQ(GetCursor(), wait);
    EXPECT_EQ(over("Memo1"), wait);
    EXPECT_EQ(over("MakeSheets"), wait);
    form->SetBusy(app::BusyCursor::Screen, false);
    EXPECT_EQ(over("Memo1"), LoadCursorW(nullptr, IDC_IBEAM));
    form->SetBusy(app::BusyCursor::MakeSheetsButton, true);
    EXPECT_EQ(over("MakeSheets"), wait);
    EXPECT_EQ(over("Memo1"), LoadCursorW(nullptr, IDC_IBEAM));
    form->SetBusy(app::BusyCursor::MakeSheetsButton, false);
    EXPECT_EQ(over("MakeSheets"), LoadCursorW(nullptr, IDC_ARROW));
}

TEST_F(Win32FormTest, MemoEditing) {
    Start();
    WriteSampleRepairs(work_.Path() / "REPAIRS.DBF");
    OpenTable(work_.Path() / "REPAIRS.DBF");
    Click("MakeIndex");
    const std::string page = ReadFileBytes(work_.Path() / "ZRepIndex.htm");
    HWND memo = Control("Memo1");
    SetFocus(memo);
    SendMessageW(memo, WM_CHAR, L'x', 0);
    EXPECT_EQ(form->Memo().Line(0), L"x<HTML>");
    SendMessageW(memo, WM_KEYDOWN, VK_END, 0);
    SendMessageW(memo, WM_CHAR, L'\r', 0);
    SendMessageW(memo, WM_CHAR, L'y', 0);
    EXPECT_EQ(form->Memo().Line(1), L"y");
    EXPECT_EQ(form->Memo().Caret(), (app::MemoPlace{1, 1}));
    SendMessageW(memo, WM_CHAR, L'\b', 0);
    SendMessageW(memo, WM_CHAR, L'\b', 0);
    // Ctrl+Left and Ctrl+Right move by words.
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    SendMessageW(memo, WM_KEYDOWN, VK_LEFT, 0);
    EXPECT_EQ(form->Memo().Caret(), (app::MemoPlace{0, 2})); // "x<HTML>": before "HTML"
    SendMessageW(memo, WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_EQ(form->Memo().Caret(), (app::MemoPlace{0, 7}));
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
    SendMessageW(memo, WM_KEYDOWN, VK_HOME, 0);
    SendMessageW(memo, WM_KEYDOWN, VK_DELETE, 0);
    EXPECT_EQ(MemoLines(*form), LinesOf(page));
    // What is typed never reaches the page buffer nor the file.
    SendMessageW(memo, WM_CHAR, L'z', 0);
    EXPECT_EQ(form->Behaviour().Memo1Lines.Text(), page);
    EXPECT_EQ(ReadFileBytes(work_.Path() / "ZRepIndex.htm"), page);

    // Select all and copy: the memo's text, lines joined by CR LF.
    GetKeyboardState(keys);
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    SendMessageW(memo, WM_KEYDOWN, 'A', 0);
    SendMessageW(memo, WM_KEYDOWN, 'C', 0);
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
    ASSERT_TRUE(OpenClipboard(form->Handle()));
    const auto* copied = static_cast<const wchar_t*>(GlobalLock(GetClipboardData(CF_UNICODETEXT)));
    ASSERT_NE(copied, nullptr);
    const std::wstring text = copied;
    GlobalUnlock(GetClipboardData(CF_UNICODETEXT));
    CloseClipboard();
    EXPECT_EQ(text, L"z" + Wide(page.substr(0, page.size() - 2)));

    // Ctrl+End shows the last line.
    GetKeyboardState(keys);
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    SendMessageW(memo, WM_KEYDOWN, VK_END, 0);
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
    EXPECT_EQ(form->Memo().ShownLines().back(), L"</HTML>");
    form.reset();
}

TEST_F(Win32FormTest, Closing) {
    for (const int way : {0, 1, 2}) {
        SCOPED_TRACE(way);
        Start();
        HWND window = form->Handle();
        if (way == 0) Click("CloseProgram");
        if (way == 1) Menu(Win32Form::kExitItemId);
        if (way == 2) SendMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_FALSE(IsWindow(window)); // at once, nothing asked
        EXPECT_TRUE(dialogs.boxes.empty());
        form.reset();
        Pump();
    }
}

// A picture of the window as the screen shows it, frame included, as a PNG (stored, not compressed).
void SaveScreenshot(HWND window, const fs::path& file) {
    RECT frame;
    GetWindowRect(window, &frame);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY);
    SelectObject(memory, old);
    std::string raw;
    const auto* pixels = static_cast<const unsigned char*>(bits);
    for (int y = 0; y < height; ++y) {
        raw += '\0'; // no filter
        for (int x = 0; x < width; ++x) {
            const unsigned char* bgra = pixels + (static_cast<std::size_t>(y) * width + x) * 4;
            raw += static_cast<char>(bgra[2]);
            raw += static_cast<char>(bgra[1]);
            raw += static_cast<char>(bgra[0]);
        }
    }
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);

    const auto be32 = [](std::uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    const auto crc = [](const std::string& bytes) {
        std::uint32_t c = 0xFFFFFFFFu;
        for (unsigned char b : bytes) {
            c ^= b;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    std::string zlib = "\x78\x01";
    std::uint32_t a = 1, b = 0;
    for (unsigned char byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        const bool last = at + n >= raw.size();
        zlib += static_cast<char>(last ? 1 : 0);
        zlib += {char(n & 0xFF), char(n >> 8), char(~n & 0xFF), char((~n >> 8) & 0xFF)};
        zlib.append(raw, at, n);
        if (last) break;
    }
    zlib += be32((b << 16) | a);
    std::string png = "\x89PNG\r\n\x1a\n";
    const auto chunk = [&](const std::string& type, const std::string& data) {
        png += be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc(type + data));
    };
    chunk("IHDR", be32(width) + be32(height) + std::string{8, 2, 0, 0, 0});
    chunk("IDAT", zlib);
    chunk("IEND", "");
    WriteFileBytes(file, png);
}

// --publish TABLE [--screenshot FILE]: in the current folder, opens the table through File > Open, runs
// Step 1 with every option, pictures the window if asked, runs Step 2 and closes. Fails on any message.
int Publish(const fs::path& table, const std::optional<fs::path>& screenshot) {
    Dialogs dialogs;
    dialogs.answers.push_back(fs::absolute(table));
    answering = &dialogs;
    SetTimer(nullptr, 0, 20, AnswerDialogs);
    Win32Form form(GetModuleHandleW(nullptr));
    ShowWindow(form.Handle(), SW_SHOWNORMAL);
    Pump(300);
    SendMessageW(form.Handle(), WM_COMMAND, MAKEWPARAM(Win32Form::kOpenItemId, 0), 0);
    for (const char* option : {"Option1", "Option2", "Option3"})
        SendMessageW(form.Control(option), BM_CLICK, 0, 0);
    SendMessageW(form.Control("MakeIndex"), BM_CLICK, 0, 0);
    if (screenshot) {
        Pump(1000);
        SaveScreenshot(form.Handle(), *screenshot);
    }
    SendMessageW(form.Control("MakeSheets"), BM_CLICK, 0, 0);
    Pump();
    for (const Dialogs::Box& box : dialogs.boxes) std::wcerr << L"veldra_win32_tests: " << box.text << L"\n";
    return dialogs.boxes.empty() ? 0 : 1;
}

} // namespace
} // namespace veldra::testing

int main(int argc, char* argv[]) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "--publish" &&
        (args.size() == 2 || (args.size() == 4 && args[2] == "--screenshot")))
        return veldra::testing::Publish(
            args[1], args.size() == 4 ? std::optional<std::filesystem::path>(args[3]) : std::nullopt);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
