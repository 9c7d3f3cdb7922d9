#include "ui/pages/HallForm.h"

HallForm::HallForm(QWidget* parent) : QWidget(parent) {}

HallForm::~HallForm() = default;

void HallForm::attach(MainWindow* mainWindow) {
  m_mainWindow = mainWindow;
}

void HallForm::reload() {}

void HallForm::setGlobalChatVisible(bool) {}
