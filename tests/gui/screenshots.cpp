// Saves pictures of the four windows for the README: the main window during a
// download from the simulated board, the interface dialog with "Com 1"
// checked, and the help and info windows. scripts/screenshots.sh runs it on a
// virtual X display, so the windows are drawn as an X server draws them.
//
//   velmora8_screenshots OUTPUT_DIR
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cstdio>
#include <string>

#include "ComMenue.h"
#include "board_fixture.h"
#include "download.h"
#include "firmware.h"
#include "gui_support.h"
#include "qv27info.h"
#include "qv27main.h"
#include "qvHilfe.h"

namespace {

bool Save(QWidget& window, const QDir& output, const char* name) {
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return false;
    QTest::qWait(200);
    const QString path = output.filePath(QString::fromLatin1(name));
    if (!window.grab().save(path)) return false;
    std::printf("%s\n", path.toLocal8Bit().constData());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ZANDRIVOLT"));
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmora8_screenshots OUTPUT_DIR\n");
        return 2;
    }
    const QDir output(QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1])));

    BoardFixture board;
    const auto lines = HexLines(12);
    BoardOptions options;
    options.pace9600 = true;
    options.replyDelayMs = 20;
    PrepareDownloadOnCom1(board, lines, options);

    FormsUnderTest forms;
    bool saved = forms.ShowMainWindow();
    DialogAnswerer answerer;
    WhenStatusShows(lines[4], [&] {
        // Once the field has been set whole, inside the download's next wait.
        QTimer::singleShot(0, Form1, [&] {
            saved = Save(*Form1, output, "main-window.png") && saved;
            Form1->BitBtn1->click();
        });
    });
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    Form1->Edit1->clear();

    Form1->Schnittstelle1->trigger();
    saved = Save(*Form2, output, "interface-dialog.png") && saved;
    Form2->close();
    Form1->Hilfe1->trigger();
    saved = Save(*Form3, output, "help-window.png") && saved;
    Form1->Info1->trigger();
    saved = Save(*Form4, output, "info-window.png") && saved;
    return saved ? 0 : 1;
}
