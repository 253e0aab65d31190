/*
 * Makes one process per user the first copy and carries short framed messages to it from later
 * ones. The constructor settles the role: it takes the lock, clears a leftover socket, then
 * listens, and a process that fails to get the lock has no server and can only send. On the
 * listening side a connection passes from AcceptConnections to ReadFrom, which answers the peer
 * and then emits messageReceived; this needs a running event loop. sendMessage is the blocking
 * counterpart and works without one. Both sides must agree on the framing and on kMaxMessageBytes.
 */
#include "shell/SingleInstance.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QtEndian>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tracebench {

namespace {

// A message is a 4-byte big-endian length and that many bytes of UTF-8; the
// receiver answers one byte once it has it, and may follow it with an
// answer framed like the message. A sender that wants no answer stops
// reading after the byte.
constexpr quint32 kMaxMessageBytes = 4096;
constexpr char kReceipt = 0x06;
// A peer that connects and stays silent is dropped after this.
constexpr int kPeerIdleMs = 5000;

// Uses lstat, so a symbolic link fails the directory test even when its target would pass. The
// mask 077 refuses any group or other permission: 0700 passes, 0750 leaves 050 and is refused.
bool IsPrivateFolder(const QByteArray& path)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// Asks the kernel who is at the other end, so the answer does not depend on anything the peer
// sends. A failed query counts as another user.
bool PeerIsThisUser(qintptr descriptor)
{
    struct ucred peer {};
    socklen_t length = sizeof peer;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return false;
    return peer.uid == ::getuid();
}

} // namespace

QString SingleInstance::PrivateRuntimeFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && IsPrivateFolder(runtime))
        return QFile::decodeName(runtime);
    const QByteArray own = QFile::encodeName(
        QDir::tempPath() + QStringLiteral("/tracebench-%1").arg(::getuid()));
    // An existing folder is no error here because IsPrivateFolder checks owner, type and mode
    // afterwards in either case.
    if (::mkdir(own.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    // Someone else's folder, a link or an open one is not ours to trust.
    return IsPrivateFolder(own) ? QFile::decodeName(own) : QString();
}

// Early returns leave different states. Without a folder both paths stay empty, so isRunning() is
// false and sendMessage() fails at once; with the lock taken elsewhere the paths are set, which
// sendMessage() needs, but there is no server.
SingleInstance::SingleInstance(const QString& identifier, QObject* parent)
    : QObject(parent), _identifier(identifier)
{
    const QString folder = PrivateRuntimeFolder();
    if (folder.isEmpty()) {
        qWarning().noquote() << "No private runtime folder: every copy of" << identifier
                             << "runs on its own";
        return;
    }
    const QString base = folder + QStringLiteral("/%1-%2").arg(identifier).arg(::getuid());
    _lockPath = base + QStringLiteral(".lock");
    _socketPath = base + QStringLiteral(".socket");

    _lock.reset(new QLockFile(_lockPath));
    // Held for as long as the copy runs; only a dead holder's lock is stale.
    _lock->setStaleLockTime(0);
    if (!_lock->tryLock(0)) {
        // Only LockFailedError means that someone holds the lock. Other errors, such as a missing
        // permission, leave _otherCopy false, and this copy runs without a server instead of
        // handing over to nobody.
        _otherCopy = _lock->error() == QLockFile::LockFailedError;
        if (!_otherCopy)
            qWarning().noquote() << "Cannot take" << _lockPath;
        return;
    }
    // A copy that died left its socket behind; we hold the lock, so it is ours.
    QLocalServer::removeServer(_socketPath);
    _server = new QLocalServer(this);
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!_server->listen(_socketPath)) {
        qWarning().noquote() << "Cannot listen on" << _socketPath << ":" << _server->errorString();
        return;
    }
    connect(_server, &QLocalServer::newConnection, this, &SingleInstance::AcceptConnections);
    // Only the first line is compared, so "Tracebench\n/data/a.xml" still activates the window for
    // the identifier "Tracebench".
    connect(this, &SingleInstance::messageReceived, this, [this](const QString& message) {
        if (_activateOnMessage && message.section(QLatin1Char('\n'), 0, 0) == _identifier)
            ActivateWindow();
    });
}

// Closing removes the socket file, and it has to happen while _lock is still held. The server is a
// child object and would otherwise go after the members, when a new copy could already have the
// lock and a socket of the same name.
SingleInstance::~SingleInstance()
{
    if (_server)
        _server->close();
}

// The window is not owned; the QPointer turns null when it is destroyed, and ActivateWindow then
// does nothing.
void SingleInstance::setActivationWindow(QWidget* window, bool activateOnMessage)
{
    _window = window;
    _activateOnMessage = activateOnMessage;
}

void SingleInstance::ActivateWindow()
{
    if (!_window)
        return;
    qDebug().noquote() << "Brought to the front at the request of another copy";
    // Clears only the minimized bit, so a maximized window comes back maximized.
    _window->setWindowState(_window->windowState() & ~Qt::WindowMinimized);
    _window->show();
    _window->raise();
    _window->activateWindow();
}

void SingleInstance::AcceptConnections()
{
    // Several connections may be pending for one signal, so the queue is emptied each time.
    while (QLocalSocket* socket = _server->nextPendingConnection()) {
        if (!PeerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Child of the socket, so it dies with it. It is not restarted when bytes arrive: a peer
        // has 5000 ms for its whole message, and the abort leads to deleteLater through
        // disconnected.
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, &QLocalSocket::abort);
        idle->start(kPeerIdleMs);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes may have come before readyRead was connected and would raise no signal of their
        // own. The handlers are connected first because this call may already end the connection.
        ReadFrom(socket);
    }
}

// Runs again for each arrival until the frame is complete. The length is only peeked at, so an
// incomplete frame stays in the buffer: a 10-byte message is taken once 14 bytes are there.
void SingleInstance::ReadFrom(QLocalSocket* socket)
{
    if (socket->bytesAvailable() < 4)
        return;
    quint32 length = 0;
    socket->peek(reinterpret_cast<char*>(&length), 4);
    length = qFromBigEndian(length);
    // Refused before waiting for the body, which bounds what is buffered and keeps 4 + length from
    // wrapping around.
    if (length > kMaxMessageBytes) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < qint64(4 + length))
        return;
    socket->read(4);
    const QString message = QString::fromUtf8(socket->read(length));
    socket->write(&kReceipt, 1);
    const QByteArray answer = _answer ? _answer(message).toUtf8().left(int(kMaxMessageBytes)) : QByteArray();
    if (!answer.isEmpty()) {
        const quint32 answerLength = qToBigEndian(quint32(answer.size()));
        socket->write(reinterpret_cast<const char*>(&answerLength), 4);
        socket->write(answer);
    }
    // The reply is sent and the connection is closing before the signal goes out, so a slow
    // receiver of messageReceived does not hold up the sender.
    socket->flush();
    socket->disconnectFromServer();
    emit messageReceived(message);
}

// The one deadline covers connecting, writing, the receipt and the answer. True means the receipt
// came; a missing answer leaves *answer as it was and is no failure.
bool SingleInstance::sendMessage(const QString& message, int timeoutMs, QString* answer)
{
    if (_socketPath.isEmpty())
        return false;
    const QByteArray payload = message.toUtf8();
    if (quint32(payload.size()) > kMaxMessageBytes)
        return false;
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    // The first copy may still be on its way to listening.
    while (true) {
        socket.connectToServer(_socketPath);
        // A single attempt gets at most 500 ms, so a long timeout is spent on repeated attempts,
        // 50 ms apart, and not on one.
        if (socket.waitForConnected(int(qMin<qint64>(deadline.remainingTime(), 500))))
            break;
        socket.abort();
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    quint32 length = qToBigEndian(quint32(payload.size()));
    socket.write(reinterpret_cast<const char*>(&length), 4);
    socket.write(payload);
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !socket.waitForBytesWritten(int(deadline.remainingTime())))
            return false;
    }
    while (socket.bytesAvailable() < 1) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    char receipt = 0;
    if (socket.read(&receipt, 1) != 1 || receipt != kReceipt)
        return false;
    if (!answer)
        return true;
    // A copy that answers nothing just closes the connection.
    auto waitFor = [&](qint64 bytes) {
        while (socket.bytesAvailable() < bytes) {
            // The closing peer may have sent its last bytes already, so the result depends on what
            // is buffered and not on the connection state.
            if (deadline.hasExpired() || socket.state() != QLocalSocket::ConnectedState ||
                !socket.waitForReadyRead(int(deadline.remainingTime())))
                return socket.bytesAvailable() >= bytes;
        }
        return true;
    };
    if (!waitFor(4))
        return true;
    quint32 answerLength = 0;
    socket.read(reinterpret_cast<char*>(&answerLength), 4);
    answerLength = qFromBigEndian(answerLength);
    // An answer that is too long or cut short is dropped whole, and the message still counts as
    // delivered.
    if (answerLength <= kMaxMessageBytes && waitFor(qint64(answerLength)))
        *answer = QString::fromUtf8(socket.read(answerLength));
    return true;
}

} // namespace Tracebench
