/*
 * Shows one installed map's name and its archive's last write date, and hands the map back through
 * a signal for either button; the page carries out the reset or removal.
 */
#include "ui/widgets/LocalMapWidget.h"

#include "core/io/FileSystem.h"
#include "core/lang/DateTime.h"
#include "ui/text/QtText.h"
#include "ui_LocalMapWidget.h"

LocalMapWidget::LocalMapWidget(const webtask::LocalGameMap& map, QWidget* parent)
    : QWidget(parent), ui(new Ui::LocalMapWidget), m_map(map) {
  ui->setupUi(this);
  ui->labelCaption->setText(toQString(map.name()));
  ui->labelDate->setText(toQString(
      gt::core::DateTime(gt::core::FileSystem::lastWriteTime(map.archivePath())).toDateString()));
}

LocalMapWidget::~LocalMapWidget() = default;

void LocalMapWidget::on_btnReinstall_clicked() {
  emit resetRequested(m_map);
}

void LocalMapWidget::on_btnUninstall_clicked() {
  emit removeRequested(m_map);
}
