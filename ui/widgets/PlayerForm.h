#pragma once
// One player of the room page: the nick, the host mark and a picture of the player's game state.
// Owned by the room page's form. User-interface thread only.

#include <QWidget>
#include <memory>

#include "webtask/api/Player.h"

namespace Ui {
class PlayerForm;
}

class PlayerForm : public QWidget {
  Q_OBJECT

 public:
  explicit PlayerForm(QWidget* parent = nullptr);
  ~PlayerForm() override;

  void showPlayer(const webtask::Player& player, bool isHost);
  const webtask::Player& player() const { return m_player; }

  // The "playerStatus" property for a state number (0 not running, 1 running without a LAN
  // link, 2 linked): "ready", "chose_map"/"search_map", "create"/"join"; unknown numbers count
  // as 0.
  static QString statusName(int status, bool isHost);

 private:
  std::unique_ptr<Ui::PlayerForm> ui;
  webtask::Player m_player;
};
