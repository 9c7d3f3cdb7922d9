#pragma once
// One room of the hall's list: its state, name, game version, players, delay and the join button
// (with the lock when the room has a password). Joining runs here. Owned by the hall's form.
// User-interface thread only.

#include <QWidget>
#include <memory>

#include "webtask/api/RoomBrief.h"

class HallForm;

namespace Ui {
class RoomBriefForm;
}

class RoomBriefForm : public QWidget {
  Q_OBJECT

 public:
  explicit RoomBriefForm(QWidget* parent = nullptr);
  ~RoomBriefForm() override;

  // Called once by the hall (not null).
  void setHallForm(HallForm* hallForm);
  void setRoomBrief(const webtask::RoomBrief& brief);
  const webtask::RoomBrief& roomBrief() const { return m_brief; }

 private slots:
  void on_toolButtonJoin_clicked();

 private:
  std::unique_ptr<Ui::RoomBriefForm> ui;
  HallForm* m_hallForm = nullptr;
  webtask::RoomBrief m_brief;
};
