// The main window `Form1` on the plain Win32 API: the view of the window's behaviour, its controls made
// from the form's table at the window's dpi, the menu, the tooltips, the dialogs and the busy cursors.
#pragma once

#include <windows.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "app/WindowBehaviour.h"
#include "app/WindowForm.h"
#include "app/win32/MemoWindow.h"

namespace veldra::app {

class Win32Form final : public WindowView {
public:
    static constexpr int kOpenItemId = 1;
    static constexpr int kExitItemId = 2;

    // Creates the window and its controls, not yet shown, then runs FormCreate.
    explicit Win32Form(HINSTANCE instance);
    ~Win32Form() override; // runs FormDestroy, then destroys the window if it still exists

    HWND Handle() const { return window_; }
    HWND Control(std::string_view name) const; // a control of the form's table by its name
    HWND Tooltips() const { return tooltips_; }
    MemoWindow& Memo() { return *memo_; }
    WindowBehaviour& Behaviour() { return behaviour_; }
    UINT Dpi() const { return dpi_; }
    // The message loop's filter: keyboard navigation between the controls (Tab, access keys).
    bool PreTranslate(MSG& message);

    // The view.
    void EnableStep(Step step, bool enabled, std::string_view hint) override;
    Step1Options Options() const override;
    void ShowPage(const PageBuffer& page, int codePage) override;
    void ReleasePage() override;
    void SetBusy(BusyCursor where, bool busy) override;
    std::optional<std::filesystem::path> ChooseTable() override;
    void ShowFailure(std::string_view caption, std::string_view text) override;
    bool OpenWithDesktop(const std::filesystem::path& file) override;
    void Close() override;

private:
    template <class Owner> friend LRESULT CALLBACK WindowProcOf(HWND, UINT, WPARAM, LPARAM);
    LRESULT Receive(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateControls();
    void LayOut(); // places and fonts for dpi_
    int Scaled(int pixels) const { return MulDiv(pixels, static_cast<int>(dpi_), 96); }
    RECT PlaceOf(const ControlLayout& control) const; // in the window's client area, scaled
    void SetHint(std::size_t control, std::string_view hint);
    bool OnSetCursor(HWND over);

    HINSTANCE instance_;
    HWND window_ = nullptr;
    HWND tooltips_ = nullptr;
    std::array<HWND, kControls.size()> controls_{};
    std::unique_ptr<MemoWindow> memo_;
    HFONT font_ = nullptr;
    HFONT memoFont_ = nullptr;
    UINT dpi_ = 96;
    bool screenBusy_ = false;
    bool buttonBusy_ = false;
    bool comInitialized_ = false;
    std::wstring lastFile_;            // the open dialog's file name field starts with it
    WindowBehaviour behaviour_{*this}; // last: made once the rest of the view is
};

} // namespace veldra::app
