// The types the Qt windows hold their texts in, as the window tests' driver
// (forms_driver.h) hands them over.
#pragma once

#include <QString>
#include <QStringList>

using ShownText = QString;
using ShownTexts = QStringList;
