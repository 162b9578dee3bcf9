/*
 * Builds the help window from its design table and ties its button to closing it; the label
 * pointers are valid only after PlaceControls has created the labels they look up.
 */
#include "qvHilfe.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "form_design.h"

TForm3* Form3 = nullptr;

TForm3::TForm3() {
    // Replaces QDialog's own window type, so this opens as an ordinary top-level window.
    setWindowFlags(Qt::Window);
    DesignWindow(*this, layout::HelpWindow);
    PlaceControls(*this, layout::HelpWindow);
    Label2 = Placed<QLabel>(*this, "Label2");
    Label8 = Placed<QLabel>(*this, "Label8");
    Label10 = Placed<QLabel>(*this, "Label10");
    Label4 = Placed<QLabel>(*this, "Label4");
    Label1 = Placed<QLabel>(*this, "Label1");
    Label3 = Placed<QLabel>(*this, "Label3");
    Label7 = Placed<QLabel>(*this, "Label7");
    Label11 = Placed<QLabel>(*this, "Label11");
    Label9 = Placed<QLabel>(*this, "Label9");
    Label12 = Placed<QLabel>(*this, "Label12");
    Label13 = Placed<QLabel>(*this, "Label13");
    BitBtn1 = Placed<QPushButton>(*this, "BitBtn1");
    connect(BitBtn1, &QPushButton::clicked, this, &TForm3::BitBtn1Click);
}

void TForm3::BitBtn1Click() { close(); }

// Esc must not reach QDialog, whose default is to reject and so hide the dialog; Enter has to,
// since QDialog presses the default button for it.
void TForm3::keyPressEvent(QKeyEvent* event) {
    if (IgnoreEscape(*event)) return;
    QDialog::keyPressEvent(event);
}
