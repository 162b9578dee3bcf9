// The program's four windows as one set, whichever toolkit draws them.
#pragma once

// Creates Form1, then the hidden Form2, Form3 and Form4, in that order.
void CreateForms();
// Destroys the four windows again, the last made first.
void DestroyForms();
