// The bank-sum proxy over a latest-value proxy over a device data model,
// as the Q77 and Q99 pages chain them.
#include "ToolsTestSupport.h"

#include "tools/RTChannelType.h"
#include "tools/RTDatabaseModel.h"
#include "tools/VRXLatestDeviceBankDataProxyModel.h"

#include "models/VRXLatestPlotDataProxyModel.h"
#include "units/Units.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using Tracebench::RTDatabaseModel;
using Tracebench::RTDatabaseSample;
using Tracebench::VRXLatestDeviceBankDataProxyModel;

namespace {

// A device of that many analog channels; channel c holds c once a sample
// is added.
struct Chain {
    explicit Chain(int channels)
        : device(QVector<int>(channels, Tracebench::RT_CHANNEL_ANALOG), Names(channels), QVector<int>(channels, 0),
                 1000)
    {
        // Data runs from the device through the latest-value proxy to the banks, while check
        // states set on a bank run the other way.
        latest.setSourceModel(&device);
        banks.setSourceModel(&latest);
    }
    void AddSample()
    {
        RTDatabaseSample sample;
        // Raised before use, so the first sample has timeslice 1 and each later one a higher
        // number.
        sample.timeslice = ++slice;
        for (int c = 0; c < device.NumberOfChannels(); ++c) {
            const float value = float(c);
            quint32 word;
            // A sample carries raw 32-bit words, so the float's bits are copied unchanged; a cast
            // to quint32 would convert the number instead.
            std::memcpy(&word, &value, sizeof word);
            sample.values.append(word);
        }
        device.AddData(sample);
    }
    static QList<QString> Names(int channels)
    {
        QList<QString> names;
        for (int c = 0; c < channels; ++c)
            names.append(QStringLiteral("ch%1").arg(c));
        return names;
    }
    QString Text(int row, int column, int role = Qt::DisplayRole) const
    {
        return banks.data(banks.index(row, column), role).toString();
    }

    // Declared in chain order: members are destroyed in reverse, so each proxy goes before the
    // model it reads from.
    RTDatabaseModel device;
    PlotKit::VRXLatestPlotDataProxyModel latest;
    VRXLatestDeviceBankDataProxyModel banks;
    int slice = 0;
};

TEST(BankProxy, BanksLabelsAndSums)
{
    struct Case {
        int channels;
        int size;
        QStringList labels;
        QStringList sums; // with channel c holding c
    };
    // The upper number of a label is exclusive: "32 - 64" sums channels 32 to 63, which is 32 * 32
    // + 496 = 1520. The row count is the whole-number quotient, so 10 channels in banks of 16 give
    // no rows at all.
    const Case cases[] = {
        {128, 32, {"0 - 32", "32 - 64", "64 - 96", "96 - 128"}, {"496", "1520", "2544", "3568"}},
        // Channels 96 to 99 belong to no whole bank and are summed nowhere.
        {100, 32, {"0 - 32", "32 - 64", "64 - 96"}, {"496", "1520", "2544"}},
        {3, 1, {"0 - 1", "1 - 2", "2 - 3"}, {"0", "1", "2"}},
        {10, 16, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + "/" + std::to_string(c.size));
        Chain chain(c.channels);
        ToolsTest::CheckedModel checked(&chain.banks);
        chain.banks.SetBankSize(c.size);
        ASSERT_EQ(chain.banks.rowCount(), c.labels.size());
        EXPECT_EQ(chain.banks.columnCount(), 2);
        for (int b = 0; b < c.labels.size(); ++b) {
            EXPECT_EQ(chain.Text(b, 0), c.labels[b]);
            EXPECT_EQ(chain.Text(b, 1), "0"); // no sample yet
        }
        // Set up after the bank size is chosen, so it counts only what the sample causes.
        QSignalSpy changed(&chain.banks, &QAbstractItemModel::dataChanged);
        chain.AddSample();
        for (int b = 0; b < c.sums.size(); ++b)
            EXPECT_EQ(chain.Text(b, 1), c.sums[b]);
        EXPECT_GE(changed.count(), c.sums.isEmpty() ? 0 : 1);
    }
}

TEST(BankProxy, SizesTheProxyTakes)
{
    Chain chain(128);
    ToolsTest::CheckedModel checked(&chain.banks);
    // Until a size is set, each channel is a bank of its own.
    EXPECT_EQ(chain.banks.BankSize(), 1);
    EXPECT_EQ(chain.banks.rowCount(), 128);
    QSignalSpy reset(&chain.banks, &QAbstractItemModel::modelReset);
    struct Case {
        QString text;
        int size;
    };
    // Texts that are not a positive whole number leave the size as it was, so the refused ones
    // still read 32 from the first case.
    const Case cases[] = {{"32", 32}, {"abc", 32}, {"8.5", 32}, {"", 32}, {"0", 32}, {"-4", 32}, {"64", 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        chain.banks.SetBankSize(c.text);
        EXPECT_EQ(chain.banks.BankSize(), c.size);
    }
    chain.banks.SetBankSize(0);
    EXPECT_EQ(chain.banks.BankSize(), 64);
    // Only real changes reset the model: 1 to 32 and 32 to 64. The refused sizes, including the 0
    // just above, add none.
    EXPECT_EQ(reset.count(), 2);
    EXPECT_EQ(chain.banks.rowCount(), 2);

    // A bank maps to its first channel in the same column: bank 1 of size 64 gives row 64. The way
    // back divides, so row 70 falls in bank 1 as well.
    EXPECT_EQ(chain.banks.mapToSource(chain.banks.index(1, 1)), chain.latest.index(64, 1));
    EXPECT_EQ(chain.banks.mapFromSource(chain.latest.index(70, 0)), chain.banks.index(1, 0));
    EXPECT_FALSE(chain.banks.mapFromSource(QModelIndex()).isValid());
    EXPECT_FALSE(chain.banks.index(2, 0).isValid());
    EXPECT_FALSE(chain.banks.index(0, 2).isValid());

    // The device's channel count changes with a new source behind the
    // latest-value proxy: the banks are counted again.
    RTDatabaseModel other(QVector<int>(256, Tracebench::RT_CHANNEL_ANALOG), Chain::Names(256),
                          QVector<int>(256, 0), 1000);
    // The bank size of 64 outlasts the change of source, so 256 channels make 4 banks.
    chain.latest.setSourceModel(&other);
    EXPECT_EQ(chain.banks.rowCount(), 4);
    // The second device is destroyed before the chain, so the proxy is handed back to the chain's
    // own device first.
    chain.latest.setSourceModel(&chain.device);
}

TEST(BankProxy, CheckStatesOfABank)
{
    Chain chain(8);
    chain.banks.SetBankSize(4);
    ToolsTest::CheckedModel checked(&chain.banks);
    const auto state = [&](int bank) { return chain.banks.data(chain.banks.index(bank, 0), Qt::CheckStateRole).toInt(); };
    const auto shown = [&](int channel) {
        // In the device model the channels are columns, with one other column before them, so
        // channel c is column c + 1; in the latest-value proxy channel c is row c.
        return chain.device.data(chain.device.index(0, channel + 1), Qt::CheckStateRole).toInt();
    };
    // Channels start out shown, so a bank is checked before anything is set.
    EXPECT_EQ(state(0), int(Qt::Checked));
    EXPECT_FALSE(chain.banks.data(chain.banks.index(0, 1), Qt::CheckStateRole).isValid());

    // Setting a bank writes to each of its channels through both proxies: bank 1 of size 4 hides
    // channels 4 to 7 and leaves 0 to 3 alone.
    EXPECT_TRUE(chain.banks.setData(chain.banks.index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(shown(c), c < 4 ? int(Qt::Checked) : int(Qt::Unchecked)) << c;
    EXPECT_EQ(state(1), int(Qt::Unchecked));

    // One channel shown again: the bank is partly shown.
    chain.latest.setData(chain.latest.index(6, 0), Qt::Checked, Qt::CheckStateRole);
    // Channel 6 lies in bank 1 (6 / 4), where it is now the only one shown of four.
    EXPECT_EQ(state(1), int(Qt::PartiallyChecked));
    chain.latest.setData(chain.latest.index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
    // The same state is reached from the other side, with one channel hidden and three still
    // shown.
    EXPECT_EQ(state(0), int(Qt::PartiallyChecked));

    // Checking a partly shown bank shows all its channels; it does not toggle them one by one.
    EXPECT_TRUE(chain.banks.setData(chain.banks.index(1, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(state(1), int(Qt::Checked));
    // Only the check state of the label column can be set; the sum column and other roles are
    // refused.
    EXPECT_FALSE(chain.banks.setData(chain.banks.index(1, 1), Qt::Checked, Qt::CheckStateRole));
    EXPECT_FALSE(chain.banks.setData(chain.banks.index(1, 0), "x", Qt::EditRole));

    EXPECT_EQ(int(chain.banks.flags(chain.banks.index(0, 0))), int(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable));
    EXPECT_EQ(int(chain.banks.flags(chain.banks.index(0, 1))), int(Qt::ItemIsEnabled));
}

TEST(BankProxy, LooksAndHeaders)
{
    Chain chain(64);
    chain.banks.SetBankSize(32);
    const QModelIndex bank = chain.banks.index(0, 0);
    const QModelIndex sum = chain.banks.index(0, 1);
    EXPECT_EQ(bank.data(Qt::FontRole).value<QFont>(), QFont("Arial", 10, 63));
    EXPECT_EQ(sum.data(Qt::FontRole).value<QFont>(), QFont("Arial", 12));
    EXPECT_EQ(bank.data(Qt::TextAlignmentRole).toInt(), 130);
    EXPECT_EQ(sum.data(Qt::TextAlignmentRole).toInt(), 130);
    EXPECT_EQ(bank.data(Qt::BackgroundRole).value<QBrush>(), QBrush(Qt::lightGray));
    EXPECT_EQ(sum.data(Qt::BackgroundRole).value<QBrush>(), QBrush(Qt::black));
    EXPECT_EQ(bank.data(Qt::ForegroundRole).value<QBrush>(), QBrush(Qt::black));
    EXPECT_EQ(sum.data(Qt::ForegroundRole).value<QBrush>(), QBrush(QColor(0, 255, 0)));
    // A role the proxy has no answer for gives an invalid variant.
    EXPECT_FALSE(sum.data(Qt::ToolTipRole).isValid());

    EXPECT_EQ(chain.banks.headerData(0, Qt::Horizontal).toString(), "Channels");
    // The unit of the device model behind the latest-value proxy.
    EXPECT_EQ(chain.banks.headerData(1, Qt::Horizontal).toString(), "Sum Data (A)");
    EXPECT_EQ(chain.banks.headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), 4);
    EXPECT_FALSE(chain.banks.headerData(0, Qt::Vertical).isValid());

    // The spy stores signal arguments as variants, so the orientation type must be registered
    // before it can record this signal.
    qRegisterMetaType<Qt::Orientation>();
    QSignalSpy headers(&chain.banks, &QAbstractItemModel::headerDataChanged);
    const PlotKit::Units::V volts(1.0);
    // The unit is changed on the device, two models down, and the header change has to reach the
    // bank proxy for views to redraw "(A)" as "(V)".
    chain.device.SetUnits(&volts);
    EXPECT_GE(headers.count(), 1);
    EXPECT_EQ(chain.banks.headerData(1, Qt::Horizontal).toString(), "Sum Data (V)");

    // Straight on a device model there is no unit to name.
    VRXLatestDeviceBankDataProxyModel direct;
    // The sum header takes its unit by way of the latest-value proxy, so without one in between
    // the whole header is invalid, not merely lacking its unit.
    direct.setSourceModel(&chain.device);
    EXPECT_FALSE(direct.headerData(1, Qt::Horizontal).isValid());
    VRXLatestDeviceBankDataProxyModel none;
    // With no source model the proxy must still answer: no rows and no valid index.
    EXPECT_EQ(none.rowCount(), 0);
    EXPECT_FALSE(none.index(0, 0).isValid());
}

} // namespace
