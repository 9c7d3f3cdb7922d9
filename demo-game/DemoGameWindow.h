#pragma once
// The demo game's window: the player's nick, "对局域网开放" (and closing the LAN world again),
// an address with "加入" and the worlds heard on the LAN (a click joins one), the world's grid (a
// click places a block of the player's colour) and the chat. A view over the DemoGame it owns;
// user-interface thread.

#include <QWidget>

class DemoGame;
class DemoGridWidget;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

class DemoGameWindow : public QWidget {
  Q_OBJECT

 public:
  explicit DemoGameWindow(const QString& nick, QWidget* parent = nullptr);
  // The game goes first, without telling this half-destroyed window about its last events.
  ~DemoGameWindow() override;

  DemoGame* game() const { return m_game; }
  QPushButton* openLanButton() const { return m_btnOpenLan; }
  QPushButton* joinButton() const { return m_btnJoin; }
  QLineEdit* addressEdit() const { return m_editAddress; }
  // One row per world heard on the LAN ("NAME  HOST:PORT", the address as the row's user data),
  // or one disabled row while none is heard.
  QListWidget* lanList() const { return m_listLan; }
  QLineEdit* chatEdit() const { return m_editChat; }
  DemoGridWidget* grid() const { return m_grid; }
  QListWidget* chatList() const { return m_listChat; }
  QLabel* statusLabel() const { return m_labelStatus; }

 private:
  void _on_btnOpenLan_clicked();
  void _on_btnJoin_clicked();
  void _on_lanWorld_clicked(QListWidgetItem* item);
  void _refreshLanList();
  void _on_say();
  void _addLine(const QString& line);
  void _refresh();

  DemoGame* m_game;
  QLabel* m_labelNick;
  QLabel* m_labelStatus;
  QPushButton* m_btnOpenLan;
  QLineEdit* m_editAddress;
  QPushButton* m_btnJoin;
  QListWidget* m_listLan;
  DemoGridWidget* m_grid;
  QListWidget* m_listChat;
  QLineEdit* m_editChat;
  QPushButton* m_btnSay;
};
