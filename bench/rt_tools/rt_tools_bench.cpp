// What the real-time engine tools cost where the NX pages use them, each
// figure beside a reference measured in the same run:
// 1. reading a configuration of 10,000 database channels and 1,000
//    calculations (Qt's XML parse and the reader), against Qt's XML parse of
//    the same text alone;
// 2. AddData of 256-value samples into a full ring (auto update off, as the
//    pages run, once with every row shown to the views and once with none),
//    against boost::circular_buffer::push_back of the same samples, with
//    the allocations each makes;
// 3. LatestValue of a channel by name, against a QHash lookup of a ready
//    value and against a lookup of the value with the cell's number format.

#include "tools/RTChannelType.h"
#include "tools/RTConfiguration.h"
#include "tools/RTDatabaseModel.h"

#include "core/VRXTypes.h"
#include "nx/VRXDeviceNX.h"
#include "platform/XMLNode.h"
#include "../common/CountedAllocations.h"

#include <QApplication>
#include <QDomDocument>
#include <QHash>
#include <QString>

#include <boost/circular_buffer.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

using Clock = std::chrono::steady_clock;
using Tracebench::RTConfiguration;
using Tracebench::RTDatabaseModel;
using Tracebench::RTDatabaseSample;

namespace {

const char kController[] = "<loopcontroller type='R58' name='bench' address='1' timeslice='1000'/>";

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The best of a few rounds: the figure least disturbed by the machine.
template <class F>
double Best(int rounds, F f)
{
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const Clock::time_point start = Clock::now();
        f();
        best = std::min(best, Seconds(start));
    }
    return best;
}

QString LargeConfiguration()
{
    QString text = QStringLiteral("<system><loopcontrollers>%1</loopcontrollers><database>").arg(kController);
    for (int c = 0; c < 10000; ++c)
        text += QStringLiteral("<channel name='c%1' type='analog'/>").arg(c);
    text += QStringLiteral("</database><calculations>");
    for (int k = 0; k < 1000; ++k) {
        text += QStringLiteral("<calculation type='sum'>");
        for (int a = 0; a < 10; ++a)
            text += QStringLiteral("<argument>c%1</argument>").arg(10 * k + a);
        text += QStringLiteral("<channel name='r%1' type='analog'/></calculation>").arg(k);
    }
    return text + QStringLiteral("</calculations></system>");
}

void Reading()
{
    const XMLNode node = XMLNode::parseString(kController, "loopcontroller");
    std::unique_ptr<HwLink::VRXDeviceNX> device(HwLink::VRXDeviceNX::CreateFromXML(node, nullptr));
    if (!device) {
        std::printf("no R58 device object\n");
        return;
    }
    const QString text = LargeConfiguration();
    const double dom = Best(5, [&] {
        QDomDocument document;
        document.setContent(text);
    });
    bool ok = true;
    const double reading = Best(5, [&] {
        QDomDocument document;
        document.setContent(text);
        RTConfiguration configuration;
        HwLink::VRX_Return result;
        ok = configuration.Parse(document, device.get(), &result) && ok;
    });
    std::printf("Reading 10,000 database channels and 1,000 calculations (%d kB): %.1f ms%s, "
                "QDomDocument::setContent %.1f ms: ratio %.2f\n",
                int(text.size() / 1024), reading * 1e3, ok ? "" : " (FAILED)", dom * 1e3, reading / dom);
}

QVector<RTDatabaseSample> Samples(int count)
{
    QVector<RTDatabaseSample> samples;
    for (int s = 0; s < count; ++s) {
        RTDatabaseSample sample;
        sample.seconds = 1700000000 + s;
        sample.flags = RTDatabaseSample::TIMESLICE_SAMPLE;
        for (int c = 0; c < 256; ++c)
            sample.values.append(quint32(s * 256 + c));
        samples.append(sample);
    }
    return samples;
}

void Adding()
{
    const QVector<RTDatabaseSample> samples = Samples(64);
    RTDatabaseModel model(QVector<int>(256, Tracebench::RT_CHANNEL_INTEGER), QList<QString>(),
                          QVector<int>(256, 0), 1000);
    model.setAutoUpdate(false);
    boost::circular_buffer<RTDatabaseSample> ring(size_t(RTDatabaseModel::RING_SIZE));
    const long adds = 1000000;
    qint32 slice = 0;
    // Fill both, then measure with the ring full.
    for (int i = 0; i < RTDatabaseModel::RING_SIZE; ++i) {
        RTDatabaseSample sample = samples[i % samples.size()];
        sample.timeslice = ++slice;
        model.AddData(sample);
        ring.push_back(sample);
    }
    for (const bool shown : {true, false}) {
        if (shown)
            model.SyncRows();
        long a0 = g_allocations.load();
        const Clock::time_point start = Clock::now();
        for (long i = 0; i < adds; ++i) {
            RTDatabaseSample sample = samples[int(i % samples.size())];
            sample.timeslice = ++slice;
            model.AddData(sample);
        }
        const double modelNs = Seconds(start) * 1e9 / double(adds);
        const long modelAllocations = g_allocations.load() - a0;
        a0 = g_allocations.load();
        const Clock::time_point reference = Clock::now();
        for (long i = 0; i < adds; ++i) {
            RTDatabaseSample sample = samples[int(i % samples.size())];
            sample.timeslice = ++slice;
            ring.push_back(sample);
        }
        const double ringNs = Seconds(reference) * 1e9 / double(adds);
        const long ringAllocations = g_allocations.load() - a0;
        std::printf("AddData of a 256-value sample into the full ring, %s: %.1f ns (%ld allocations in %ld adds), "
                    "circular_buffer::push_back %.1f ns (%ld allocations): ratio %.2f\n",
                    shown ? "every row shown to the views" : "no row shown yet", modelNs, modelAllocations, adds,
                    ringNs, ringAllocations, modelNs / ringNs);
        if (!shown)
            model.SyncRows();
    }
}

void LatestValues()
{
    QList<QString> names;
    for (int c = 0; c < 256; ++c)
        names.append(QStringLiteral("channel_%1").arg(c));
    RTDatabaseModel model(QVector<int>(256, Tracebench::RT_CHANNEL_ANALOG), names, QVector<int>(256, 0), 1000);
    RTDatabaseSample sample;
    sample.timeslice = 1;
    for (int c = 0; c < 256; ++c) {
        const float value = 0.001f * float(c);
        quint32 word;
        std::memcpy(&word, &value, sizeof word);
        sample.values.append(word);
    }
    model.AddData(sample);
    QHash<QString, QVariant> ready;
    for (int c = 0; c < 256; ++c)
        ready.insert(names[c], model.LatestValue(names[c]));

    const long lookups = 2000000;
    long length = 0;
    const double latest = Best(3, [&] {
        for (long i = 0; i < lookups; ++i)
            length += model.LatestValue(names[int(i & 255)]).toString().size();
    });
    const double hash = Best(3, [&] {
        for (long i = 0; i < lookups; ++i)
            length += ready.value(names[int(i & 255)]).toString().size();
    });
    // The cell's text itself, as the table shows it, from a hash of values.
    QHash<QString, float> values;
    for (int c = 0; c < 256; ++c)
        values.insert(names[c], 0.001f * float(c));
    const double formatted = Best(3, [&] {
        for (long i = 0; i < lookups; ++i)
            length += QString::number(double(values.value(names[int(i & 255)])), 'g', 6).size();
    });
    std::printf("LatestValue by name of 256 channels: %.1f ns, QHash<QString, QVariant> lookup %.1f ns: ratio %.2f; "
                "QHash<QString, float> lookup with QString::number(v, 'g', 6) %.1f ns: ratio %.2f (%ld)\n",
                latest * 1e9 / double(lookups), hash * 1e9 / double(lookups), latest / hash,
                formatted * 1e9 / double(lookups), latest / formatted, length % 10);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    Reading();
    Adding();
    LatestValues();
    return 0;
}
