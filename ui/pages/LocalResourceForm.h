#pragma once
// The local resources page of the main window: the game versions present on disk and, for the
// selected one, its maps as rows that can be reset or deleted. Owned by the main window's form;
// the main window reloads it after every login, install, uninstall or removal. User-interface
// thread only.

#include <QWidget>
#include <memory>

#include "core/lang/Array.h"

class LocalMapWidget;
class GameFlows;

namespace webtask {
class LocalGameMap;
}

namespace Ui {
class LocalResourceForm;
}

class LocalResourceForm : public QWidget {
  Q_OBJECT

 public:
  // Item data role of "listGameVersion": the version's name.
  static constexpr int ROLE_VERSION_NAME = Qt::UserRole;

  explicit LocalResourceForm(QWidget* parent = nullptr);
  ~LocalResourceForm() override;

  // Called once by the main window.
  void attach(GameFlows* flows);
  // Lists the local versions again, keeps the selected row where it still exists (else the
  // first) and with it lists that version's maps again.
  void reload();
  // The map rows shown now.
  const gt::core::Array<LocalMapWidget*>& mapWidgets() const { return m_mapWidgets; }

 private slots:
  void on_listGameVersion_currentTextChanged(const QString& text);

 private:
  void _clearMaps();
  // A row's buttons: asks the player, then runs the flow.
  void _resetMap(const webtask::LocalGameMap& row);
  void _removeMap(const webtask::LocalGameMap& row);

  std::unique_ptr<Ui::LocalResourceForm> ui;
  GameFlows* m_flows = nullptr;
  gt::core::Array<LocalMapWidget*> m_mapWidgets;
};
