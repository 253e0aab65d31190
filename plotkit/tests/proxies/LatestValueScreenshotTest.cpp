/*
 * Fills a five-channel source with two samples in mA, shows it through the latest-value proxy in a
 * real table view, and saves a grab of that view as a PNG under the build directory.
 */
#include "../models/FakeDeviceModel.h"

#include "models/VRXLatestPlotDataProxyModel.h"
#include "units/Units.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QPixmap>
#include <QTableView>

// Renders a latest-value table for a person to look at; checks only that a
// picture was written.
TEST(LatestValueScreenshot, TableOfNewestValues)
{
    FakeDeviceModel source(5);
    const PlotKit::Units::mA milliamps(1.0);
    source.SetUnits(&milliamps);
    source.append(1.0, {0.0012, -0.0005, 0.25, 0.0, 1e-6});
    source.append(2.0, {0.0013, -0.0004, 0.26, 0.001, 2e-6});
    // Header cell (0, 3) belongs to the third channel, so one unticked box appears in the picture.
    source.setData(source.index(0, 3), Qt::Unchecked, Qt::CheckStateRole);

    PlotKit::VRXLatestPlotDataProxyModel proxy;
    proxy.setSourceModel(&source);

    QTableView view;
    view.setModel(&proxy);
    view.horizontalHeader()->setStretchLastSection(true);
    view.verticalHeader()->hide();
    view.resize(320, 220);
    view.show();
    // Lets the pending show and layout events run before the view is grabbed.
    QApplication::processEvents();

    const QString dir = QStringLiteral(TB_BINARY_DIR "/screenshots");
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString file = dir + QStringLiteral("/latest_values_table.png");
    // A picture left from an earlier run would otherwise satisfy the size check below.
    QFile::remove(file);
    const QPixmap picture = view.grab();
    ASSERT_FALSE(picture.isNull());
    ASSERT_TRUE(picture.save(file, "PNG"));
    EXPECT_GT(QFileInfo(file).size(), 0);
}
