#include "ui/pages/LocalResourceForm.h"

LocalResourceForm::LocalResourceForm(QWidget* parent) : QWidget(parent) {}

LocalResourceForm::~LocalResourceForm() = default;

void LocalResourceForm::attach(MainWindow* mainWindow) {
  m_mainWindow = mainWindow;
}

void LocalResourceForm::reload() {}
