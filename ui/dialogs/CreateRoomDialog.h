#pragma once
// Creates a room: its name, capacity (the big room spends a room-capacity card), game version,
// optional password and tunnel server, picked by hand or automatically as the fastest. Built on
// the stack for one modal run over the hall. User-interface thread only.

#include <QDialog>
#include <memory>

class HallForm;

namespace Ui {
class CreateRoomDialog;
}

class CreateRoomDialog : public QDialog {
  Q_OBJECT

 public:
  CreateRoomDialog(HallForm* hallForm, QWidget* parent);
  ~CreateRoomDialog() override;

  // The chosen tunnel server; -1 while it is to be chosen automatically.
  long long tunnelServerId() const { return m_tunnelServerId; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private slots:
  void on_btnClose_clicked();
  void on_btnCancel_clicked();
  void on_btnTunnelServer_clicked();
  void on_checkBoxUsePwd_stateChanged(int state);
  void on_btnOK_clicked();
  void on_comboBoxCapacity_currentIndexChanged(int index);

 private:
  // Measures every tunnel server of the hall and returns the fastest one's id, or -1 when none
  // answered.
  long long _chooseFastestServer();
  void _showTunnelServer();

  std::unique_ptr<Ui::CreateRoomDialog> ui;
  HallForm* m_hallForm;
  long long m_tunnelServerId = -1;
};
