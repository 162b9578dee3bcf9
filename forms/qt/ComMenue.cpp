#include "ComMenue.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

#include "form_design.h"
#include "port_setting.h"

TForm2* Form2 = nullptr;

TForm2::TForm2() {
    setWindowFlags(Qt::Window);
    DesignWindow(*this, layout::InterfaceDialog);
    // The two share their parent, so they exclude each other; neither is
    // checked until the menu checks the one PortNumber names.
    PlaceControls(*this, layout::InterfaceDialog);
    RadioButton1 = Placed<QRadioButton>(*this, "RadioButton1");
    RadioButton2 = Placed<QRadioButton>(*this, "RadioButton2");
    BitBtn1 = Placed<QPushButton>(*this, "BitBtn1");
    BitBtn2 = Placed<QPushButton>(*this, "BitBtn2");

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

void TForm2::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    (RadioButton2->isChecked() ? RadioButton2 : RadioButton1)->setFocus();
}

void TForm2::keyPressEvent(QKeyEvent* event) {
    // Esc is "Abbrechen" itself rather than the dialog's own rejection.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        CancelButton(*this, layout::InterfaceDialog)->click();
        return;
    }
    QDialog::keyPressEvent(event);
}
