// The interface dialog Form2: two radio buttons choose COM1 or COM2, and the
// choice takes effect in PortNumber at once; OK also stores it in the setting
// file, "Abbrechen" (Esc, the close box) only closes the dialog. It is shown
// modelessly by the main window's "Schnittstelle".
#pragma once

#include <QDialog>

class QKeyEvent;
class QShowEvent;
class QPushButton;
class QRadioButton;

class TForm2 : public QDialog {
    Q_OBJECT

public:
    TForm2();

    QRadioButton* RadioButton1;
    QRadioButton* RadioButton2;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;

public slots:
    void RadioButton1Click();
    void RadioButton2Click();
    void BitBtn1Click();
    void BitBtn2Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Each time the dialog opens, the focus is on the checked radio button.
    void showEvent(QShowEvent* event) override;
};

extern TForm2* Form2;
