// The program's four windows as one set, whichever toolkit draws them. Each
// toolkit's folder makes the set of its own windows (qt/form_set.cpp,
// win32/form_set.cpp); the entry point and the window tests call these.
#pragma once

// Creates Form1, then the hidden Form2, Form3 and Form4, in that order.
void CreateForms();
// Destroys the four windows again, the last made first.
void DestroyForms();
