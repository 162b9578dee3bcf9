// The application around the forms: the hidden owner window that stands for
// the program in the task bar, the list of forms (the first one is the main
// window), the message loop with the forms' keyboard, and the carrying of an
// exception that escaped a handler out of the loop.
#pragma once

#include <windows.h>

// The hidden owner of every form, titled with the application's name, so
// that the task bar shows "ZANDRIVOLT" whatever the main window's caption.
HWND ApplicationWindow();

// Notes a form's window as it is created (the first becomes the main window)
// and forgets it as it is destroyed.
void AddForm(HWND window);
void RemoveForm(HWND window);

// The main window (the first form built) while it exists, else nullptr.
HWND MainFormWindow();

// Called from a window procedure's catch: keeps the exception being handled
// (the first one, if several), calls what OnEscapedException named and asks
// the message loop to end.
void KeepEscapedException();

// What to do, beyond ending the loop, when a handler's exception escapes;
// nullptr for nothing. The main window has a running download end at its
// next pass, since that download runs in a nested loop.
void OnEscapedException(void (*action)());

// Handles the keyboard of the forms for a message taken off the queue: true
// when the message was one (Tab, Enter, Esc, arrows) and is done with; false
// when it still has to be translated and dispatched.
bool PreTranslateFormMessage(MSG& message);

// Takes every message that waits, handles it as the message loop does and
// returns without waiting. A WM_QUIT found is put back for the loop.
void ProcessPendingMessages();

// Runs the message loop until WM_QUIT and returns its exit code. An exception
// that escaped a form's handler is thrown again from here, out of the loop.
int RunMessageLoop();

// Runs body; an exception of any kind that escapes it is shown in a box
// titled with the application's name, with the error icon, and the result
// is then 1.
int ShowingExceptions(int (*body)());
