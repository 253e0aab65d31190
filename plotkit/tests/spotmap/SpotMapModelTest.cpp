// What the spot map makes of its model, without drawing: layer bounds,
// spot brushes, the letterbox square, following rows that come and go,
// and the panel's keys and buttons. (The drawing needs OpenGL:
// SpotMapRenderTest.)
#include "SpotMapTestSupport.h"

#include "plots/GaussianRadialGradientBrush.h"
#include "plots/SpotMapViewColumnMapper.h"
#include "plots/SpotMapWidget.h"

#include <QLabel>
#include <QRadialGradient>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace PlotKit;
using Spot = SpotMapView::MapSpot;

namespace {

QGradientStops stopsOf(const GaussianRadialGradientBrush& brush)
{
    return brush.brush().gradient()->stops();
}

// The opacity at the spot's centre.
double peakAlpha(const GaussianRadialGradientBrush& brush)
{
    return stopsOf(brush).first().second.alphaF();
}

class OpenView : public SpotMapView
{
public:
    using SpotMapView::isIndexHidden;
};

struct Map
{
    Map() { view.setModel(&model); }
    void add(const TestLayer& layer) { addLayer(model, layer); }
    void show(int layer) { view.scrollTo(model.index(layer, 0)); }

    QStandardItemModel model;
    OpenView view;
};

} // namespace

TEST(SpotMap, BoundsAndSquareOfALayer)
{
    struct Case
    {
        QPointF x, y;
        double size;
        QRectF bounds, square;
    };
    const Case cases[] = {
        {{0, 10}, {0, 20}, 1, {-2.6, -2.6, 15.2, 25.2}, {-7.6, -2.6, 25.2, 25.2}},
        {{0, 10}, {0, 20}, 0, {0, 0, 10, 20}, {-5, 0, 20, 20}}, // no margin
        {{-4, 4}, {1, 3}, 0.5, {-5.3, -0.3, 10.6, 4.6}, {-5.3, -3.3, 10.6, 10.6}},
    };
    for (const Case& c : cases) {
        Map m;
        m.add({c.x, c.y, c.size, 2.0, {{1, 1, 1, 0.5f}}});
        m.show(0);
        const QRectF b = m.view.bounds(), s = m.view.square();
        for (auto [got, want] : {std::pair{b, c.bounds}, std::pair{s, c.square}}) {
            EXPECT_NEAR(got.x(), want.x(), 1e-12) << c.size;
            EXPECT_NEAR(got.y(), want.y(), 1e-12) << c.size;
            EXPECT_NEAR(got.width(), want.width(), 1e-12) << c.size;
            EXPECT_NEAR(got.height(), want.height(), 1e-12) << c.size;
        }
        EXPECT_FLOAT_EQ(m.view.maxDose(), 2.0f);
    }
}

TEST(SpotMap, SpotBrushes)
{
    // The square of this layer: origin (-7.6, -2.6), side 25.2.
    Map m;
    const float ox = -7.6f, oy = -2.6f, side = 25.2f;
    struct Case
    {
        const char* what;
        Spot spot;
        QPointF centre;
        double alpha;
        QColor colour;
    };
    const Case cases[] = {
        {"lower left corner", {ox, oy, 3, 1}, {0, 1}, 1.0, Qt::white},
        {"upper right corner", {ox + side, oy + side, 1.5, 1}, {1, 0}, 0.55, Qt::white},
        {"dose far above", {5, 10, 100, 1}, {(5 - ox) / side, 1 - (10 - oy) / side}, 1.0, Qt::white},
        {"no dose", {5, 10, 0, 1}, {(5 - ox) / side, 1 - (10 - oy) / side}, 0.0, Qt::white},
        {"negative dose", {5, 10, -1, 1}, {(5 - ox) / side, 1 - (10 - oy) / side}, 0.95, Qt::blue},
    };
    TestLayer layer{{0, 10}, {0, 20}, 1, 2.0, {}};
    for (const Case& c : cases)
        layer.spots.push_back(c.spot);
    m.add(layer);
    m.show(0);
    ASSERT_EQ(m.view.brushes().size(), int(std::size(cases)));
    ASSERT_EQ(m.view.path().size(), int(std::size(cases)));
    for (int k = 0; k < int(std::size(cases)); ++k) {
        const Case& c = cases[k];
        const GaussianRadialGradientBrush& brush = *m.view.brushes()[k];
        EXPECT_NEAR(brush.center().x(), c.centre.x(), 1e-6) << c.what;
        EXPECT_NEAR(brush.center().y(), c.centre.y(), 1e-6) << c.what;
        EXPECT_EQ(m.view.path()[k], brush.center()) << c.what;
        EXPECT_NEAR(peakAlpha(brush), c.alpha, 1e-3) << c.what;
        EXPECT_EQ(stopsOf(brush).first().second.rgb(), c.colour.rgb()) << c.what;
        EXPECT_EQ(brush.brush().gradient()->coordinateMode(), QGradient::ObjectBoundingMode) << c.what;
        // sigma 1 / 25.2 of the square; a spot that does not show covers nothing
        EXPECT_NEAR(brush.boundingRect().width(), c.alpha > 0 ? 5.2 / 25.2 : 0.0, 1e-6) << c.what;
    }
}

TEST(SpotMap, GradientStops)
{
    // Sigma 0.1: a stop every 1/56 up to 14/56, then clear from 15/56 (the
    // first step at or beyond 2.6 sigma).
    std::unique_ptr<GaussianRadialGradientBrush> brush(
        GaussianRadialGradientBrush::create({0.5, 0.5}, Qt::white, 0.8, 0.1));
    const QGradientStops stops = stopsOf(*brush);
    ASSERT_EQ(stops.size(), 17);
    for (int i = 0; i <= 14; ++i) {
        const double r = i / 56.0;
        EXPECT_DOUBLE_EQ(stops[i].first, r);
        EXPECT_NEAR(stops[i].second.alphaF(), 0.8 * std::exp(-0.5 * r * r / 0.01), 1.0 / 255) << i;
        if (i > 0)
            EXPECT_LE(stops[i].second.alpha(), stops[i - 1].second.alpha());
    }
    EXPECT_DOUBLE_EQ(stops[15].first, 15 / 56.0);
    EXPECT_EQ(stops[15].second.alpha(), 0);
    EXPECT_DOUBLE_EQ(stops[16].first, 1.0);
    EXPECT_EQ(stops[16].second.alpha(), 0);
    EXPECT_NEAR(brush->boundingRect().width(), 0.52, 1e-12);
    EXPECT_NEAR(brush->boundingRect().center().x(), 0.5, 1e-12);
    EXPECT_NEAR(brush->boundingRect().center().y(), 0.5, 1e-12);
    EXPECT_EQ(static_cast<const QRadialGradient*>(brush->brush().gradient())->radius(), 1.0);

    // Spots that cannot show are clear and cover nothing.
    struct Case
    {
        const char* what;
        double opacity, sigma;
        QPointF centre;
    };
    const Case none[] = {
        {"no opacity", 1e-13, 0.1, {0.5, 0.5}},
        {"size 0", 1, 0, {0.5, 0.5}},
        {"negative size", 1, -0.2, {0.5, 0.5}},
        {"no number", 1, std::nan(""), {0.5, 0.5}},
        {"nowhere", 1, 0.1, {std::nan(""), 0.5}},
    };
    for (const Case& c : none) {
        std::unique_ptr<GaussianRadialGradientBrush> clear(
            GaussianRadialGradientBrush::create(c.centre, Qt::white, c.opacity, c.sigma));
        for (const QGradientStop& stop : stopsOf(*clear))
            EXPECT_EQ(stop.second.alpha(), 0) << c.what;
        EXPECT_TRUE(clear->boundingRect().isEmpty()) << c.what;
    }
    // Copies carry the gradient and the rectangle.
    GaussianRadialGradientBrush copy = *brush;
    EXPECT_EQ(copy.boundingRect(), brush->boundingRect());
    EXPECT_EQ(stopsOf(copy), stops);
}

TEST(SpotMap, LetterboxSquare)
{
    struct Case
    {
        QRect viewport;
        QRectF bounds;
        QRect square;
    };
    const Case cases[] = {
        {{0, 0, 400, 200}, {0, 0, 10, 10}, {100, 0, 200, 200}}, // inset 100 on each side
        {{0, 0, 200, 400}, {0, 0, 10, 10}, {0, 100, 200, 200}},
        // A wide layer in a square: the map's square fills the viewport.
        {{0, 0, 400, 400}, {0, 0, 20, 10}, {0, 0, 400, 400}},
        {{0, 0, 400, 300}, QRectF(), {50, 0, 300, 300}}, // no layer yet: a square
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpotMapView::drawingSquare(c.viewport, c.bounds), c.square) << c.viewport.width();
    EXPECT_EQ(SpotMapView::makeSquare(QRectF(0, 0, 4, 2)), QRectF(0, -1, 4, 4));
}

// Rows that come and go: layers before the current one move it, spots of
// the current layer follow their rows.
TEST(SpotMap, FollowsTheModel)
{
    Map m;
    for (int k = 0; k < 5; ++k)
        m.add({{0, 10}, {0, 10}, 1, 2.0, {{float(k), 1, 1, 1}, {float(k), 2, 1, 1}, {float(k), 3, 1, 1}}});
    m.show(3);
    ASSERT_EQ(m.view.currentLayer(), 3);
    ASSERT_EQ(m.view.spots().size(), 3);

    m.model.insertRow(0, layerRow({{0, 10}, {0, 10}, 1, 2.0, {}}));
    EXPECT_EQ(m.view.currentLayer(), 4);
    m.model.removeRow(0);
    EXPECT_EQ(m.view.currentLayer(), 3);
    m.model.appendRow(layerRow({{0, 10}, {0, 10}, 1, 2.0, {}}));
    EXPECT_EQ(m.view.currentLayer(), 3);

    QStandardItem* layer = m.model.item(3, 0);
    // One spot removed: exactly that one goes.
    layer->removeRow(1);
    ASSERT_EQ(m.view.spots().size(), 2);
    EXPECT_EQ(m.view.brushes().size(), 2);
    EXPECT_EQ(m.view.path().size(), 2);
    EXPECT_FLOAT_EQ(m.view.spots()[0].y, 1);
    EXPECT_FLOAT_EQ(m.view.spots()[1].y, 3);
    // A spot inserted between two stands at its row, so that a change of
    // the row after it reaches the right spot.
    layer->insertRow(1, spotRow({3, 7, 1, 1}));
    ASSERT_EQ(m.view.spots().size(), 3);
    EXPECT_FLOAT_EQ(m.view.spots()[1].y, 7);
    layer->child(2, 3)->setData(9.0, Qt::UserRole);
    EXPECT_FLOAT_EQ(m.view.spots()[2].y, 9);
    EXPECT_FLOAT_EQ(m.view.spots()[1].y, 7);
    EXPECT_EQ(m.view.path()[2], m.view.brushes()[2]->center());
    layer->appendRow(spotRow({3, 8, 1, 1}));
    EXPECT_EQ(m.view.spots().size(), 4);
    // Changes of other layers do not reach it.
    m.model.item(2, 0)->child(0, 3)->setData(5.0, Qt::UserRole);
    m.model.item(2, 0)->appendRow(spotRow({1, 1, 1, 1}));
    EXPECT_EQ(m.view.spots().size(), 4);

    // The current layer removed: its spots stay on screen but no longer
    // take the changes of the layer that moves into its row.
    m.model.removeRow(3);
    EXPECT_EQ(m.view.currentLayer(), -1);
    EXPECT_EQ(m.view.spots().size(), 4);
    m.model.item(3, 0)->child(0, 3)->setData(6.0, Qt::UserRole);
    m.model.item(3, 0)->removeRow(0);
    EXPECT_EQ(m.view.spots().size(), 4);
    EXPECT_FLOAT_EQ(m.view.spots()[0].y, 1);

    // A reset clears it.
    m.show(1);
    EXPECT_EQ(m.view.spots().size(), 3);
    m.model.clear();
    EXPECT_EQ(m.view.currentLayer(), -1);
    EXPECT_TRUE(m.view.spots().isEmpty());
    EXPECT_TRUE(m.view.path().isEmpty());
}

TEST(SpotMap, SelectingALayer)
{
    Map m;
    m.add({{0, 10}, {0, 10}, 1, 2.0, {{1, 1, 1, 1}}});
    m.add({{0, 10}, {0, 10}, 1, 2.0, {{1, 1, 1, 1}, {2, 2, 1, 1}}});
    m.show(1);
    EXPECT_EQ(m.view.spots().size(), 2);
    // A spot's index, or the current layer again, changes nothing.
    {
        const QSignalBlocker quiet(&m.model);
        m.model.item(1, 0)->child(0, 2)->setData(7.0, Qt::UserRole);
    }
    m.view.scrollTo(m.model.item(1, 0)->child(0, 0)->index());
    m.view.scrollTo(m.model.index(1, 3));
    m.view.scrollTo(QModelIndex());
    EXPECT_EQ(m.view.currentLayer(), 1);
    EXPECT_FLOAT_EQ(m.view.spots()[0].x, 1);
    m.show(0);
    EXPECT_EQ(m.view.spots().size(), 1);
    m.show(1);
    EXPECT_FLOAT_EQ(m.view.spots()[0].x, 7);

    // Only the current layer's rows are shown.
    EXPECT_FALSE(m.view.isIndexHidden(m.model.index(1, 0)));
    EXPECT_TRUE(m.view.isIndexHidden(m.model.index(0, 0)));
    EXPECT_TRUE(m.view.isIndexHidden(m.model.item(0, 0)->child(0, 0)->index()));
    EXPECT_FALSE(m.view.isIndexHidden(QModelIndex()));
    EXPECT_FALSE(m.view.visualRect(m.model.index(1, 0)).isNull());
    EXPECT_TRUE(m.view.visualRect(m.model.index(0, 0)).isNull());
}

// A model whose columns lie elsewhere is read through a mapper.
TEST(SpotMap, ColumnMapper)
{
    class Reversed : public SpotMapViewColumnMapper
    {
    public:
        int mapColumnToSource(SpotMapView::MapColumn column) const override { return 5 - int(column); }
    };
    QStandardItemModel model(0, 5);
    const int columns[4] = {4, 3, 2, 1}; // size, x, y, dose
    model.appendRow(layerRow({{0, 10}, {0, 20}, 1, 4.0, {{2, 3, 4, 0.5f}}}, columns));
    SpotMapView view;
    view.setColumnMapper(new Reversed);
    view.setModel(&model);
    view.scrollTo(model.index(0, 0));
    ASSERT_EQ(view.spots().size(), 1);
    EXPECT_FLOAT_EQ(view.spots()[0].x, 2);
    EXPECT_FLOAT_EQ(view.spots()[0].y, 3);
    EXPECT_FLOAT_EQ(view.spots()[0].dose, 4);
    EXPECT_FLOAT_EQ(view.spots()[0].size, 0.5f);
    EXPECT_FLOAT_EQ(view.maxDose(), 4);
    EXPECT_NEAR(view.bounds().height(), 25.2, 1e-12);
}

TEST(SpotMap, PanelKeysAndButtons)
{
    SpotMapWidget panel, other;
    auto* stack = panel.findChild<QStackedWidget*>("buttonStack");
    auto* actual = panel.findChild<QToolButton*>("DataButton");
    auto* diff = panel.findChild<QToolButton*>("DifferenceButton");
    auto* overlay = panel.findChild<QToolButton*>("DiffOverlayButton");
    EXPECT_EQ(stack->currentIndex(), 0);
    EXPECT_FALSE(actual->isEnabled() || diff->isEnabled() || overlay->isEnabled());
    EXPECT_TRUE(actual->isChecked());
    EXPECT_EQ(panel.focusPolicy(), Qt::WheelFocus);

    panel.setDiffTarget(&other);
    EXPECT_EQ(stack->currentIndex(), 1);
    EXPECT_EQ(panel.spotMapView()->diffTarget(), other.spotMapView());
    const std::pair<QToolButton*, SpotMapView::DisplayMode> clicks[] = {
        {diff, SpotMapView::DifferenceMode}, {overlay, SpotMapView::OverlayMode}, {actual, SpotMapView::ActualMode}};
    for (const auto& [button, mode] : clicks) {
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(button->isChecked());
        EXPECT_EQ(panel.spotMapView()->displayMode(), mode) << button->text().toStdString();
    }
    QTest::mouseClick(diff, Qt::LeftButton);
    panel.setDiffTarget(nullptr);
    EXPECT_EQ(stack->currentIndex(), 0);
    EXPECT_FALSE(actual->isEnabled() || diff->isEnabled() || overlay->isEnabled());
    EXPECT_EQ(panel.spotMapView()->diffTarget(), nullptr);
    EXPECT_EQ(panel.spotMapView()->displayMode(), SpotMapView::ActualMode);
    EXPECT_TRUE(actual->isChecked());

    // Page Up and Page Down ask for the next and the previous layer, also
    // from the map inside; other keys pass.
    QSignalSpy layers(&panel, &SpotMapWidget::layerChange);
    QTest::keyClick(&panel, Qt::Key_PageUp);
    QTest::keyClick(&panel, Qt::Key_PageDown);
    QTest::keyClick(&panel, Qt::Key_A);
    QTest::keyClick(panel.spotMapView(), Qt::Key_PageUp);
    ASSERT_EQ(layers.count(), 3);
    EXPECT_EQ(layers.at(0).at(0).toInt(), 1);
    EXPECT_EQ(layers.at(1).at(0).toInt(), -1);
    EXPECT_EQ(layers.at(2).at(0).toInt(), 1);

    panel.setTitle("Layer 3");
    EXPECT_EQ(panel.findChild<QLabel*>("titleLabel")->text(), "Layer 3");
    panel.setDoseValue("1.5");
    EXPECT_EQ(panel.findChild<QLabel*>("dose_value")->text(), "1.5");
}

// A map compared with is deleted first: the other map lets go of it.
TEST(SpotMap, TargetDeletedFirst)
{
    SpotMapView view;
    {
        SpotMapView target;
        view.setDiffTarget(&target);
        view.setDisplayMode(SpotMapView::DifferenceMode);
        EXPECT_EQ(view.diffTarget(), &target);
    }
    EXPECT_EQ(view.diffTarget(), nullptr);
    view.setDiffTarget(nullptr);
    EXPECT_EQ(view.displayMode(), SpotMapView::ActualMode);
}
