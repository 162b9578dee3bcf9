#include "qvHilfe.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "form_design.h"
#include "form_texts.h"

TForm3* Form3 = nullptr;

namespace {

constexpr QRect DesignedOuter(238, 222, 574, 280);
constexpr int LabelLeft = 24;
constexpr int FirstLabelTop = 16;
constexpr int LabelStep = 16;

}  // namespace

TForm3::TForm3() {
    setObjectName(QStringLiteral("Form3"));
    setWindowFlags(Qt::Window);
    setWindowTitle(FormText(formtexts::HelpCaption));
    DesignWindow(*this, DesignedOuter, QColor(255, 255, 0));

    int top = FirstLabelTop;
    const auto step = [&top, this](const char* name, std::string_view text) {
        QLabel* label = PlaceLabel(*this, name, LabelLeft, top, text);
        top += LabelStep;
        return label;
    };
    Label2 = step("Label2", formtexts::HelpStep1);
    Label8 = step("Label8", formtexts::HelpStep2);
    Label10 = step("Label10", formtexts::HelpStep3);
    Label4 = step("Label4", formtexts::HelpStep4);
    Label1 = step("Label1", formtexts::HelpStep5);
    Label3 = step("Label3", formtexts::HelpStep6);
    Label7 = step("Label7", formtexts::HelpStep7);
    Label11 = step("Label11", formtexts::HelpStep8);
    Label9 = step("Label9", formtexts::HelpStep9);
    Label12 = step("Label12", formtexts::HelpStep10);
    Label13 = step("Label13", formtexts::HelpStep11);

    BitBtn1 = PlaceBitBtn(*this, "BitBtn1", QRect(256, 208, 59, 25), BitBtnKind::Ok);
    BitBtn1->setDefault(true);
    QPalette palette = BitBtn1->palette();
    palette.setColor(QPalette::ButtonText, Qt::black);
    BitBtn1->setPalette(palette);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm3::BitBtn1Click);
}

void TForm3::BitBtn1Click() { close(); }

void TForm3::keyPressEvent(QKeyEvent* event) {
    if (IgnoreEscape(*event)) return;
    QDialog::keyPressEvent(event);
}
