/*
 * Fits a board of square cells, DemoWorld::WIDTH by HEIGHT, centred in the widget. It paints the
 * current world's blocks and then the grid lines on top. Left clicks map back to cells through the
 * same _board() geometry, so drawing and hit testing always agree. Each colour setter repaints, so
 * style sheet changes show at once.
 */
#include "demo-game/DemoGridWidget.h"

#include <QMouseEvent>
#include <QPainter>

#include "demo-game/DemoWorld.h"

namespace {

constexpr int kCellHint = 28;

}  // namespace

DemoGridWidget::DemoGridWidget(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_StyledBackground, true);
  setCursor(Qt::PointingHandCursor);
}

void DemoGridWidget::setWorld(const DemoWorld* world) {
  m_world = world;
  update();
}

void DemoGridWidget::setLineColor(const QColor& color) {
  m_lineColor = color;
  update();
}

void DemoGridWidget::setEmptyColor(const QColor& color) {
  m_emptyColor = color;
  update();
}

void DemoGridWidget::setBlockColors(const QString& colors) {
  m_blockColors = colors.split(QLatin1Char(','), Qt::SkipEmptyParts);
  for (QString& color : m_blockColors) color = color.trimmed();
  update();
}

QColor DemoGridWidget::blockColor(int colour) const {
  if (colour < 0 || m_blockColors.isEmpty()) return m_lineColor;
  // The index wraps around the listed colours: with four listed, colour 5 uses the second. A
  // negative colour or an empty list falls back to the line colour.
  return QColor(m_blockColors[colour % m_blockColors.size()]);
}

QSize DemoGridWidget::sizeHint() const {
  // The extra pixel leaves room for the closing line on the right and bottom.
  return QSize(DemoWorld::WIDTH * kCellHint + 1, DemoWorld::HEIGHT * kCellHint + 1);
}

QRect DemoGridWidget::_board() const {
  // The largest cell that fits both ways, with one pixel kept for the closing line, and never
  // below 4: if (width-1)/WIDTH is 30 and (height-1)/HEIGHT is 25, cells are 25 px and the board
  // is centred horizontally.
  const int cell =
      qMax(4, qMin((width() - 1) / DemoWorld::WIDTH, (height() - 1) / DemoWorld::HEIGHT));
  const int w = cell * DemoWorld::WIDTH;
  const int h = cell * DemoWorld::HEIGHT;
  return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

bool DemoGridWidget::cellAt(const QPoint& point, int* x, int* y) const {
  const QRect board = _board();
  if (!board.contains(point)) return false;
  const int cell = board.width() / DemoWorld::WIDTH;
  *x = qMin(DemoWorld::WIDTH - 1, (point.x() - board.left()) / cell);
  *y = qMin(DemoWorld::HEIGHT - 1, (point.y() - board.top()) / cell);
  return true;
}

void DemoGridWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect board = _board();
  const int cell = board.width() / DemoWorld::WIDTH;
  painter.fillRect(board, m_emptyColor);
  if (m_world) {
    for (const DemoWorld::PlacedBlock& block : m_world->blocks()) {
      const QRect r(board.left() + block.x * cell, board.top() + block.y * cell, cell, cell);
      // The inset keeps the grid line and a gap visible: 2 px on the top and left, 1 px on the
      // bottom and right.
      painter.fillRect(r.adjusted(2, 2, -1, -1), blockColor(block.block.colour));
    }
  }
  painter.setPen(m_lineColor);
  // WIDTH+1 lines close the board. bottom()+1 reaches the last pixel row because QRect's bottom()
  // is top+height-1.
  for (int x = 0; x <= DemoWorld::WIDTH; ++x)
    painter.drawLine(board.left() + x * cell, board.top(), board.left() + x * cell,
                     board.bottom() + 1);
  for (int y = 0; y <= DemoWorld::HEIGHT; ++y)
    painter.drawLine(board.left(), board.top() + y * cell, board.right() + 1,
                     board.top() + y * cell);
}

void DemoGridWidget::mousePressEvent(QMouseEvent* event) {
  int x = 0;
  int y = 0;
  // Only the left button places; a press outside the board emits nothing.
  if (event->button() == Qt::LeftButton && cellAt(event->position().toPoint(), &x, &y))
    emit cellClicked(x, y);
}
