/*
 * Holds the fixed tables of four windows and the functions that turn them into what a toolkit
 * draws. Each Window ties a table of controls, and for the main window a menu, to a frame, caption
 * and colours. A front end walks these rows to build its widgets, takes texts from ShownText and
 * WithAccessKey and the focus chain from TabOrder. Scaled carries the design to other densities
 * and underlies GlyphSizeAt and ClientNeeded. The tables never change, and lookups return
 * references or pointers into static data, so callers may keep them.
 */
#include "form_layout.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "form_texts.h"
#include "maker_details.h"

namespace layout {

namespace {

// One control a row, in the columns of Control. The main window has no
// default button: Enter starts a download because "Download starten" has the
// focus when the window opens, and nowhere else (in the status field it does
// nothing).
// clang-format off
constexpr Control Main[] = {
    {"Button1", Kind::Button, {120, 40, 105, 25}, formtexts::StartDownload, "", 0, false, false, 'D'},
    {"Edit1", Kind::Edit, {72, 96, 201, 21}, "", "", 1, false, false},
    {"BitBtn1", Kind::BitBtnCancel, {128, 152, 89, 25}, formtexts::Cancel, "", 2, false, true, 'A'},
};

// A parent has to stand before the items that open from it: the Qt PlaceMenu looks for Parameter1
// when it reaches Schnittstelle1 and throws if that menu is not there yet.
constexpr MenuItem MainMenu[] = {
    {"Parameter1", "", formtexts::Configuration, 'K'},
    {"Schnittstelle1", "Parameter1", formtexts::Interface, 'S'},
    {"Hilfe1", "", formtexts::Help, 'H'},
    {"Info1", "", formtexts::Info, 'I'},
    {"Beenden1", "", formtexts::Quit, 'B'},
};

// "Abbrechen" comes before OK in the focus chain (2, then 3), although it stands to the right of
// it.
constexpr Control Interface[] = {
    {"RadioButton1", Kind::RadioButton, {16, 24, 113, 17}, formtexts::Com1, "", 0, false, false},
    {"RadioButton2", Kind::RadioButton, {16, 56, 113, 17}, formtexts::Com2, "", 1, false, false},
    {"BitBtn1", Kind::BitBtnCancel, {120, 88, 97, 25}, formtexts::Cancel, "", 2, false, true, 'A'},
    {"BitBtn2", Kind::BitBtnOk, {16, 88, 65, 25}, formtexts::Ok, "", 3, true, false, 'O'},
};

// Eleven one-line labels 16 pixels apart, in the order of the steps.
constexpr Control Help[] = {
    {"Label2", Kind::Label, {24, 16, 0, 0}, formtexts::HelpStep1, "", -1, false, false},
    {"Label8", Kind::Label, {24, 32, 0, 0}, formtexts::HelpStep2, "", -1, false, false},
    {"Label10", Kind::Label, {24, 48, 0, 0}, formtexts::HelpStep3, "", -1, false, false},
    {"Label4", Kind::Label, {24, 64, 0, 0}, formtexts::HelpStep4, "", -1, false, false},
    {"Label1", Kind::Label, {24, 80, 0, 0}, formtexts::HelpStep5, "", -1, false, false},
    {"Label3", Kind::Label, {24, 96, 0, 0}, formtexts::HelpStep6, "", -1, false, false},
    {"Label7", Kind::Label, {24, 112, 0, 0}, formtexts::HelpStep7, "", -1, false, false},
    {"Label11", Kind::Label, {24, 128, 0, 0}, formtexts::HelpStep8, "", -1, false, false},
    {"Label9", Kind::Label, {24, 144, 0, 0}, formtexts::HelpStep9, "", -1, false, false},
    {"Label12", Kind::Label, {24, 160, 0, 0}, formtexts::HelpStep10, "", -1, false, false},
    {"Label13", Kind::Label, {24, 176, 0, 0}, formtexts::HelpStep11, "", -1, false, false},
    {"BitBtn1", Kind::BitBtnOk, {256, 208, 59, 25}, formtexts::Ok, "", 0, true, false, 'O'},
};

// Rows run from top to bottom; Label9 stands above Label8, so the names give no order.
constexpr Control Info[] = {
    {"Label1", Kind::Label, {32, 24, 0, 0}, formtexts::ProgramAndVersion, "", -1, false, false},
    {"Label2", Kind::Label, {32, 48, 0, 0}, maker::Copyright, "", -1, false, false},
    {"Label3", Kind::Label, {32, 72, 0, 0}, maker::Name, "", -1, false, false},
    {"Label4", Kind::Label, {32, 96, 0, 0}, maker::Street, "", -1, false, false},
    {"Label5", Kind::Label, {32, 120, 0, 0}, maker::Town, "", -1, false, false},
    {"Label6", Kind::Label, {32, 144, 0, 0}, formtexts::PhonePrefix, maker::Phone, -1, false, false},
    {"Label7", Kind::Label, {32, 160, 0, 0}, formtexts::FaxPrefix, maker::Fax, -1, false, false},
    {"Label9", Kind::Label, {32, 176, 0, 0}, formtexts::MailPrefix, maker::Mail, -1, false, false},
    {"Label8", Kind::Label, {32, 192, 0, 0}, formtexts::WebPrefix, maker::Web, -1, false, false},
    {"BitBtn1", Kind::BitBtnOk, {128, 232, 59, 25}, formtexts::Ok, "", 0, true, false, 'O'},
};

// clang-format on

// The focus chain of one window, sorted once.
std::vector<const Control*> SortedByTabOrder(const Window& window) {
    std::vector<const Control*> chain;
    for (const Control& control : window.controls) {
        // The pointers lead into the static control tables and so outlive the chain.
        if (control.tabOrder >= 0) chain.push_back(&control);
    }
    // std::sort keeps no order among equals, so tab orders must differ within a window for the
    // chain to be definite.
    std::sort(chain.begin(), chain.end(),
              [](const Control* a, const Control* b) { return a->tabOrder < b->tabOrder; });
    return chain;
}

}  // namespace

constexpr Colour Yellow{255, 255, 0};
constexpr Colour Silver{192, 192, 192};
constexpr Colour Black{0, 0, 0};

// clang-format off
const Window MainWindow{"Form1", {349, 195, 353, 270}, formtexts::MainCaption,
                        std::nullopt, std::nullopt, Main, MainMenu};
const Window InterfaceDialog{"Form2", {408, 283, 238, 163}, formtexts::InterfaceCaption,
                             std::nullopt, std::nullopt, Interface, {}};
// The help window's OK is black on the yellow, whatever the style's colour.
const Window HelpWindow{"Form3", {238, 222, 574, 280}, formtexts::HelpCaption,
                        Yellow, Black, Help, {}};
const Window InfoWindow{"Form4", {375, 224, 300, 304}, formtexts::InfoCaption,
                        Silver, std::nullopt, Info, {}};

// clang-format on

int Scaled(int pixels, int dpi) {
    // Widened before multiplying, so that a large length times dpi cannot overflow int.
    const long long product = static_cast<long long>(pixels) * dpi;
    const long long half = DesignDpi / 2;
    // Integer division cuts toward zero, so a negative length is rounded as its positive twin and
    // negated: -11 at 144 dpi gives -1584, then -(1632 / 96) = -17.
    return static_cast<int>(product >= 0 ? (product + half) / DesignDpi
                                         : -((-product + half) / DesignDpi));
}

// Width and height are scaled by themselves, not as the distance between scaled edges, so controls
// of one size stay equal wherever they stand.
Rect Scaled(const Rect& rect, int dpi) {
    return {Scaled(rect.left, dpi), Scaled(rect.top, dpi), Scaled(rect.width, dpi),
            Scaled(rect.height, dpi)};
}

const Box& BoxOf(TMsgDlgType kind) {
    static constexpr Box Error{formtexts::ErrorTitle, BoxIcon::Error};
    static constexpr Box Information{formtexts::InformationTitle, BoxIcon::Information};
    // Every kind but mtError gets the information box.
    return kind == mtError ? Error : Information;
}

// Names are unique only within a window: BitBtn1 is "Abbrechen" in Form1 and Form2 but OK in Form3
// and Form4.
const Control& ControlNamed(const Window& window, std::string_view name) {
    for (const Control& control : window.controls) {
        if (control.name == name) return control;
    }
    throw std::out_of_range(std::string(window.name) + " has no control " + std::string(name));
}

std::span<const Control* const> TabOrder(const Window& window) {
    // Built on the first call and kept, since the returned span views these vectors. The order
    // must match that of the windows array below, because one index serves both.
    static const std::array<std::vector<const Control*>, 4> chains{
        SortedByTabOrder(MainWindow), SortedByTabOrder(InterfaceDialog),
        SortedByTabOrder(HelpWindow), SortedByTabOrder(InfoWindow)};
    static const std::array<const Window*, 4> windows{&MainWindow, &InterfaceDialog, &HelpWindow,
                                                      &InfoWindow};
    for (std::size_t i = 0; i < windows.size(); ++i) {
        // Compared by address, so a copy of a window is not found and ends in the exception.
        if (windows[i] == &window) return chains[i];
    }
    throw std::out_of_range("not one of the four windows: " + std::string(window.name));
}

// Nothing is put between the two parts, so a prefix such as "Fax  " has to bring its own spaces.
std::string ShownText(const Control& control) {
    return std::string(control.text) + std::string(control.detail);
}

int GlyphSizeAt(int dpi) {
    const int wanted = Scaled(GlyphSize, dpi);
    int nearest = GlyphSizes.front();
    for (const int size : GlyphSizes) {
        // Strictly less, with the sizes ascending, keeps the smaller of two as near: 108 dpi wants
        // 18, and 16 wins over 20. Beyond the largest size the answer stays 48.
        if (std::abs(size - wanted) < std::abs(nearest - wanted)) nearest = size;
    }
    return nearest;
}

std::string WithAccessKey(std::string_view caption, char accessKey) {
    // The cast matters for code page 1252 letters above 0x7F, which are negative where char is
    // signed and not valid for std::tolower.
    const auto lower = [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    std::string marked;
    // With no access key the mark counts as placed already, so only the doubling of ampersands
    // remains.
    bool placed = accessKey == '\0';
    for (const char c : caption) {
        // Doubling comes before the key's mark, so "R&D" with key 'D' becomes "R&&&D": a literal
        // ampersand, then the marked D. A key that is not in the caption leaves it unmarked.
        if (c == '&') marked += '&';
        if (!placed && lower(c) == lower(accessKey)) {
            marked += '&';
            placed = true;
        }
        marked += c;
    }
    return marked;
}

// The result is the furthest right and bottom edge plus the margin. Form2 at 96 dpi gives 120 + 97
// + 4 = 221 by 88 + 25 + 4 = 117, both set by "Abbrechen".
Size ClientNeeded(const Window& window, int dpi,
                  const std::function<Size(const Control&)>& labelSize) {
    const int margin = Scaled(ControlMargin, dpi);
    Size needed{0, 0};
    for (const Control& control : window.controls) {
        const Rect rect = Scaled(control.rect, dpi);
        // A label's rectangle has zero size, so it has to be measured. labelSize must answer in
        // pixels at dpi, because its result is not scaled again.
        const Size size =
            control.kind == Kind::Label ? labelSize(control) : Size{rect.width, rect.height};
        needed.width = std::max(needed.width, rect.left + size.width + margin);
        needed.height = std::max(needed.height, rect.top + size.height + margin);
    }
    return needed;
}

}  // namespace layout
