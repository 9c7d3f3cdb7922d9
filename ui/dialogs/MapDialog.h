#pragma once
// The map's own window, opened from a store tile: its description, the installed game versions
// it fits, and its download and installation into the chosen one. Modal, with the main window
// as parent. User-interface thread only.

#include <QDialog>
#include <memory>

#include "webtask/api/GameMap.h"

class GameFlows;

namespace Ui {
class MapDialog;
}

class MapDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int DESCRIPTION_LIMIT_MS = 10000;
  // Item data roles of "comboBoxGameVersion": the saves folder (the item's data) and the
  // version's name.
  static constexpr int ROLE_SAVES_FOLDER = Qt::UserRole;
  static constexpr int ROLE_VERSION_NAME = Qt::UserRole + 1;

  // Starts reading the description (shown when it arrives, within DESCRIPTION_LIMIT_MS) and
  // lists the installed versions whose release one of the map's version patterns matches.
  // flows must not be null; the dialog shows over parent.
  MapDialog(const webtask::GameMap& map, GameFlows* flows, QWidget* parent);
  ~MapDialog() override;

  // True once the description's request has ended, shown or not.
  bool isDescriptionLoaded() const { return m_descriptionLoaded; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private slots:
  void on_btnClose_clicked();
  void on_btnCancel_clicked();
  void on_btnOK_clicked();
  void on_comboBoxGameVersion_currentIndexChanged(int index);

 private:
  void _loadDescription();
  void _listVersions();

  std::unique_ptr<Ui::MapDialog> ui;
  webtask::GameMap m_map;
  GameFlows* m_flows;
  bool m_descriptionLoaded = false;
};
