#include "qv27info.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <string>

#include "form_design.h"
#include "form_texts.h"
#include "maker_details.h"

TForm4* Form4 = nullptr;

namespace {

constexpr QRect DesignedOuter(375, 224, 300, 304);
constexpr int LabelLeft = 32;

std::string Joined(const char* prefix, const char* detail) { return std::string(prefix) + detail; }

}  // namespace

TForm4::TForm4() {
    setObjectName(QStringLiteral("Form4"));
    setWindowFlags(Qt::Window);
    setWindowTitle(FormText(formtexts::InfoCaption));
    DesignWindow(*this, DesignedOuter, QColor(192, 192, 192));

    Label1 = PlaceLabel(*this, "Label1", LabelLeft, 24, formtexts::ProgramAndVersion);
    Label2 = PlaceLabel(*this, "Label2", LabelLeft, 48, maker::Copyright);
    Label3 = PlaceLabel(*this, "Label3", LabelLeft, 72, maker::Name);
    Label4 = PlaceLabel(*this, "Label4", LabelLeft, 96, maker::Street);
    Label5 = PlaceLabel(*this, "Label5", LabelLeft, 120, maker::Town);
    Label6 = PlaceLabel(*this, "Label6", LabelLeft, 144, Joined(formtexts::PhonePrefix, maker::Phone));
    Label7 = PlaceLabel(*this, "Label7", LabelLeft, 160, Joined(formtexts::FaxPrefix, maker::Fax));
    Label9 = PlaceLabel(*this, "Label9", LabelLeft, 176, Joined(formtexts::MailPrefix, maker::Mail));
    Label8 = PlaceLabel(*this, "Label8", LabelLeft, 192, Joined(formtexts::WebPrefix, maker::Web));

    BitBtn1 = PlaceBitBtn(*this, "BitBtn1", QRect(128, 232, 59, 25), BitBtnKind::Ok);
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm4::BitBtn1Click);
}

void TForm4::BitBtn1Click() { close(); }

void TForm4::keyPressEvent(QKeyEvent* event) {
    if (IgnoreEscape(*event)) return;
    QDialog::keyPressEvent(event);
}
