// The main window's per-line cycle: the real TForm1 with its own platform
// runs a whole download against a board that answers every line at once,
// beside the bare loop on the same pseudo-terminal in the same run. It runs on
// the X display when there is one, otherwise on Qt's offscreen platform; set
// QT_QPA_PLATFORM to choose another.
#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

#include "bench_fixture.h"
#include "cp1252.h"
#include "download.h"
#include "port_setting.h"
#include "qv27main.h"
#include "texts.h"

namespace {

QString Shown(std::string_view cp1252) { return QString::fromStdString(Cp1252ToUtf8(cp1252)); }

// Presses OK on every message box as soon as it is up, and keeps its text.
class BoxCloser {
public:
    BoxCloser() {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) return;
            texts << box->text();
            box->buttons().front()->click();
        });
        timer_.start();
    }
    QStringList texts;

private:
    QTimer timer_;
};

// Seconds from the status field showing the first line to its showing
// "Download beendet!", which the download sets after the last line's pause,
// for a download started with a click on "Download starten".
double WindowSeconds(Bench& bench, benchmark::State& state) {
    CreateForms();
    PortNumber = 1;
    Form1->show();
    const auto shownBy = Clock::now() + std::chrono::seconds(10);
    while (!Form1->windowHandle()->isExposed() && Clock::now() < shownBy) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }

    const QString first = QString::fromStdString(bench.lines().front());
    const QString finished = Shown(texts::DownloadFinished);
    Clock::time_point begin{};
    Clock::time_point end{};
    QObject::connect(Form1->Edit1, &QLineEdit::textChanged, [&](const QString& text) {
        if (text == first && begin == Clock::time_point{}) begin = Clock::now();
        if (text == finished) end = Clock::now();
    });
    BoxCloser closer;
    Form1->Button1->click();

    if (closer.texts != QStringList{Shown(texts::TransferSucceeded)}) {
        state.SkipWithError("the download did not succeed");
    }
    if (!bench.board().WaitForAcknowledgements(Lines, std::chrono::seconds(5))) {
        state.SkipWithError("the board did not get every acknowledgement");
    }
    DestroyForms();
    return std::chrono::duration<double>(end - begin).count();
}

void MainWindowInstantReplies(benchmark::State& state) {
    for (auto _ : state) {
        Bench bench({});
        // The floor before and after the window, so a machine that slows down
        // or speeds up during the run weighs on both sides alike.
        const double floorBefore = BareLoopSeconds(bench);
        // The engine alone with a platform that does nothing but keep time:
        // what is left of the window's figure beyond it is the window's own.
        const double engine = DownloadSeconds(bench, state);
        const double window = WindowSeconds(bench, state);
        const double floorAfter = BareLoopSeconds(bench);
        const double floor = (floorBefore + floorAfter) / 2;
        state.counters["window_ms_per_line"] = 1000 * window / Lines;
        state.counters["engine_ms_per_line"] = 1000 * engine / Lines;
        state.counters["floor_ms_per_line"] = 1000 * floor / Lines;
        state.counters["floor_spread"] = std::abs(floorAfter - floorBefore) / floor;
        state.counters["engine_over_floor"] = engine / floor;
        state.counters["window_over_floor"] = window / floor;
    }
    state.SetLabel(QGuiApplication::platformName().toStdString());
}

BENCHMARK(MainWindowInstantReplies)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        const char* display = std::getenv("DISPLAY");
        setenv("QT_QPA_PLATFORM", display != nullptr && *display != '\0' ? "xcb" : "offscreen", 1);
    }
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
