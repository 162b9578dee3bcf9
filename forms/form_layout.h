// The four windows as designed, once for every toolkit: each window's outer
// rectangle (frame, caption and menu bar included, on a 96 dpi screen), its
// caption, background and button text colour, and each control's kind, name,
// rectangle in the client area, text, tab order and role (default or cancel
// button); and the title and icon of the download's message boxes. The Qt and
// the Win32 windows build themselves from these tables and their tests check
// against them. Texts are the tool's code page 1252 bytes (form_texts.h).
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform.h"

namespace layout {

struct Rect {
    int left;
    int top;
    int width;   // 0 for a label, which is as wide as its text
    int height;  // 0 for a label, which is one line high
};

// A colour by its red, green and blue parts, each 0 to 255.
struct Colour {
    int red;
    int green;
    int blue;
};

enum class Kind { Button, Edit, BitBtnOk, BitBtnCancel, RadioButton, Label };

// The designed font of every window and control: "MS Sans Serif", height -11
// (11 pixels of character height, not counting internal leading).
inline constexpr char FontFamily[] = "MS Sans Serif";
inline constexpr int FontHeight = -11;
// "MS Sans Serif" is a bitmap font with sizes for 96 dpi only; on a denser
// screen the outline font of the same metrics takes its place, at the scaled
// height.
inline constexpr char ScaledFontFamily[] = "Microsoft Sans Serif";

// The density the designed sizes are for. On a screen of another density
// every position and size, the font's height and the glyphs scale with it.
inline constexpr int DesignDpi = 96;

// The glyph beside a bitmap button's caption, square, at DesignDpi.
inline constexpr int GlyphSize = 16;
// The sizes the glyph is drawn at, from one picture each; a button shows
// the one nearest to GlyphSize at its density, never a stretched one.
inline constexpr std::array<int, 5> GlyphSizes{16, 20, 24, 32, 48};
// The room between a glyph and its caption, at DesignDpi.
inline constexpr int GlyphGap = 4;
// Every control keeps at least this much room to the right and bottom edges
// of its window's client area, at DesignDpi.
inline constexpr int ControlMargin = 4;

// A designed length in pixels at dpi dots per inch, rounded to the nearest
// pixel (halves away from zero); unchanged at DesignDpi.
int Scaled(int pixels, int dpi);
// Each of a rectangle's four numbers scaled so; a label's zero width and
// height stay zero.
Rect Scaled(const Rect& rect, int dpi);

// The glyph size of GlyphSizes nearest to GlyphSize scaled to dpi (the
// smaller one of two as near).
int GlyphSizeAt(int dpi);

// Timer1's interval.
inline constexpr int TickMs = 1000;

struct Control {
    std::string_view name;  // the component's name: "Button1", "Label7"
    Kind kind;
    Rect rect;
    std::string_view text;    // caption; for an edit field its initial text
    std::string_view detail;  // shown right after text (the maker's details)
    int tabOrder;             // -1 for controls that take no focus (labels)
    bool isDefault;           // pressed by Enter wherever the focus is in its window
    bool isCancel;            // pressed by Esc
    char accessKey = '\0';    // pressed with Alt; '\0' for none
};

struct MenuItem {
    std::string_view name;    // "Schnittstelle1"
    std::string_view parent;  // "" on the menu bar, else the item it opens from
    std::string_view caption;
    char accessKey = '\0';  // opens or chooses it with Alt, or in the open menu
};

struct Window {
    std::string_view name;  // "Form1"
    Rect outer;
    std::string_view caption;
    std::optional<Colour> background;  // none: the system's colour of buttons
    std::optional<Colour> buttonText;  // none: the style's; set where that would not read
                                       // on the background
    std::span<const Control> controls;
    std::span<const MenuItem> menu;  // empty but for the main window
};

extern const Window MainWindow;       // Form1, unit qv27main
extern const Window InterfaceDialog;  // Form2, unit ComMenue
extern const Window HelpWindow;       // Form3, unit qvHilfe
extern const Window InfoWindow;       // Form4, unit qv27info

// The icon of a message box.
enum class BoxIcon { Error, Information };

// How a message box of the download looks: its title and its icon.
struct Box {
    std::string_view title;
    BoxIcon icon;
};

// The box MessageDlg shows for each kind of dialog: "Fehler" with the error
// icon, "Information" with the information icon.
const Box& BoxOf(TMsgDlgType kind);

// The control of that name; throws std::out_of_range for a name the window
// does not have (a front end and its table out of step).
const Control& ControlNamed(const Window& window, std::string_view name);

// The window's controls that take the focus, in tab order; throws
// std::out_of_range for a window that is not one of the four.
std::span<const Control* const> TabOrder(const Window& window);

// The whole text a control shows: its text and its detail.
std::string ShownText(const Control& control);

// A caption as both toolkits take it with its access key: an ampersand
// before the key's first letter in it (either case), every ampersand of the
// text itself doubled. Shown, the ampersand is no character but the key's
// underline.
std::string WithAccessKey(std::string_view caption, char accessKey);

struct Size {
    int width;
    int height;
};

// The smallest client area, at dpi, in which every control of the window
// lies wholly with ControlMargin (scaled) to spare at the right and bottom;
// a label's size is what labelSize measures for it there (its text in the
// window's font), every other control's its scaled rectangle's.
Size ClientNeeded(const Window& window, int dpi,
                  const std::function<Size(const Control&)>& labelSize);

}  // namespace layout
