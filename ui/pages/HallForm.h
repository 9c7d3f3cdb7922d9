#pragma once
// The hall page of the main window: the rooms of the service sixteen to a page, filtered by game
// version, tunnel server and a search text; joining a room (asked for by its row), creating a
// room. Every call to the service runs through the session; the page stays as it was until the
// answer comes. Owned by the main window's form. User-interface thread only.

#include <QWidget>
#include <memory>

#include "core/lang/Array.h"
#include "core/lang/String.h"
#include "webtask/api/GameVersion.h"
#include "webtask/api/RoomBrief.h"
#include "webtask/api/TunnelServer.h"

class ClientSession;
class GameFlows;
class ChatInputForm;
class RoomBriefForm;

namespace Ui {
class HallForm;
}

class HallForm : public QWidget {
  Q_OBJECT

 public:
  static constexpr int ROOMS_PER_PAGE = 16;
  // The service's answer to "join_room" when the room is full.
  static constexpr int CODE_ROOM_FULL = 401;

  explicit HallForm(QWidget* parent = nullptr);
  ~HallForm() override;

  // Called once by the main window (neither null); attaches the chat input in hall mode.
  void attach(ClientSession* session, GameFlows* flows);
  // Loads the game versions and the tunnel servers, selects "all" in both filters, clears the
  // search text and loads the first page (after every login and on "刷新").
  void reload();
  // Reads the shown page again with the filters as they are, for a user who comes back from a
  // room whose row has changed or gone; when the service cannot be asked the rows stay as they
  // were, without a message.
  void refreshPage();
  // Shows the global-chat toggle of the page's chat input as visible or not.
  void setGlobalChatVisible(bool visible);
  ChatInputForm* chatInput() const;

  // The lists the session holds (read by the last reload).
  const gt::core::Array<webtask::GameVersion>& gameVersions() const;
  const gt::core::Array<webtask::TunnelServer>& tunnelServers() const;
  const webtask::GameVersion* findGameVersion(long long id) const;
  const webtask::TunnelServer* findTunnelServer(long long id) const;

  // Joins the room of the row showing roomId: asks what the service's list can tell first (the
  // password of a locked room, a join card for a full one), then joins, then makes the room's
  // game version ready; a version the player declines leaves the room again.
  void join(long long roomId);
  // Whether a page, the lists, a join or a chat message are waiting for the service.
  bool isBusy() const;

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
  void _showGameVersions();
  void _showTunnelServers();
  // The page is kept only in "labelPage" as "page/pages".
  void _setPage(int page, int pages);
  int _currentPage() const;
  int _pageCount() const;
  void _loadCurrentPage();
  // Reads a page; unless quiet a failure is told. then (may be empty) runs after a success.
  void _loadPage(long long gameVersionId, long long tunnelServerId, const gt::core::String& caption,
                 int page, bool quiet, std::function<void()> then = nullptr);
  // The join's steps.
  void _joinWith(const webtask::RoomBrief& brief, const gt::core::String& pwd, bool useCard);
  void _onJoined(const webtask::RoomBrief& brief);
  void _setJoining(bool joining);

  std::unique_ptr<Ui::HallForm> ui;
  ClientSession* m_session = nullptr;
  GameFlows* m_flows = nullptr;
  RoomBriefForm* m_rows[ROOMS_PER_PAGE];
  quint64 m_pageCall = 0;
  int m_listCalls = 0;
  bool m_joining = false;
};
