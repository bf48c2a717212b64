// The program entry of the window on Windows: the main window, then the message loop until it closes.
#include <windows.h>

#include "app/win32/Win32Form.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    // FormCreate runs before the window is shown; closing the window ends the loop, and FormDestroy runs
    // when Form1 goes out of scope.
    veldra::app::Win32Form Form1(instance);
    ShowWindow(Form1.Handle(), show);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (Form1.PreTranslate(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
