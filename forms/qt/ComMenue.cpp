#include "ComMenue.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>

#include "form_design.h"
#include "form_texts.h"
#include "port_setting.h"

TForm2* Form2 = nullptr;

namespace {

constexpr QRect DesignedOuter(408, 283, 238, 163);

// A radio button that, like the platform's original, takes a click anywhere
// in its rectangle, not only on its circle and caption.
class WholeRadioButton : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

QRadioButton* PlaceRadioButton(QWidget& parent, const char* name, const QRect& geometry,
                               std::string_view caption) {
    auto* button = new WholeRadioButton(FormText(caption), &parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    return button;
}

}  // namespace

TForm2::TForm2() {
    setObjectName(QStringLiteral("Form2"));
    setWindowFlags(Qt::Window);
    setWindowTitle(FormText(formtexts::InterfaceCaption));
    DesignWindow(*this, DesignedOuter, ButtonFace());

    // The two share their parent, so they exclude each other; neither is
    // checked until the menu checks the one PortNumber names.
    RadioButton1 = PlaceRadioButton(*this, "RadioButton1", QRect(16, 24, 113, 17), formtexts::Com1);
    RadioButton2 = PlaceRadioButton(*this, "RadioButton2", QRect(16, 56, 113, 17), formtexts::Com2);
    BitBtn1 = PlaceBitBtn(*this, "BitBtn1", QRect(120, 88, 97, 25), BitBtnKind::Cancel);
    BitBtn2 = PlaceBitBtn(*this, "BitBtn2", QRect(16, 88, 65, 25), BitBtnKind::Ok);
    BitBtn2->setDefault(true);
    setTabOrder(RadioButton1, RadioButton2);
    setTabOrder(RadioButton2, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);

    // Checking a button, by a click or by the menu, runs its handler once;
    // checking the one already checked runs nothing.
    connect(RadioButton1, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked) RadioButton1Click();
    });
    connect(RadioButton2, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked) RadioButton2Click();
    });
    connect(BitBtn1, &QPushButton::clicked, this, &TForm2::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm2::BitBtn2Click);
}

void TForm2::RadioButton1Click() { PortNumber = 1; }

void TForm2::RadioButton2Click() { PortNumber = 2; }

void TForm2::BitBtn1Click() { close(); }

void TForm2::BitBtn2Click() {
    // A save that fails is not reported; the dialog closes all the same.
    SavePortSetting(RadioButton1->isChecked() ? 1 : 2);
    close();
}

void TForm2::keyPressEvent(QKeyEvent* event) {
    // Esc is "Abbrechen" itself rather than the dialog's own rejection.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        BitBtn1->click();
        return;
    }
    QDialog::keyPressEvent(event);
}
