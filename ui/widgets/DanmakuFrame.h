#pragma once
// One floating global chat message: a translucent strip that enters at the right edge of its
// parent and drifts left one pixel every 30 ms until it has left the parent on the left. Created
// and deleted by the main window, which owns it. User-interface thread only.

#include <QFrame>
#include <QTimer>

class QLabel;

class DanmakuFrame : public QFrame {
  Q_OBJECT

 public:
  DanmakuFrame(const QString& text, QWidget* parent);
  ~DanmakuFrame() override;

  // True once the frame has moved past the parent's left edge; it no longer moves then.
  bool isFlightEnded() const;
  QString text() const;

 private slots:
  void _on_timerTimeout();

 private:
  QLabel* m_labelCaption;
  QTimer m_timer;
};
