// An exception of no standard type, thrown at start-up or by a handler of the
// running program, ends ZANDRIVOLT with status 1 after one error box titled
// with the application's name. The program runs as a child process, so that
// a crash or an abort is seen as what it is.
#include <QProcess>
#include <QStringList>
#include <QTest>

#include "form_texts.h"
#include "gui_support.h"

class ExceptionExitTest : public QObject {
    Q_OBJECT

private slots:
    void EndsWithStatusOneAfterTheErrorBox_data();
    void EndsWithStatusOneAfterTheErrorBox();
};

void ExceptionExitTest::EndsWithStatusOneAfterTheErrorBox_data() {
    QTest::addColumn<QString>("where");
    QTest::newRow("start-up") << QStringLiteral("start-up");
    QTest::newRow("handler") << QStringLiteral("handler");
}

void ExceptionExitTest::EndsWithStatusOneAfterTheErrorBox() {
    QFETCH(QString, where);
    QProcess program;
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(QStringLiteral(THROWING_PROGRAM), {where});
    QVERIFY(program.waitForStarted());
    QVERIFY2(program.waitForFinished(60000), "the program did not end");

    const QString output = QString::fromUtf8(program.readAllStandardOutput());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    const QString errorBox = QStringLiteral("box %1|%2|")
                                 .arg(Shown(formtexts::ApplicationTitle))
                                 .arg(static_cast<int>(QMessageBox::Critical));
    QStringList boxes;
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QStringLiteral("box "))) boxes << line.left(errorBox.size());
    }
    QCOMPARE(boxes, QStringList{errorBox});
}

QTEST_GUILESS_MAIN(ExceptionExitTest)
#include "exception_exit_test.moc"
