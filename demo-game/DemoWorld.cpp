/*
 * Keeps the grid in one vector, row by row, with cell (x, y) at index y * WIDTH + x; for example,
 * (3, 2) is index 35.
 */
#include "demo-game/DemoWorld.h"

DemoWorld::DemoWorld() : m_cells(WIDTH * HEIGHT) {}

bool DemoWorld::place(int x, int y, int colour, const QString& nick) {
  // Rejecting a negative colour means place can never empty a cell; only clear empties cells.
  if (!contains(x, y) || colour < 0 || colour >= COLOURS) return false;
  Block& cell = m_cells[y * WIDTH + x];
  cell.colour = colour;
  cell.nick = nick;
  return true;
}

DemoWorld::Block DemoWorld::at(int x, int y) const {
  if (!contains(x, y)) return Block();
  return m_cells[y * WIDTH + x];
}

std::vector<DemoWorld::PlacedBlock> DemoWorld::blocks() const {
  std::vector<PlacedBlock> out;
  for (int y = 0; y < HEIGHT; ++y) {
    for (int x = 0; x < WIDTH; ++x) {
      const Block& cell = m_cells[y * WIDTH + x];
      if (cell.colour >= 0) out.push_back({x, y, cell});
    }
  }
  return out;
}

void DemoWorld::clear() {
  m_cells.assign(WIDTH * HEIGHT, Block());
}
