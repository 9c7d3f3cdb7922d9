#pragma once
// Frameless windows draw their own title strip; a left press in it moves the window through the
// window system, as a title bar would.

class QMouseEvent;
class QWidget;

// Starts a system move of window when event is a left press above the bottom edge of strip (a
// child of window). Returns whether it did.
bool startMoveFromStrip(QWidget* window, QMouseEvent* event, const QWidget* strip);

class QEvent;

// Frameless windows repaint themselves once after being restored from minimised. Called from a
// window's changeEvent with its was-minimised flag.
void repaintAfterRestore(QWidget* window, QEvent* event, bool* wasMinimized);
