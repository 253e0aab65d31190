/*
 * Builds small systems of hardware objects, wraps each in the Qt item model and reads the tree
 * back through row counts, indexes, parents, flags and per-role data. The model works on a system
 * it is given by pointer, so a test declares the system first and the model after it, and the
 * model goes away first. Changes reach attached views either through the model's own calls or by
 * editing the system between a begin and an end of an update. Rows follow the order in which
 * objects were added, so the numbers passed to index() below depend on the fixture's build order.
 */
#include "ShellTestSupport.h"

#include "shell/VRXSystemModel.h"

#include "system/VRXSystem.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QBrush>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QTreeView>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace HwLink;
using namespace ShellTest;
using Tracebench::VRXSystemModel;

namespace {

// Three top-level objects; the third is a controller with two loops.
struct ThreeControllers {
    // The order of the three AddLoop calls on the system fixes the rows: lc-a is 0, nx-b is 1,
    // lc-c is 2. The loops are made with 1 and 4, leaving a gap, so a loop's row differs from that
    // number: c-4 sits in row 1.
    ThreeControllers()
    {
        system.AddLoop(new Controller("lc-a", R22_LOOP_CONTROLLER, 10));
        system.AddLoop(new Device("nx-b", Q77_DEVICE, 4));
        controller = new Controller("lc-c", R22_H7K7_LOOP_CONTROLLER, 10);
        Device* first = AddLoop(controller, 1, "c-1");
        AddBoard(first, Q91_BOARD, "q91", 2);
        second = AddLoop(controller, 4, "c-4");
        board = AddBoard(second, V17_BOARD, "v17", 9);
        system.AddLoop(controller);
    }
    VRXSystem system;
    // Plain pointers into objects the system holds. Clearing the system frees the controller, so
    // they must not be used after that.
    Controller* controller;
    Device* second;
    Device* board;
};

} // namespace

TEST(SystemModel, PassesTheModelChecksWhileTheSystemChanges)
{
    ThreeControllers fixture;
    VRXSystemModel model(&fixture.system);
    // In Fatal mode the tester aborts the run at the first broken model rule. It listens to the
    // model's signals, so the calls below that have no EXPECT of their own are checked as well.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // An expanded view is a second listener that holds on to indexes while rows come and go.
    QTreeView view;
    view.setModel(&model);
    view.expandAll();

    model.AddLoop(new Device("r19", R19_DEVICE, 0));
    model.BeginSystemUpdate();
    // Updates nest: the board is put into the system behind the model's back while two updates are
    // open, and the two ends close them.
    model.BeginSystemUpdate();
    AddBoard(fixture.second, Q12_BOARD, "q12", 11);
    model.EndSystemUpdate();
    model.EndSystemUpdate();
    model.EndSystemUpdate(); // one too many: ignored
    model.SystemUpdated();
    // Expanding again makes the view walk the tree as it is now, with the new board in it.
    view.expandAll();
    // Two boards: v17 from the fixture and q12 from the nested update. Row 2 is still lc-c because
    // r19 was appended behind it.
    EXPECT_EQ(model.rowCount(model.index(1, 0, model.index(2, 0))), 2);
    model.ClearSystem();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(SystemModel, ShapeAndParents)
{
    ThreeControllers fixture;
    VRXSystemModel model(&fixture.system);
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), 3);
    const QModelIndex controller = model.index(2, 0);
    EXPECT_EQ(model.columnCount(controller), 3);
    EXPECT_EQ(model.rowCount(controller), 2);
    // Children hang on column 0 alone: the same controller asked through column 1 reports none,
    // although column 0 has two.
    EXPECT_EQ(model.rowCount(model.index(2, 1)), 0);
    // One step outside each limit used here: rows run from 0 to 2 and columns from 0 to 2.
    EXPECT_FALSE(model.index(3, 0).isValid());
    EXPECT_FALSE(model.index(0, 3).isValid());
    EXPECT_FALSE(model.index(-1, 0).isValid());

    // A board on the controller's second present loop: its parent is row 1
    // (the loop's place under the controller), and the loop's is row 2.
    const QModelIndex board = model.index(0, 0, model.index(1, 0, controller));
    EXPECT_EQ(VRXSystemModel::hardwareAt(board), fixture.board);
    const QModelIndex loop = model.parent(board);
    EXPECT_EQ(loop.row(), 1);
    EXPECT_EQ(loop.column(), 0);
    EXPECT_EQ(VRXSystemModel::hardwareAt(loop), fixture.second);
    EXPECT_EQ(model.parent(loop).row(), 2);
    // A top-level row has no parent item, which Qt expresses as an invalid index.
    EXPECT_FALSE(model.parent(controller).isValid());

    EXPECT_EQ(model.flags(board), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);

    // Headers do not depend on content, so a system without objects is enough to check them.
    VRXSystem empty;
    VRXSystemModel none(&empty);
    EXPECT_EQ(none.rowCount(), 0);
    for (int section = 0; section < 3; ++section) {
        EXPECT_EQ(none.headerData(section, Qt::Horizontal).toString(),
                  (QStringList{"Address", "Name", "Owner"}[section]));
        EXPECT_EQ(none.headerData(section, Qt::Horizontal, Qt::FontRole).value<QFont>(),
                  QFont(QStringLiteral("Arial"), 13));
        EXPECT_EQ(none.headerData(section, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignHCenter));
    }
    EXPECT_FALSE(none.headerData(0, Qt::Vertical).isValid());
}

TEST(SystemModel, TextsIconsAndColoursByKind)
{
    ThreeControllers fixture;
    // Becomes row 3. It is a Device like nx-b, yet its type gives it the board's icon and leaves
    // columns 1 and 2 without text.
    fixture.system.AddLoop(new Device("boot", R19_DEVICE, 0));
    // One board is disabled and one controller is running, so that both special text colours occur
    // next to rows that have none.
    fixture.board->setEnabled(false);
    fixture.controller->setRunning(true);
    VRXSystemModel model(&fixture.system);

    const QBrush disabled = QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
    const QBrush running(Qt::darkGreen);
    const QModelIndex controller = model.index(2, 0);
    // One tree row and what its three cells must show. An invalid foreground means the model names
    // no colour and the view uses its own.
    struct Row {
        const char* label;
        QModelIndex index;
        // Null and empty differ here: the device's "" demands a valid but empty text in the owner
        // column, while QString() demands that the model returns nothing at all.
        QStringList texts; // columns 0..2; a null text: nothing
        const char* icon;  // theme name; null: no icon
        QVariant foreground;
    } rows[] = {
        {"controller with a lock owner", model.index(0, 0), {"0.0.0.0", "lc-a", "Not Connected"}, "modem", QVariant()},
        {"device", model.index(1, 0), {"0.0.0.0", "nx-b", ""}, "cpu", QVariant()},
        {"running controller", controller, {"0.0.0.0", "lc-c", "Not Connected"}, "modem", running},
        {"loop", model.index(0, 0, controller), {"c-1", QString(), QString()}, nullptr, QVariant()},
        {"board", model.index(0, 0, model.index(0, 0, controller)), {"q91", QString(), QString()}, "audio-card", QVariant()},
        {"disabled board", model.index(0, 0, model.index(1, 0, controller)), {"v17", QString(), QString()}, "audio-card", disabled},
        {"boot-loader device", model.index(3, 0), {"boot", QString(), QString()}, "audio-card", QVariant()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ASSERT_TRUE(row.index.isValid());
        for (int column = 0; column < 3; ++column) {
            const QModelIndex cell = row.index.sibling(row.index.row(), column);
            const QVariant text = model.data(cell, Qt::DisplayRole);
            if (row.texts[column].isNull())
                EXPECT_FALSE(text.isValid()) << column;
            else
                EXPECT_EQ(text.toString(), row.texts[column]) << column;
            // The colour covers the whole row, so it is compared in all three columns, whereas the
            // icon belongs to column 0.
            EXPECT_EQ(model.data(cell, Qt::ForegroundRole), row.foreground) << column;
            if (column > 0)
                EXPECT_FALSE(model.data(cell, Qt::DecorationRole).isValid());
        }
        const QVariant icon = model.data(row.index, Qt::DecorationRole);
        if (!row.icon) {
            EXPECT_FALSE(icon.isValid());
        } else {
            ASSERT_TRUE(icon.canConvert<QIcon>());
            // The expected name goes through the same theme lookup as the model's icon, so the
            // comparison does not rest on what the installed theme calls it.
            EXPECT_EQ(icon.value<QIcon>().name(), QIcon::fromTheme(QLatin1String(row.icon)).name());
        }
        EXPECT_FALSE(model.data(row.index, Qt::ToolTipRole).isValid());
    }
    fixture.controller->setRunning(false);
}

TEST(SystemModel, LockOwnerText)
{
    // Address 0 means that nobody holds the lock, and the name passed with it is then ignored.
    EXPECT_EQ(VRXSystemModel::LockOwnerText(0, QStringLiteral("anyone")), QStringLiteral("Not Connected"));
    // The address is taken in network byte order: 0x0A010203 has the bytes 10, 1, 2 and 3, which
    // gives 10.1.2.3. Without the swap a little-endian machine would show them reversed.
    EXPECT_EQ(VRXSystemModel::LockOwnerText(qToBigEndian(quint32(0x0A010203)), QStringLiteral("bench-pc")),
              QStringLiteral("10.1.2.3 (bench-pc)"));
}

TEST(SystemModel, ClearSystemStopsARunningSystemFirst)
{
    VRXSystem system;
    auto* controller = new Controller("lc", R22_LOOP_CONTROLLER, 10);
    system.AddLoop(controller);
    // Started on the system itself before the model exists, so the clear has to ask the system for
    // its state and cannot rely on a start made through the model.
    ASSERT_TRUE(system.StartSystem());
    VRXSystemModel model(&system);
    model.ClearSystem();
    // Only a stop ends the started state; the clear freed the controller.
    EXPECT_FALSE(system.GetStarted());
    EXPECT_FALSE(SystemTest::TestDevice::isAlive(controller));
    EXPECT_EQ(model.rowCount(), 0);
}
