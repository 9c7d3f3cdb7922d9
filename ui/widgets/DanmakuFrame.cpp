/*
 * Builds a strip around a plain-text label, sized to the text's width, placed just past the
 * parent's right edge at a random height, then moved left one pixel per timer tick until
 * isFlightEnded. The timer then stops, but the frame stays until its owner deletes it.
 */
#include "ui/widgets/DanmakuFrame.h"

#include <QFontMetrics>
#include <QLabel>
#include <QRandomGenerator>

namespace {

constexpr int kStepMs = 30;
constexpr int kHeight = 28;
// The label's left offset, kept on both sides of the text.
constexpr int kTextOffset = 40;

}  // namespace

DanmakuFrame::DanmakuFrame(const QString& text, QWidget* parent)
    : QFrame(parent), m_labelCaption(new QLabel(this)) {
  setObjectName(QStringLiteral("DanmakuFrame"));
  m_labelCaption->setObjectName(QStringLiteral("labelCaption"));
  QFont font = m_labelCaption->font();
  font.setPointSize(11);
  font.setWeight(QFont::Normal);
  m_labelCaption->setFont(font);
  // Other players' words: shown as typed, never read as markup.
  m_labelCaption->setTextFormat(Qt::PlainText);
  m_labelCaption->setText(text);
  const int textWidth = QFontMetrics(font).horizontalAdvance(text);
  m_labelCaption->setGeometry(kTextOffset, 4, textWidth, 24);
  // The margin is on both sides: a 100-pixel text gives a 180-pixel strip.
  const int width = textWidth + 2 * kTextOffset;
  const int parentWidth = parent ? parent->width() : 0;
  const int room = parent ? parent->height() - kHeight : 0;
  // bounded(room + 1) picks 0..room, so the 28-pixel strip stays inside the parent: a 300-pixel
  // parent gives y in 0..272. A parent shorter than the strip, or no parent, puts it at the top.
  const int y = room > 0 ? QRandomGenerator::global()->bounded(room + 1) : 0;
  setGeometry(parentWidth, y, width, kHeight);
  connect(&m_timer, &QTimer::timeout, this, &DanmakuFrame::_on_timerTimeout);
  m_timer.start(kStepMs);
}

DanmakuFrame::~DanmakuFrame() = default;

bool DanmakuFrame::isFlightEnded() const {
  // Ended only once the right edge is past 0, i.e. the whole strip has left.
  return x() + width() < 0;
}

QString DanmakuFrame::text() const {
  return m_labelCaption->text();
}

void DanmakuFrame::_on_timerTimeout() {
  if (isFlightEnded()) {
    m_timer.stop();
    return;
  }
  move(x() - 1, y());
}
