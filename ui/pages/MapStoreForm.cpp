#include "ui/pages/MapStoreForm.h"

MapStoreForm::MapStoreForm(QWidget* parent) : QWidget(parent) {}

MapStoreForm::~MapStoreForm() = default;

void MapStoreForm::attach(MainWindow* mainWindow) {
  m_mainWindow = mainWindow;
}

void MapStoreForm::reload() {}
