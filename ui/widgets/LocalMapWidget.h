#pragma once
// One map of the local resources page: the map's name, the date of its archive, and its reset
// (back to the state of the archive) and deletion. Owned by the local resources page, which
// replaces its rows after every install, uninstall or removal. User-interface thread only.

#include <QWidget>
#include <memory>

#include "webtask/game/LocalGameMap.h"

class GameFlows;

namespace Ui {
class LocalMapWidget;
}

class LocalMapWidget : public QWidget {
  Q_OBJECT

 public:
  LocalMapWidget(const webtask::LocalGameMap& map, GameFlows* flows, QWidget* parent = nullptr);
  ~LocalMapWidget() override;

  const webtask::LocalGameMap& map() const { return m_map; }

 private slots:
  void on_btnReinstall_clicked();
  void on_btnUninstall_clicked();

 private:
  std::unique_ptr<Ui::LocalMapWidget> ui;
  webtask::LocalGameMap m_map;
  GameFlows* m_flows;
};
