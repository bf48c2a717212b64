// The program entry of the window on Windows: the main window, then the message loop until it closes.
#include <windows.h>

#include <exception>

#include "app/WindowForm.h"
#include "app/win32/Win32Form.h"
#include "platform/Failure.h"
#include "platform/FaultReport.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    veldra::ReportUnhandledFaults("veldra");
    // A failure the window cannot show (no memory left to make it) ends the program with a message.
    try {
        // FormCreate runs before the window is shown; closing the window ends the loop, and FormDestroy
        // runs when Form1 goes out of scope.
        veldra::app::Win32Form Form1(instance);
        ShowWindow(Form1.Handle(), show);
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (Form1.PreTranslate(message)) continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        return 0;
    } catch (const std::exception& error) {
        MessageBoxA(nullptr, veldra::MessageOf(error), veldra::app::kApplicationTitle, MB_OK | MB_ICONSTOP);
    }
    return 1;
}
