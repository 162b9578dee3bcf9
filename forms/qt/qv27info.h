// The info window Form4: the program's name and version and its maker's
// details (maker_details.h), and OK (Enter) to close it. Shown modelessly.
#pragma once

#include <QDialog>

class QKeyEvent;
class QLabel;
class QPushButton;

class TForm4 : public QDialog {
    Q_OBJECT

public:
    TForm4();

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* Label7;
    QLabel* Label8;
    QLabel* Label9;
    QPushButton* BitBtn1;

public slots:
    void BitBtn1Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

extern TForm4* Form4;
