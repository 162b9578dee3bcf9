// The program ZANDRIVOLT; its start is in qv27main.
#include "qv27main.h"

int main(int argc, char** argv) { return RunApplication(argc, argv); }
