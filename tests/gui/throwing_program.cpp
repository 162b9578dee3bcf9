// The program ZANDRIVOLT with an exception of no standard type thrown where
// the program cannot expect one: "start-up" throws from the loading of the
// setting while the main window is built, "handler" from a timer's handler
// once the event loop runs. Every box is answered with Enter and listed on
// standard output ("box <title>|<icon>|<text>") as the program ends.
#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "gui_support.h"
#include "qv27main.h"

namespace {

struct NotAStandardException {};

bool throwAtStartUp = false;
DialogAnswerer* answerer = nullptr;

void ListBoxesAndStop() {
    for (const SeenDialog& box : answerer->seen) {
        std::printf("box %s|%d|%s\n", box.title.toUtf8().constData(), static_cast<int>(box.icon),
                    box.text.toUtf8().constData());
    }
    std::fflush(stdout);
    delete answerer;
    answerer = nullptr;
}

void WatchAndArm() {
    answerer = new DialogAnswerer;
    qAddPostRoutine(ListBoxesAndStop);
    if (!throwAtStartUp) {
        QTimer::singleShot(0, qApp, [] { throw NotAStandardException{}; });
    }
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(WatchAndArm)

// Stands in for the setting file module at link time, so that the main
// window's constructor is where start-up throws.
std::int32_t PortNumber = 2;

void LoadPortSetting() {
    if (throwAtStartUp) throw NotAStandardException{};
    PortNumber = 2;
}

void SavePortSetting(int) {}

void ResetPortSetting() { PortNumber = 2; }

int main(int argc, char** argv) {
    if (argc != 2 ||
        (std::strcmp(argv[1], "start-up") != 0 && std::strcmp(argv[1], "handler") != 0)) {
        std::fprintf(stderr, "usage: %s start-up|handler\n", argv[0]);
        return 2;
    }
    throwAtStartUp = std::strcmp(argv[1], "start-up") == 0;
    return RunApplication(argc, argv);
}
