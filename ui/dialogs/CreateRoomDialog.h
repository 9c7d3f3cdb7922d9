#pragma once
// Creates a room: its name, capacity (the big room spends a room-capacity card), game version,
// optional password and tunnel server, picked by hand or automatically as the fastest. Built on
// the stack for one modal run over the hall. User-interface thread only.

#include <QDialog>
#include <functional>
#include <memory>

#include "core/lang/String.h"

class ClientSession;
class GameFlows;

namespace Ui {
class CreateRoomDialog;
}

class CreateRoomDialog : public QDialog {
  Q_OBJECT

 public:
  // session and flows must not be null.
  CreateRoomDialog(ClientSession* session, GameFlows* flows, QWidget* parent);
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
  // What the player asked for, as it stood at the click.
  struct Request {
    long long gameVersionId = -1;
    gt::core::String caption;
    gt::core::String password;
    bool bigRoom = false;
  };

  // Measures every tunnel server of the hall on a worker; chosen hears the fastest one's id, or
  // -1 when none answered.
  void _chooseFastestServer(std::function<void(long long serverId)> chosen);
  void _showTunnelServer();
  // The steps after the click, each when the one before has ended: the version is made ready,
  // the line chosen, the cards of a big room checked, and the room created.
  void _onVersionReady(const Request& request);
  void _checkCards(const Request& request);
  void _create(const Request& request);
  void _setWaiting(bool waiting);

  std::unique_ptr<Ui::CreateRoomDialog> ui;
  ClientSession* m_session;
  GameFlows* m_flows;
  long long m_tunnelServerId = -1;
};
