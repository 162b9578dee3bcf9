// The Win32 windows as one set: each window's constructor creates its
// window and controls and its destructor destroys them, the main window
// made first and ended last.
#include "form_set.h"

#include "ComMenue.h"
#include "qv27info.h"
#include "qv27main.h"
#include "qvHilfe.h"

void CreateForms() {
    Form1 = new TForm1;
    Form2 = new TForm2;
    Form3 = new TForm3;
    Form4 = new TForm4;
}

void DestroyForms() {
    delete Form4;
    Form4 = nullptr;
    delete Form3;
    Form3 = nullptr;
    delete Form2;
    Form2 = nullptr;
    delete Form1;
    Form1 = nullptr;
}
