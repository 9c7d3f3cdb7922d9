#pragma once
// One TCP connection of the demo game's line protocol (a joined player at the host, or the
// host at a joiner): cuts the byte stream into messages and sends messages. Owns its socket;
// the owner deletes it after closed(). Event-loop thread only.

#include <QObject>

#include "demo-game/DemoProtocol.h"

class QTcpSocket;

class DemoConnection : public QObject {
  Q_OBJECT

 public:
  // Takes the socket over (reparents it).
  explicit DemoConnection(QTcpSocket* socket, QObject* parent = nullptr);
  ~DemoConnection() override;

  void send(const QString& word, const QStringList& fields = QStringList());
  // Ends the connection; closed() follows once.
  void close();
  bool isOpen() const { return !m_closed; }
  QTcpSocket* socket() const { return m_socket; }

 signals:
  void received(const DemoProtocol::Message& message);
  // The peer went away, the stream broke the protocol, or close() was called.
  void closed();

 private:
  void _onReadyRead();
  void _finish();

  QTcpSocket* m_socket;
  QByteArray m_buffer;
  bool m_closed = false;
};
