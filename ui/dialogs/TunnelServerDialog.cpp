/*
 * Shows one table row per tunnel server, in the order given, and lets the player pick a row or the
 * automatic choice. Measuring runs from the constructor and from the check button. It joins each
 * domain and port into an address, passes the list to a DelayDetector and writes the results
 * through showDelays, which selects the fastest row via setSelectedServer. pickServer reads the
 * selected row after exec. It reports id -1 when the auto-select box is checked or no row is
 * selected.
 */
#include "ui/dialogs/TunnelServerDialog.h"

#include <QHeaderView>
#include <QTableWidgetItem>

#include "core/lang/Assert.h"
#include "ui/text/QtText.h"
#include "ui/widgets/WindowMove.h"
#include "ui_TunnelServerDialog.h"
#include "webtask/game/DelayDetector.h"

using gt::core::Array;
using gt::core::String;

namespace {

const int DETECTOR_THREADS = 10;

}  // namespace

TunnelServerDialog::TunnelServerDialog(const Array<webtask::TunnelServer>& servers, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      ui(new Ui::TunnelServerDialog),
      m_tunnelServers(servers) {
  setAttribute(Qt::WA_TranslucentBackground);
  ui->setupUi(this);
  QTableWidget* table = ui->tabTunnelServer;
  table->setColumnCount(3);
  table->setHorizontalHeaderLabels({QStringLiteral("线路"), QStringLiteral("延迟"), QString()});
  table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  table->setColumnWidth(0, 200);
  table->setColumnWidth(1, 100);
  // The third column is an empty filler with width 0. As the stretched last section it takes the
  // spare width, so the first two columns keep 200 and 100.
  table->setColumnWidth(2, 0);
  table->horizontalHeader()->setStretchLastSection(true);
  table->verticalHeader()->setVisible(false);
  table->setRowCount(m_tunnelServers.count());
  for (int row = 0; row < m_tunnelServers.count(); ++row) {
    table->setItem(row, 0, new QTableWidgetItem(toQString(m_tunnelServers[row].caption)));
    table->setItem(row, 1, new QTableWidgetItem(QStringLiteral("-")));
    table->setItem(row, 2, new QTableWidgetItem());
  }
  // The delays are measured during construction, before the dialog is shown.
  on_btnCheckDelay_clicked();
}

TunnelServerDialog::~TunnelServerDialog() = default;

QString TunnelServerDialog::delayText(int delay, bool fastest) {
  // RESOLVE_FAILED is tested before the general negative case, so it keeps its own text. For
  // example, a delay of 80 reads "80ms", or "80ms (最快)" in the fastest row, and any other negative
  // value reads "连接失败".
  if (delay == webtask::DelayDetector::RESOLVE_FAILED) return QStringLiteral("解析失败");
  if (delay < 0) return QStringLiteral("连接失败");
  return fastest ? QStringLiteral("%1ms (最快)").arg(delay) : QStringLiteral("%1ms").arg(delay);
}

void TunnelServerDialog::on_btnCheckDelay_clicked() {
  // With no servers there is nothing to measure and the button is left as it is.
  if (m_tunnelServers.isEmpty()) return;
  GT_ASSERT(m_tunnelServers.count() == ui->tabTunnelServer->rowCount());
  ui->btnCheckDelay->setEnabled(false);
  const QString text = ui->btnCheckDelay->text();
  ui->btnCheckDelay->setText(QStringLiteral("请稍候"));
  // Paints the waiting text at once, because the measurement below runs on this thread before
  // control returns to the event loop.
  ui->btnCheckDelay->repaint();
  Array<String> addresses;
  for (const webtask::TunnelServer& server : m_tunnelServers)
    addresses.append(server.domain + u":" + String::valueOf(server.connect_port));
  Array<int> delays;
  {
    webtask::DelayDetector detector(DETECTOR_THREADS);
    detector.ping(addresses, &delays);
  }
  GT_ASSERT(delays.count() == ui->tabTunnelServer->rowCount());
  showDelays(delays);
  ui->btnCheckDelay->setEnabled(true);
  ui->btnCheckDelay->setText(text);
}

void TunnelServerDialog::showDelays(const Array<int>& delays) {
  QTableWidget* table = ui->tabTunnelServer;
  const int fastest = webtask::DelayDetector::bestIndex(delays);
  for (int row = 0; row < delays.count() && row < table->rowCount(); ++row)
    table->item(row, 1)->setText(delayText(delays[row], row == fastest));
  // A fastest index outside the server list leaves the selection as it was.
  if (fastest >= 0 && fastest < m_tunnelServers.count())
    setSelectedServer(m_tunnelServers[fastest].id);
}

void TunnelServerDialog::setSelectedServer(long long id) {
  // A real id (>= 0) unchecks the automatic choice, so each measurement turns it off by selecting
  // the fastest row.
  ui->checkBoxAutoSelect->setChecked(id < 0);
  // setChecked emits no stateChanged when the state stays the same, so the handler is called
  // directly to keep the table's enabled state in step.
  on_checkBoxAutoSelect_stateChanged(ui->checkBoxAutoSelect->checkState());
  QTableWidget* table = ui->tabTunnelServer;
  table->clearSelection();
  // Every cell of the matching row is selected; with an id that no server has, no row stays
  // selected.
  for (int row = 0; row < m_tunnelServers.count(); ++row) {
    const bool selected = m_tunnelServers[row].id == id;
    for (int column = 0; column < table->columnCount(); ++column) {
      if (QTableWidgetItem* item = table->item(row, column)) item->setSelected(selected);
    }
  }
}

bool TunnelServerDialog::pickServer(webtask::TunnelServer* out) {
  if (exec() != QDialog::Accepted) return false;
  QTableWidget* table = ui->tabTunnelServer;
  // Only column 0's selection is read, and the first selected row wins.
  if (!ui->checkBoxAutoSelect->isChecked()) {
    for (int row = 0; row < m_tunnelServers.count(); ++row) {
      QTableWidgetItem* first = table->item(row, 0);
      if (first && first->isSelected()) {
        *out = m_tunnelServers[row];
        return true;
      }
    }
  }
  *out = webtask::TunnelServer();
  out->id = -1;
  return true;
}

void TunnelServerDialog::mousePressEvent(QMouseEvent* event) {
  if (!startMoveFromStrip(this, event, ui->imgBanner)) QDialog::mousePressEvent(event);
}

void TunnelServerDialog::on_btnClose_clicked() {
  reject();
}

void TunnelServerDialog::on_btnCancel_clicked() {
  reject();
}

void TunnelServerDialog::on_btnOK_clicked() {
  accept();
}

void TunnelServerDialog::on_checkBoxAutoSelect_stateChanged(int) {
  ui->tabTunnelServer->setEnabled(!ui->checkBoxAutoSelect->isChecked());
}
