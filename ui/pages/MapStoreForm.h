#pragma once
// The map store page of the main window: the service's maps twelve at a time as tiles, a type
// filter, paging and the link to publish a map. The current page and the page count live only in
// the page label ("page/count"). Owned by the main window's form. User-interface thread only.

#include <QWidget>
#include <memory>

#include "core/lang/Array.h"
#include "core/lang/String.h"
#include "webtask/api/GameMap.h"

class ClientSession;
class GameFlows;
class MapBriefForm;

namespace Ui {
class MapStoreForm;
}

class MapStoreForm : public QWidget {
  Q_OBJECT

 public:
  static constexpr int PAGE_SIZE = 12;
  // Tiles filled in one turn of the event loop: a tile's picture costs about a millisecond of
  // restyling, and a whole page at once would hold the window.
  static constexpr int TILES_PER_TURN = 4;

  explicit MapStoreForm(QWidget* parent = nullptr);
  ~MapStoreForm() override;

  // Called once by the main window.
  // Called once by the main window (neither null).
  void attach(ClientSession* session, GameFlows* flows);
  // Whether the map types or a page are on their way from the service, or the page's tiles are
  // still being filled.
  bool isBusy() const { return m_pageCall != 0 || m_typesCall != 0 || m_filled < PAGE_SIZE; }
  // Reads the map types again, then the page the label shows (after every login).
  void reload();
  // Reads the page the label shows again, with the chosen type.
  void refresh();
  // Tile i (0 to 11).
  MapBriefForm* tile(int index) const;

  // The label's page and count: count below 1 becomes 1, page is kept within 1..count.
  void setPage(int page, int count);
  int currentPage() const;
  int pageCount() const;

 private slots:
  void on_btnPageLeft_clicked();
  void on_btnPageRight_clicked();
  void on_comboBoxType_textActivated(const QString& text);
  void on_toolButton_clicked();

 private:
  void _reloadTypes();
  void _loadPage(const gt::core::String& type, int page);
  // Fills the next few tiles with the page's maps (the rest hidden); the others follow in later
  // turns of the loop. fill is the page's number among the fillings: a newer page stops an
  // older one's.
  void _fillTiles(int fill);
  // A tile asked for its map: the map's dialog, over the window.
  void _openMap(const webtask::GameMap& map);

  std::unique_ptr<Ui::MapStoreForm> ui;
  ClientSession* m_session = nullptr;
  GameFlows* m_flows = nullptr;
  quint64 m_pageCall = 0;
  quint64 m_typesCall = 0;
  MapBriefForm* m_tiles[PAGE_SIZE] = {};
  // The page being shown in the tiles, how many tiles are done, and the filling's number.
  gt::core::Array<webtask::GameMap> m_maps;
  int m_filled = PAGE_SIZE;
  int m_fill = 0;
};
