/*
 * Helpers for a window that moves itself: starting a system move from a drag strip, and repainting
 * once after a restore from minimized.
 */
#include "ui/widgets/WindowMove.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

bool startMoveFromStrip(QWidget* window, QMouseEvent* event, const QWidget* strip) {
  if (event->button() != Qt::LeftButton || !strip) return false;
  // The strip's bottom edge in window coordinates: a strip at y 0 with height 30 takes presses at
  // y 0 to 29.
  const int bottom = strip->mapTo(window, QPoint(0, strip->height())).y();
  if (event->position().y() >= bottom) return false;
  QWindow* handle = window->windowHandle();
  // The window system carries out the drag; false when there is no native window or the platform
  // refuses.
  return handle && handle->startSystemMove();
}

void repaintAfterRestore(QWidget* window, QEvent* event, bool* wasMinimized) {
  if (event->type() != QEvent::WindowStateChange) return;
  // wasMinimized is the caller's flag kept across events: set on minimizing, cleared with a
  // repaint on the first state change after.
  if (window->isMinimized()) {
    *wasMinimized = true;
  } else if (*wasMinimized) {
    *wasMinimized = false;
    window->update();
  }
}
