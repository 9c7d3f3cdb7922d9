#include "ui/pages/RoomForm.h"

RoomForm::RoomForm(QWidget* parent) : QWidget(parent) {}

RoomForm::~RoomForm() = default;

void RoomForm::attach(MainWindow* mainWindow, HallForm* hallForm) {
  m_mainWindow = mainWindow;
  m_hallForm = hallForm;
}

void RoomForm::enterRoom(long long roomId) {
  m_roomId = roomId;
  m_chatLines.clear();
}

void RoomForm::appendChatLine(const QString& text) {
  m_chatLines.append(text);
}

bool RoomForm::isGameRunning() const {
  return false;
}

void RoomForm::setGlobalChatVisible(bool) {}
