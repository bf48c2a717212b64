// The main window's form as both views build it: its texts, and every control's place, defined once.
#pragma once

#include <array>
#include <stdexcept>
#include <string_view>

namespace veldra::app {

// The application title: the window's caption, the taskbar entry's and every failure message box's.
inline constexpr const char* kApplicationTitle = "VELDRA to HTML Convertor";

// File > Open: the filter's one entry and its pattern, matched in any letter case, and the extension a
// name typed without one gets.
inline constexpr const char* kOpenFilterName = "KORVEX files (*.DBF)";
inline constexpr const char* kOpenFilterPattern = "*.DBF";
inline constexpr const char* kDefaultExtension = "DBF";

// The menu; the letters after "&" are the access keys.
inline constexpr const char* kFileMenu = "&File";
inline constexpr const char* kOpenItem = "&Open";
inline constexpr const char* kExitItem = "&Exit";

// What a disabled step button says on hover: what enables it.
inline constexpr const char* kMakeIndexDisabledHint = "Open a repair table first: File > Open";
inline constexpr const char* kMakeSheetsDisabledHint = "Make the index first: Step 1";

// The memo's text before the first page.
inline constexpr const char* kMemoFirstLine = "Memo1";

// The window's place on the screen (its frame's top left), and the client area below the menu: it holds
// every control, with the memo's margin of 7 to the right and below.
inline constexpr int kWindowLeft = 273;
inline constexpr int kWindowTop = 82;
inline constexpr int kClientWidth = 416;
inline constexpr int kClientHeight = 354;

// The fonts, as pixel heights at 96 dpi (8 and 9 point).
inline constexpr const char* kWindowFontName = "MS Sans Serif";
inline constexpr int kWindowFontPixels = 11;
inline constexpr const char* kMemoFontName = "Courier New";
inline constexpr int kMemoFontPixels = 12;

enum class ControlKind { Label, PushButton, GroupBox, CheckBox, Memo };

// A control: its place in pixels at 96 dpi relative to its parent's client area (the window's, or the
// group box's), its caption and its hint.
struct ControlLayout {
    std::string_view name;
    ControlKind kind;
    std::string_view caption;
    int left, top, width, height;
    std::string_view parent = {}; // empty: the window's client area
    std::string_view hint = {};
};

// In tab order (the labels take no focus): it starts at Step 2, so Step 1 comes last of the buttons.
inline constexpr std::array<ControlLayout, 13> kControls = {{
    {"Label1", ControlKind::Label, "Step 1", 13, 19, 31, 13},
    {"Label3", ControlKind::Label, "Step 2", 13, 54, 31, 13},
    {"Label5", ControlKind::Label, "Step 3", 14, 92, 31, 13},
    {"Label6", ControlKind::Label, "Step 4", 14, 126, 31, 13},
    {"MakeSheets", ControlKind::PushButton, "Make Customer Sheets", 54, 48, 136, 25},
    {"ViewHTML", ControlKind::PushButton, "Verify HTML Files", 56, 83, 137, 25},
    {"CloseProgram", ControlKind::PushButton, "&Close", 55, 118, 138, 25},
    {"MakeIndex", ControlKind::PushButton, "Make the Index File", 53, 12, 137, 25},
    {"GroupBox1", ControlKind::GroupBox, "Options", 208, 6, 185, 130},
    {"Option1", ControlKind::CheckBox, "Make open Repair File", 15, 20, 151, 20, "GroupBox1",
     "A list of all repairs to be done"},
    {"Option2", ControlKind::CheckBox, "Make All Repair File", 15, 44, 157, 17, "GroupBox1",
     "All units from Customers"},
    {"Option3", ControlKind::CheckBox, "Make REP Stock File", 16, 67, 158, 17, "GroupBox1"},
    {"Memo1", ControlKind::Memo, "Memo1", 7, 152, 402, 195},
}};

// The control of that name; the names are the table's own, so a wrong one is a fault of the caller.
constexpr const ControlLayout& Control(std::string_view name) {
    for (const ControlLayout& control : kControls)
        if (control.name == name) return control;
    throw std::invalid_argument("no such control");
}

} // namespace veldra::app
