#pragma once

// The connections an object holds to a model it reads but does not own,
// dropped together when it takes another model or lets this one go.

#include <QList>
#include <QMetaObject>
#include <QObject>

namespace PlotKit {

class SourceConnections
{
public:
    SourceConnections() = default;
    SourceConnections(const SourceConnections&) = delete;
    SourceConnections& operator=(const SourceConnections&) = delete;
    ~SourceConnections() { disconnectAll(); }

    SourceConnections& operator<<(const QMetaObject::Connection& connection)
    {
        m_connections << connection;
        return *this;
    }
    void disconnectAll()
    {
        for (const QMetaObject::Connection& c : qAsConst(m_connections))
            QObject::disconnect(c);
        m_connections.clear();
    }
    // The model is being destroyed: its connections go with it.
    void forget() { m_connections.clear(); }

private:
    QList<QMetaObject::Connection> m_connections;
};

} // namespace PlotKit
