#pragma once
// Draws the demo world's grid and turns a click into the cell it hit. Its colours (the lines,
// the empty cells and one colour per player) come from the style sheet through its properties.
// Owned by the DemoGameWindow; user-interface thread.

#include <QColor>
#include <QStringList>
#include <QWidget>

class DemoWorld;

class DemoGridWidget : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QColor lineColor READ lineColor WRITE setLineColor)
  Q_PROPERTY(QColor emptyColor READ emptyColor WRITE setEmptyColor)
  // The player colours in order, separated by commas ("#5DBB46,#F2B632,...").
  Q_PROPERTY(QString blockColors READ blockColors WRITE setBlockColors)

 public:
  explicit DemoGridWidget(QWidget* parent = nullptr);

  void setWorld(const DemoWorld* world);
  QColor lineColor() const { return m_lineColor; }
  void setLineColor(const QColor& color);
  QColor emptyColor() const { return m_emptyColor; }
  void setEmptyColor(const QColor& color);
  QString blockColors() const { return m_blockColors.join(QLatin1Char(',')); }
  void setBlockColors(const QString& colors);
  // The colour of a player's blocks.
  QColor blockColor(int colour) const;
  // The cell under a point of the widget, or false.
  bool cellAt(const QPoint& point, int* x, int* y) const;

  QSize sizeHint() const override;

 signals:
  void cellClicked(int x, int y);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QRect _board() const;

  const DemoWorld* m_world = nullptr;
  QColor m_lineColor;
  QColor m_emptyColor;
  QStringList m_blockColors;
};
