#pragma once
// One room of the hall's list: its state, name, game version, players, delay and the join button
// (with the lock when the room has a password). The button asks the hall to join
// (joinRequested); the row runs nothing itself. Owned by the hall's form. User-interface thread
// only.

#include <QWidget>
#include <memory>

#include "webtask/api/GameVersion.h"
#include "webtask/api/RoomBrief.h"

namespace Ui {
class RoomBriefForm;
}

class RoomBriefForm : public QWidget {
  Q_OBJECT

 public:
  explicit RoomBriefForm(QWidget* parent = nullptr);
  ~RoomBriefForm() override;

  // Shows brief; version is the room's game version when the service listed it (may be null).
  void setRoomBrief(const webtask::RoomBrief& brief, const webtask::GameVersion* version);
  const webtask::RoomBrief& roomBrief() const { return m_brief; }

 signals:
  void joinRequested(long long roomId);

 private slots:
  void on_toolButtonJoin_clicked();

 private:
  std::unique_ptr<Ui::RoomBriefForm> ui;
  webtask::RoomBrief m_brief;
};
