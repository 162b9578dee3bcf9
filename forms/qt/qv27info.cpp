/*
 * Builds the info window from its design table, then looks up the created controls by name, in
 * that order because Placed throws std::out_of_range for a name not yet there.
 */
#include "qv27info.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "form_design.h"

TForm4* Form4 = nullptr;

TForm4::TForm4() {
    setWindowFlags(Qt::Window);
    DesignWindow(*this, layout::InfoWindow);
    PlaceControls(*this, layout::InfoWindow);
    Label1 = Placed<QLabel>(*this, "Label1");
    Label2 = Placed<QLabel>(*this, "Label2");
    Label3 = Placed<QLabel>(*this, "Label3");
    Label4 = Placed<QLabel>(*this, "Label4");
    Label5 = Placed<QLabel>(*this, "Label5");
    Label6 = Placed<QLabel>(*this, "Label6");
    Label7 = Placed<QLabel>(*this, "Label7");
    Label9 = Placed<QLabel>(*this, "Label9");
    Label8 = Placed<QLabel>(*this, "Label8");
    BitBtn1 = Placed<QPushButton>(*this, "BitBtn1");
    connect(BitBtn1, &QPushButton::clicked, this, &TForm4::BitBtn1Click);
}

// Form4 must outlive this close: the main window's menu shows the same object again.
void TForm4::BitBtn1Click() { close(); }

void TForm4::keyPressEvent(QKeyEvent* event) {
    // QDialog would close on Esc, so that key stops here; the others, Enter included, go on to it.
    if (IgnoreEscape(*event)) return;
    QDialog::keyPressEvent(event);
}
