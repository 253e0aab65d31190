// One copy of the program per user: the first copy holds a lock file and
// listens on a local socket in the user's runtime folder; a later copy sends
// it a message instead of starting. A copy that died leaves a lock that the
// next one takes over.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;
class QWidget;

namespace Tracebench {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // Tries to become the first copy of that identifier for this user.
    explicit SingleInstance(const QString& identifier, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Another copy holds the guard.
    bool isRunning() const { return _otherCopy; }
    // Sends the message to the first copy and waits for its receipt; true
    // when it was delivered within the time. The first copy's answer, when
    // it gives one, goes to answer.
    bool sendMessage(const QString& message, int timeoutMs, QString* answer = nullptr);
    // The window the first copy brings to the front when it receives its own
    // identifier as the message, alone or as the first of its lines; other
    // messages are ignored.
    void setActivationWindow(QWidget* window, bool activateOnMessage = true);
    // What the first copy answers a message with (nothing unless set).
    void setAnswer(std::function<QString(const QString& message)> answer) { _answer = std::move(answer); }

    QString socketPath() const { return _socketPath; }
    QString lockPath() const { return _lockPath; }

    // The user's runtime folder when it is private to the user, else a
    // private folder of ours in the temporary folder; empty when neither can
    // be had.
    static QString PrivateRuntimeFolder();

signals:
    void messageReceived(const QString& message);

private:
    void AcceptConnections();
    void ReadFrom(QLocalSocket* socket);
    void ActivateWindow();

    QString _identifier;
    QString _lockPath;
    QString _socketPath;
    std::unique_ptr<QLockFile> _lock;
    QLocalServer* _server = nullptr;
    bool _otherCopy = false;
    QPointer<QWidget> _window;
    bool _activateOnMessage = false;
    std::function<QString(const QString&)> _answer;
};

} // namespace Tracebench
