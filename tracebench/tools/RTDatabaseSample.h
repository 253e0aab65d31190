// One sample of a real-time engine database (or one row of its map): the
// time stamp, the engine's time-slice number and one 32-bit word per
// channel, read by the channel's RTChannelType. Travels through queued
// signals; the words are implicitly shared.
#pragma once

#include <QMetaType>
#include <QVector>

#include <cstdint>

namespace Tracebench {

struct RTDatabaseSample {
    // Bits of flags.
    enum : quint32 { TIMESLICE_SAMPLE = 0x01, ROW_SAMPLE = 0x02, IDLE = 0x10 };

    qint32 seconds = 0;
    qint32 nanoseconds = 0;
    // The engine's time-slice number; the row index for map rows.
    qint32 timeslice = 0;
    quint32 flags = 0;
    QVector<quint32> values;

    double time() const { return seconds + nanoseconds * 1e-9; }
};

} // namespace Tracebench

Q_DECLARE_METATYPE(Tracebench::RTDatabaseSample)

namespace Tracebench {

// Registers the type for queued connections; cheap to call again.
inline void RegisterRTDatabaseSampleMetaType()
{
    qRegisterMetaType<RTDatabaseSample>("Tracebench::RTDatabaseSample");
}

} // namespace Tracebench
