// A window procedure that hands each message to the object the window was created for (the creation
// parameter), through its Receive.
#pragma once

#include <windows.h>

namespace veldra::app {

template <class Owner>
LRESULT CALLBACK WindowProcOf(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* created = static_cast<Owner*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    auto* owner = reinterpret_cast<Owner*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return owner ? owner->Receive(window, message, wParam, lParam)
                 : DefWindowProcW(window, message, wParam, lParam);
}

} // namespace veldra::app
