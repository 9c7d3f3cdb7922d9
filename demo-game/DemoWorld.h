#pragma once
// The tiny shared world of the demo game: a grid of cells, each empty or holding one block of a
// player's colour. The hosting program keeps the true copy; every joined program mirrors it from
// the host's messages. Plain value; one thread.

#include <QString>
#include <vector>

class DemoWorld {
 public:
  static constexpr int WIDTH = 16;
  static constexpr int HEIGHT = 12;
  // Players get colours 0..COLOURS-1; the host always has 0.
  static constexpr int COLOURS = 8;

  struct Block {
    int colour = -1;  // -1: empty cell
    QString nick;     // who placed it
  };
  struct PlacedBlock {
    int x;
    int y;
    Block block;
  };

  DemoWorld();

  static bool contains(int x, int y) { return x >= 0 && x < WIDTH && y >= 0 && y < HEIGHT; }
  // Puts a block (replacing what was there); false for a cell outside the grid or a colour
  // outside the palette.
  bool place(int x, int y, int colour, const QString& nick);
  // The cell; an empty block outside the grid.
  Block at(int x, int y) const;
  // Every non-empty cell, row by row.
  std::vector<PlacedBlock> blocks() const;
  void clear();

 private:
  std::vector<Block> m_cells;
};
