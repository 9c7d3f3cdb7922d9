#pragma once
// One map of the local resources page: the map's name, the date of its archive, and the buttons
// for its reset (back to the state of the archive) and deletion, which the page carries out.
// Owned by the local resources page, which replaces its rows after every install, uninstall or
// removal. User-interface thread only.

#include <QWidget>
#include <memory>

#include "webtask/game/LocalGameMap.h"

namespace Ui {
class LocalMapWidget;
}

class LocalMapWidget : public QWidget {
  Q_OBJECT

 public:
  explicit LocalMapWidget(const webtask::LocalGameMap& map, QWidget* parent = nullptr);
  ~LocalMapWidget() override;

  const webtask::LocalGameMap& map() const { return m_map; }

 signals:
  // The player asked to put map back to the state of its archive, or to delete it.
  void resetRequested(const webtask::LocalGameMap& map);
  void removeRequested(const webtask::LocalGameMap& map);

 private slots:
  void on_btnReinstall_clicked();
  void on_btnUninstall_clicked();

 private:
  std::unique_ptr<Ui::LocalMapWidget> ui;
  webtask::LocalGameMap m_map;
};
