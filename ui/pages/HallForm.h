#pragma once
// The hall page of the main window: the rooms of the service sixteen to a page, filtered by game
// version, tunnel server and a search text; joining (in the rows), creating a room, and making a
// room's game version ready locally. Owned by the main window's form. User-interface thread only.

#include <QWidget>
#include <memory>

#include "core/lang/Array.h"
#include "core/lang/String.h"
#include "webtask/api/GameVersion.h"
#include "webtask/api/TunnelServer.h"

class MainWindow;
class RoomBriefForm;

namespace Ui {
class HallForm;
}

class HallForm : public QWidget {
  Q_OBJECT

 public:
  static constexpr int ROOMS_PER_PAGE = 16;

  explicit HallForm(QWidget* parent = nullptr);
  ~HallForm() override;

  // Called once by the main window (not null); attaches the chat input in hall mode.
  void attach(MainWindow* mainWindow);
  MainWindow* mainWindow() const { return m_mainWindow; }
  // Loads the game versions and the tunnel servers, selects "all" in both filters, clears the
  // search text and loads the first page (after every login and on "刷新").
  void reload();
  // Reads the shown page again with the filters as they are, for a user who comes back from a
  // room whose row has changed or gone; when the service cannot be asked the rows stay as they
  // were, without a message.
  void refreshPage();
  // Shows the global-chat toggle of the page's chat input as visible or not.
  void setGlobalChatVisible(bool visible);

  const gt::core::Array<webtask::GameVersion>& gameVersions() const { return m_gameVersions; }
  // The active tunnel servers.
  const gt::core::Array<webtask::TunnelServer>& tunnelServers() const { return m_tunnelServers; }
  const webtask::GameVersion* findGameVersion(long long id) const;
  const webtask::TunnelServer* findTunnelServer(long long id) const;
  // Makes the game version usable here: offers its download, installs it and brings its files
  // up to date. False when it is not usable (the user has been told why, or declined).
  bool prepareGameVersion(long long id);

  // Row i of the page.
  RoomBriefForm* roomBriefForm(int i) const;

 private slots:
  void on_toolButtonCreateRoom_clicked();
  void on_toolButtonRefreshAll_clicked();
  void on_btnPageLeft_clicked();
  void on_btnPageRight_clicked();
  void on_toolButtonSearchRoomBriefs_clicked();
  void on_comboBoxGameVersion_activated(int index);
  void on_comboBoxNetwork_activated(int index);
  void on_lineEditKeywords_returnPressed();

 private:
  void _loadGameVersions();
  void _loadTunnelServers();
  // The page is kept only in "labelPage" as "page/pages".
  void _setPage(int page, int pages);
  int _currentPage() const;
  int _pageCount() const;
  void _loadCurrentPage();
  // False when the service could not be asked: the rows stay, and unless quiet the user is told.
  [[nodiscard]] bool _loadPage(long long gameVersionId, long long tunnelServerId,
                               const gt::core::String& caption, int page, bool quiet);

  std::unique_ptr<Ui::HallForm> ui;
  MainWindow* m_mainWindow = nullptr;
  gt::core::Array<webtask::GameVersion> m_gameVersions;
  gt::core::Array<webtask::TunnelServer> m_tunnelServers;
  RoomBriefForm* m_rows[ROOMS_PER_PAGE];
};
