#pragma once
// A network bridge's discovery side on real UDP: bound to one loopback
// address, it answers each query datagram with its text.
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QObject>
#include <QUdpSocket>
#include <string>

namespace test_bridge {

class FakeBridgeResponder {
 public:
  FakeBridgeResponder(const std::string& ip, std::string query, std::string answer)
      : query_(std::move(query)), answer_(std::move(answer)) {
    bound_ = socket_.bind(QHostAddress(QString::fromStdString(ip)), 0);
    QObject::connect(&socket_, &QUdpSocket::readyRead, [this] {
      while (socket_.hasPendingDatagrams()) {
        const QNetworkDatagram d = socket_.receiveDatagram();
        if (d.data().toStdString() != query_) continue;
        ++queries_;
        socket_.writeDatagram(QByteArray::fromStdString(answer_), d.senderAddress(),
                              static_cast<quint16>(d.senderPort()));
      }
    });
  }
  bool Bound() const { return bound_; }
  uint16_t Port() const { return socket_.localPort(); }
  int QueriesSeen() const { return queries_; }

 private:
  std::string query_, answer_;
  QUdpSocket socket_;
  bool bound_ = false;
  int queries_ = 0;
};

}  // namespace test_bridge
