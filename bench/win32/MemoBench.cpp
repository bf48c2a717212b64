// veldra-win32-bench: the window on Windows on the 1,000,000-record benchmark table (run under Wine in
// Xvfb): Step 1 with "Make All Repair File" ticked; how soon the memo shows the all units page after its
// file is written, and how soon it repaints at the page's end after Ctrl+End.
// Usage: veldra-win32-bench REPAIRS.DBF   (in the folder of Customer.DBF)
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "app/win32/Win32Form.h"

namespace {

constexpr double kShownTarget = 0.100; // seconds from the page's file written to the memo showing it
constexpr double kRepaintTarget = 0.020;

double Now() { // seconds, as file times count them
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    return (static_cast<double>(now.dwHighDateTime) * 4294967296.0 + now.dwLowDateTime) / 1e7;
}

double WrittenAt(const std::filesystem::path& file) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<double>(data.ftLastWriteTime.dwHighDateTime) * 4294967296.0 +
            data.ftLastWriteTime.dwLowDateTime) /
           1e7;
}

void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

} // namespace

int wmain(int argc, wchar_t* argv[]) {
    if (argc != 2) {
        std::fputs("usage: veldra-win32-bench REPAIRS.DBF   (in the folder of Customer.DBF)\n", stderr);
        return 2;
    }
    const std::filesystem::path table = std::filesystem::absolute(argv[1]);
    veldra::app::Win32Form form(GetModuleHandleW(nullptr));
    ShowWindow(form.Handle(), SW_SHOWNORMAL);
    Pump();
    // The table as File > Open would give it; the dialog is the test program's to answer.
    veldra::app::WindowBehaviour& behaviour = form.Behaviour();
    const std::u8string name = table.u8string();
    behaviour.Table1.SetTableName(std::string(name.begin(), name.end()));
    behaviour.Table1.Open();
    EnableWindow(form.Control("MakeIndex"), TRUE);
    SendMessageW(form.Control("Option2"), BM_SETCHECK, BST_CHECKED, 0);

    SendMessageW(form.Control("MakeIndex"), BM_CLICK, 0, 0); // returns once the memo has painted the page
    const double shown = Now() - WrittenAt(table.parent_path() / "ZAllRepairs.htm");
    const std::size_t lines = form.Memo().LineCount();

    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    const auto start = std::chrono::steady_clock::now();
    SendMessageW(form.Memo().Handle(), WM_KEYDOWN, VK_END, 0);
    UpdateWindow(form.Memo().Handle());
    const double repaint = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool atEnd = form.Memo().ShownLines().back() == L"</HTML>";

    // Where the time goes: the memo alone, showing the page again and painting it again.
    const auto again = std::chrono::steady_clock::now();
    form.ShowPage(behaviour.Memo1Lines, 1252);
    const double showAgain = std::chrono::duration<double>(std::chrono::steady_clock::now() - again).count();
    const auto paint = std::chrono::steady_clock::now();
    InvalidateRect(form.Memo().Handle(), nullptr, TRUE);
    UpdateWindow(form.Memo().Handle());
    const double paintAgain = std::chrono::duration<double>(std::chrono::steady_clock::now() - paint).count();
    const auto index = std::chrono::steady_clock::now();
    const veldra::PageLines pageLines(behaviour.Memo1Lines);
    const double indexAlone = std::chrono::duration<double>(std::chrono::steady_clock::now() - index).count();
    std::printf("memo: the line index alone %.1f ms (%zu lines)\n", indexAlone * 1000, pageLines.Count());
    for (const WPARAM key : {VK_HOME, VK_END, VK_HOME, VK_END}) {
        const auto moved = std::chrono::steady_clock::now();
        SendMessageW(form.Memo().Handle(), WM_KEYDOWN, key, 0);
        UpdateWindow(form.Memo().Handle());
        std::printf("memo: Ctrl+%s %.1f ms\n", key == VK_HOME ? "Home" : "End",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - moved).count() * 1000);
    }
    std::printf("memo: ShowPage alone %.1f ms, a paint alone %.1f ms\n", showAgain * 1000, paintAgain * 1000);
    std::printf("memo: %zu lines shown %.1f ms after ZAllRepairs.htm was written (target %.0f ms)\n", lines,
                shown * 1000, kShownTarget * 1000);
    std::printf("memo: Ctrl+End repainted in %.1f ms (target %.0f ms)%s\n", repaint * 1000,
                kRepaintTarget * 1000, atEnd ? "" : ", NOT at the end");
    return shown <= kShownTarget && repaint <= kRepaintTarget && atEnd ? 0 : 1;
}
