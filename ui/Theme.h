#pragma once
// The look of every window: the compiled-in pictures and the one style sheet, installed on the
// application once before the first window is built (the program and the window tests).

class QApplication;

void installTheme(QApplication& application);
