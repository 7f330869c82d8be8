// A loopback HTTP/1.1 update service for the update check's tests: each request gets the answer
// its handler gives; an answer can be held back until the test releases it, stream a body that
// goes on until the client stops reading, trickle one byte at a time, or have a head that never ends.
#pragma once

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quor_veldra::test {

/// One answer of the fake service.
struct ServiceReply {
    int status = 200;
    std::string reason = "OK";
    std::string body;
    /// Extra header lines, "Name: value".
    std::vector<std::string> headers{};
    /// Filler bytes streamed after `body` (with `announce_length`, counted in Content-Length;
    /// without it, the body ends only when the connection does).
    std::size_t stream = 0;
    bool announce_length = true;
    /// The streamed bytes go one at a time with this pause before each (none: as fast as read).
    std::optional<std::chrono::milliseconds> trickle{};
    /// The head does not end: header lines (`stream` bytes of them) follow the status line.
    bool endless_head = false;
};

class FakeUpdateService {
  public:
    using Handler = std::function<ServiceReply(const std::string& request)>;

    explicit FakeUpdateService(Handler handler) : handler_(std::move(handler)) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (auto* socket = server_.nextPendingConnection()) serve(socket);
        });
    }
    FakeUpdateService(int status, std::string reason, std::string body)
        : FakeUpdateService([reply = ServiceReply{status, std::move(reason), std::move(body)}](
                                const std::string&) { return reply; }) {}

    [[nodiscard]] std::string base_url() const {
        return "http://127.0.0.1:" + std::to_string(server_.serverPort());
    }
    [[nodiscard]] int port() const { return server_.serverPort(); }

    /// Answers only once `release` is called (the requests are still recorded at once).
    void hold() { held_ = true; }
    void release() {
        held_ = false;
        auto waiting = std::move(waiting_);
        for (auto& [socket, request] : waiting) {
            if (socket) answer(socket, request);
        }
    }

    /// Every request's head, in arrival order.
    std::vector<std::string> requests;
    /// Connections that the client closed before the whole answer was sent.
    int cut_short = 0;
    /// Body bytes handed to the connections.
    std::size_t body_sent = 0;
    /// Header-line bytes of endless heads handed to the connections.
    std::size_t head_sent = 0;

  private:
    struct Connection {
        std::string pending;
        std::size_t to_send = 0;  // filler bytes still to stream
        bool head = false;        // the filler is header lines
        bool done = false;
        std::unique_ptr<QTimer> pace;
    };

    void serve(QTcpSocket* socket) {
        auto state = std::make_shared<Connection>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, state] {
            state->pending += socket->readAll().toStdString();
            auto end = state->pending.find("\r\n\r\n");
            if (end == std::string::npos) return;
            auto request = state->pending.substr(0, end + 4);
            state->pending.erase(0, end + 4);
            requests.push_back(request);
            states_[socket] = state;
            if (held_) {
                waiting_.emplace_back(QPointer<QTcpSocket>(socket), request);
                return;
            }
            answer(socket, request);
        });
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket,
                         [this, socket, state] { feed(socket, *state); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket, state] {
            if (!state->done) ++cut_short;
            states_.erase(socket);
            socket->deleteLater();
        });
    }

    void answer(QTcpSocket* socket, const std::string& request) {
        auto found = states_.find(socket);
        if (found == states_.end()) return;  // the client has gone
        auto& state = *found->second;
        auto reply = handler_(request);
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
        state.to_send = reply.stream;
        state.head = reply.endless_head;
        if (state.head) {
            socket->write(head.data(), static_cast<qint64>(head.size()));
        } else {
            head += "Content-Type: application/json\r\nConnection: close\r\n";
            for (const auto& h : reply.headers) head += h + "\r\n";
            if (reply.announce_length || reply.stream == 0)
                head += "Content-Length: " + std::to_string(reply.body.size() + reply.stream) + "\r\n";
            head += "\r\n";
            socket->write(head.data(), static_cast<qint64>(head.size()));
            socket->write(reply.body.data(), static_cast<qint64>(reply.body.size()));
            body_sent += reply.body.size();
        }
        if (reply.trickle) {
            state.pace = std::make_unique<QTimer>();
            QObject::connect(state.pace.get(), &QTimer::timeout, socket, [this, socket, &state] {
                if (state.to_send == 0) return;
                const char byte = state.head ? 'a' : ' ';
                socket->write(&byte, 1);
                --state.to_send;
                (state.head ? head_sent : body_sent) += 1;
                if (state.to_send == 0) feed(socket, state);
            });
            state.pace->start(*reply.trickle);
            return;
        }
        feed(socket, state);
    }

    // Streams filler while the client keeps reading, a little ahead of it.
    void feed(QTcpSocket* socket, Connection& state) {
        static const std::string chunk(64 * 1024, ' ');
        static const std::string lines = [] {
            std::string line = "X-Filler: " + std::string(100, 'a') + "\r\n";
            std::string all;
            while (all.size() + line.size() <= 64 * 1024) all += line;
            return all;
        }();
        const auto& filler = state.head ? lines : chunk;
        while (!state.pace && state.to_send > 0 && socket->bytesToWrite() < 256 * 1024) {
            auto n = std::min(filler.size(), state.to_send);
            socket->write(filler.data(), static_cast<qint64>(n));
            state.to_send -= n;
            (state.head ? head_sent : body_sent) += n;
        }
        if (state.to_send == 0 && !state.done && socket->bytesToWrite() == 0 && socket->isOpen()) {
            state.done = true;
            socket->disconnectFromHost();
        }
    }

    Handler handler_;
    bool held_ = false;
    std::vector<std::pair<QPointer<QTcpSocket>, std::string>> waiting_;
    std::map<QTcpSocket*, std::shared_ptr<Connection>> states_;
    // Goes first: its connections, its children, report their end to the handlers above as they go.
    QTcpServer server_;
};

}  // namespace quor_veldra::test
