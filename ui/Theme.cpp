#include "ui/Theme.h"

#include <QApplication>
#include <QFile>
#include <QIcon>

// The pictures are compiled into this static library; the registration has to be pulled in by
// hand, or the linker drops it.
static void initResources() {
  Q_INIT_RESOURCE(resources);
}

void installTheme(QApplication& application) {
  initResources();
  QFile sheet(QStringLiteral(":/style/vantorel.qss"));
  if (sheet.open(QIODevice::ReadOnly))
    application.setStyleSheet(QString::fromUtf8(sheet.readAll()));
  application.setWindowIcon(QIcon(QStringLiteral(":/resources/icon_logo.png")));
}
