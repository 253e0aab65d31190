// What the I/O board pages (two and eight channels) share in the user's
// acts: the number a table cell shows read back, the queuing of one
// command with its payload, and the log line of a call sent straight to
// the board.
#pragma once

#include "boards/VRXBoard.h"
#include "core/VRXQueueMessage.h"
#include "core/VRXTypes.h"

#include <QModelIndex>
#include <QString>
#include <QVariant>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace Tracebench {

class IOBoardActs {
public:
    // The cell's text (as the model shows it) or, for a role of its own,
    // that value, as a finite float; false for anything else.
    static bool CellNumber(const QModelIndex& cell, float* value, int role = Qt::DisplayRole)
    {
        bool number = false;
        const QVariant shown = cell.data(role);
        const float read = role == Qt::DisplayRole ? shown.toString().toFloat(&number) : shown.toFloat(&number);
        if (!number || !std::isfinite(read))
            return false;
        *value = read;
        return true;
    }

    // A message for the page's queue; the page owns it until it is queued.
    static HwLink::VRXQueueMessage* Message(uint32_t command, const void* payload, uint32_t length)
    {
        auto* message = new HwLink::VRXQueueMessage;
        message->SetCommand(command);
        if (length > 0)
            message->SetData(payload, length);
        return message;
    }

    // "SetDigital Output 2 on", with ": not sent" when the board's queue
    // refused it.
    static QString DirectLine(const QString& call, const QString& what, int number, const QString& state, bool sent)
    {
        return QStringLiteral("%1 %2 %3 %4%5")
            .arg(call, what)
            .arg(number)
            .arg(state, sent ? QString() : QStringLiteral(": not sent"));
    }

    // "Input calibration gain row 3: 1 -> 1.5"
    static QString CalibrationLine(const QString& table, int column, int row, float old, float value)
    {
        return QStringLiteral("%1 %2 row %3: %4 -> %5")
            .arg(table, column == 0 ? QStringLiteral("gain") : QStringLiteral("offset"))
            .arg(row + 1)
            .arg(double(old), 0, 'g', 6)
            .arg(double(value), 0, 'g', 6);
    }

    // A synchronous board call's outcome: a call that did not complete
    // counts as a time-out, so that its log line says so.
    static bool Accepted(bool made, HwLink::VRX_Return* result)
    {
        if (!made && result->error == 0)
            result->error = HwLink::VRX_TIMEOUT;
        return made && result->error == 0;
    }

    // The board collects in buffered mode while its output record asks for
    // a number of trigger points (neither 0 nor -1).
    static void FollowTriggerPoints(HwLink::VRXBoard* board, uint32_t triggerPoints)
    {
        const int32_t points = int32_t(triggerPoints);
        if (board)
            board->SetBufferedMode(points != 0 && points != -1);
    }

    template <class T>
    static bool SameBytes(const T& a, const T& b)
    {
        return std::memcmp(&a, &b, sizeof(T)) == 0;
    }
    static float FloatAt(const void* record, int at)
    {
        float value;
        std::memcpy(&value, static_cast<const unsigned char*>(record) + at, sizeof value);
        return value;
    }
};

} // namespace Tracebench
