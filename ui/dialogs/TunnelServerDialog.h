#pragma once
// Lets the player pick the tunnel server ("line") of a new room from a table of measured
// delays, or leave the choice to the fastest one. Built on the stack for one modal run.
// User-interface thread only.

#include <QDialog>
#include <memory>

#include "core/lang/Array.h"
#include "webtask/api/TunnelServer.h"

namespace Ui {
class TunnelServerDialog;
}

class TunnelServerDialog : public QDialog {
  Q_OBJECT

 public:
  // Fills the table (row i is server i) and measures the delays once.
  TunnelServerDialog(const gt::core::Array<webtask::TunnelServer>& servers, QWidget* parent);
  ~TunnelServerDialog() override;

  // id < 0: automatic choice; otherwise selects that server's row.
  void setSelectedServer(long long id);
  // Runs the dialog; false when it was cancelled. Accepted: out is the selected server, or a
  // server with id -1 for the automatic choice.
  bool pickServer(webtask::TunnelServer* out);

  // Writes one measured delay per row; the fastest row (the upper one on a tie) gets
  // " (最快)" and becomes the selected server.
  void showDelays(const gt::core::Array<int>& delays);
  // How one delay reads in the table; fastest adds " (最快)".
  static QString delayText(int delay, bool fastest);

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private slots:
  void on_btnClose_clicked();
  void on_btnCancel_clicked();
  void on_btnOK_clicked();
  void on_checkBoxAutoSelect_stateChanged(int state);
  void on_btnCheckDelay_clicked();

 private:
  std::unique_ptr<Ui::TunnelServerDialog> ui;
  gt::core::Array<webtask::TunnelServer> m_tunnelServers;
};
