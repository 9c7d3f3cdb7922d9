/*
 * Wraps a socket it adopts as a child, turning incoming bytes into protocol messages line by line
 * and outgoing words into encoded writes. _finish marks the connection closed once and emits
 * closed; later sends and reads are ignored.
 */
#include "demo-game/DemoConnection.h"

#include <QTcpSocket>

DemoConnection::DemoConnection(QTcpSocket* socket, QObject* parent)
    : QObject(parent), m_socket(socket) {
  m_socket->setParent(this);
  connect(m_socket, &QTcpSocket::readyRead, this, &DemoConnection::_onReadyRead);
  connect(m_socket, &QTcpSocket::disconnected, this, &DemoConnection::_finish);
  connect(m_socket, &QTcpSocket::errorOccurred, this, [this] { _finish(); });
}

DemoConnection::~DemoConnection() {
  // Cutting the signal links first keeps abort from calling back into _finish during destruction.
  m_socket->disconnect(this);
  m_socket->abort();
}

void DemoConnection::send(const QString& word, const QStringList& fields) {
  if (m_closed) return;
  m_socket->write(DemoProtocol::encode(word, fields));
}

void DemoConnection::close() {
  if (m_closed) return;
  m_socket->flush();
  m_socket->disconnectFromHost();
  _finish();
}

void DemoConnection::_onReadyRead() {
  while (!m_closed && m_socket->bytesAvailable() > 0) {
    m_buffer += m_socket->read(DemoProtocol::MAX_LINE_BYTES);
    int end;
    // Checked again because a receiver of received may close the connection.
    while (!m_closed && (end = m_buffer.indexOf('\n')) >= 0) {
      const QByteArray line = m_buffer.left(end);
      m_buffer.remove(0, end + 1);
      DemoProtocol::Message message;
      if (DemoProtocol::decode(line, &message)) emit received(message);
    }
    // A partial line longer than MAX_LINE_BYTES ends the connection instead of growing the buffer.
    if (m_buffer.size() > DemoProtocol::MAX_LINE_BYTES) {
      m_socket->abort();
      _finish();
    }
  }
}

void DemoConnection::_finish() {
  if (m_closed) return;
  m_closed = true;
  m_buffer.clear();
  emit closed();
}
