// The help window Form3: the operator's procedure for a firmware download in
// eleven labels on yellow, and OK (Enter) to close it. Shown modelessly.
#pragma once

#include <QDialog>

class QKeyEvent;
class QLabel;
class QPushButton;

class TForm3 : public QDialog {
    Q_OBJECT

public:
    TForm3();

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label7;
    QLabel* Label8;
    QLabel* Label9;
    QLabel* Label10;
    QLabel* Label11;
    QLabel* Label12;
    QLabel* Label13;
    QPushButton* BitBtn1;

public slots:
    void BitBtn1Click();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

extern TForm3* Form3;
