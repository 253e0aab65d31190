// The spot map drawn with OpenGL, saved as PNG under
// build/screenshots/plots/ and checked where the spots must stand. Needs
// an OpenGL context: under Xvfb (the test script starts one and sets
// TRACEBENCH_DISPLAY, which turns a missing context into a failure).
#include "SpotMapTestSupport.h"

#include "../plots/PlotTestSupport.h"
#include "plots/SpotMapWidget.h"

#include <QHBoxLayout>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QPainter>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace PlotKit;
using Spot = SpotMapView::MapSpot;

namespace {

bool openGLWorks()
{
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    return context.create() && context.makeCurrent(&surface);
}

#define REQUIRE_OPENGL()                                                                                   \
    do {                                                                                                   \
        if (!openGLWorks()) {                                                                              \
            if (qEnvironmentVariableIsSet("TRACEBENCH_DISPLAY"))                                           \
                FAIL() << "no OpenGL context on DISPLAY " << qgetenv("DISPLAY").constData();               \
            GTEST_SKIP() << "no OpenGL context: run under an X server (Xvfb) with DISPLAY set";            \
        }                                                                                                  \
    } while (0)

// The map's frame as OpenGL rendered it.
QImage frameOf(SpotMapView& view)
{
    return static_cast<QOpenGLWidget*>(view.viewport())->grabFramebuffer();
}

// A picture of the widget with every map in it as OpenGL renders it
// (QWidget::grab leaves an OpenGL child's area to the window's compositor).
QImage screenshot(QWidget& top)
{
    QImage image = top.grab().toImage();
    QList<SpotMapView*> views = top.findChildren<SpotMapView*>();
    if (auto* self = qobject_cast<SpotMapView*>(&top))
        views << self;
    QPainter p(&image);
    for (SpotMapView* v : views)
        p.drawImage(v->viewport()->mapTo(&top, QPoint(0, 0)), frameOf(*v));
    return image;
}

// A pixel beside a spot's centre, clear of the path through it.
QPoint beside(QPointF centre, QPoint offset)
{
    return centre.toPoint() + offset;
}

// The brightness-weighted centre of the pixels within radius of p whose
// channel stands above the background.
QPointF centroid(const QImage& image, QPoint p, int radius, int (QColor::*channel)() const = &QColor::green)
{
    double sum = 0, sx = 0, sy = 0;
    for (int y = p.y() - radius; y <= p.y() + radius; ++y)
        for (int x = p.x() - radius; x <= p.x() + radius; ++x) {
            if (!image.rect().contains(x, y))
                continue;
            const double w = (image.pixelColor(x, y).*channel)();
            sum += w;
            sx += w * (x + 0.5);
            sy += w * (y + 0.5);
        }
    return sum > 0 ? QPointF(sx / sum, sy / sum) : QPointF(-1, -1);
}

// Where a spot's centre lands on a viewport of that size: through the
// layer's square, letterboxed, y up.
QPointF expectedPixel(const SpotMapView& view, QSize viewport, const Spot& s)
{
    const QRect q = SpotMapView::drawingSquare(QRect(QPoint(0, 0), viewport), view.bounds());
    const QRectF square = view.square();
    return QPointF(q.x() + q.width() * (s.x - square.x()) / square.width(),
                   q.y() + q.height() * (1 - (s.y - square.y()) / square.height()));
}

} // namespace

TEST(SpotMapRender, SpotsStandWhereTheyBelong)
{
    REQUIRE_OPENGL();
    const Spot a{2, 3, 2, 0.5f}, b{8, 7, 1, 0.5f};
    QStandardItemModel model;
    addLayer(model, {{0, 10}, {0, 10}, 0.5, 2.0, {a, b}});
    struct Case
    {
        QSize size;
        const char* png;
    };
    for (const Case& c : {Case{{400, 400}, "spotmap_square.png"}, Case{{400, 200}, "spotmap_letterbox.png"}}) {
        SpotMapView view;
        view.setModel(&model);
        view.scrollTo(model.index(0, 0));
        view.resize(c.size);
        view.show();
        QApplication::processEvents();
        ASSERT_TRUE(screenshot(view).save(screenshotPath(c.png)));
        const QImage frame = frameOf(view);
        ASSERT_EQ(frame.size(), c.size);
        for (const Spot& s : {a, b}) {
            const QPointF want = expectedPixel(view, c.size, s);
            const QPointF got = centroid(frame, want.toPoint(), 12);
            EXPECT_NEAR(got.x(), want.x(), 1.5) << c.png << " spot at " << s.x;
            EXPECT_NEAR(got.y(), want.y(), 1.5) << c.png << " spot at " << s.x;
        }
        // The brighter spot is the one with more dose: 0.7 and 0.4 of white
        // (the path runs through the centres, shallowly).
        const QColor peakA = frame.pixelColor(beside(expectedPixel(view, c.size, a), {0, 3}));
        const QColor peakB = frame.pixelColor(beside(expectedPixel(view, c.size, b), {0, 3}));
        EXPECT_GT(peakA.green(), 0.6 * 255) << c.png;
        EXPECT_NEAR(double(peakA.green()) / peakB.green(), 0.7 / 0.4, 0.1) << c.png;
        // The path joins them in dark red; the letterbox stays black.
        const QPointF middle = (expectedPixel(view, c.size, a) + expectedPixel(view, c.size, b)) / 2;
        EXPECT_TRUE(colourAround(frame, middle.toPoint(), QColor(Qt::darkRed), 1, 12)) << c.png;
        EXPECT_TRUE(near(frame.pixelColor(2, 2), Qt::black, 2)) << c.png;
        EXPECT_TRUE(near(frame.pixelColor(c.size.width() - 3, c.size.height() - 3), Qt::black, 2)) << c.png;
    }
}

// Two panels compared with each other, switched with their buttons: the
// difference shows in red where a map exceeds the one it is compared
// with and in blue where that one exceeds it.
TEST(SpotMapRender, DifferenceAndOverlay)
{
    REQUIRE_OPENGL();
    const Spot shared{5, 8, 2, 0.6f}, left{2.5, 4, 2, 0.6f}, right{7.5, 4, 2, 0.6f};
    QStandardItemModel mine, theirs;
    addLayer(mine, {{0, 10}, {0, 10}, 0.6, 2.0, {shared, right}});
    addLayer(theirs, {{0, 10}, {0, 10}, 0.6, 2.0, {shared, left}});
    // Side by side at the same size, whatever their titles' fonts ask for.
    QWidget window;
    auto* panel = new SpotMapWidget(&window);
    auto* other = new SpotMapWidget(&window);
    panel->setTitle("mine");
    other->setTitle("theirs");
    panel->spotMapView()->setModel(&mine);
    other->spotMapView()->setModel(&theirs);
    panel->spotMapView()->scrollTo(mine.index(0, 0));
    other->spotMapView()->scrollTo(theirs.index(0, 0));
    // Each compared with the other.
    panel->setDiffTarget(other);
    other->setDiffTarget(panel);
    window.resize(820, 440);
    panel->setGeometry(0, 0, 410, 440);
    other->setGeometry(410, 0, 410, 440);
    window.show();
    QApplication::processEvents();
    SpotMapView& view = *panel->spotMapView();
    const QSize size = view.viewport()->size();
    ASSERT_EQ(other->spotMapView()->viewport()->size(), size);
    // Beside the centres: the paths run steeply through them.
    const QPoint atShared = beside(expectedPixel(view, size, shared), {3, 0});
    const QPoint atLeft = beside(expectedPixel(view, size, left), {3, 0});
    const QPoint atRight = beside(expectedPixel(view, size, right), {3, 0});

    QTest::mouseClick(panel->findChild<QToolButton*>("DifferenceButton"), Qt::LeftButton);
    QTest::mouseClick(other->findChild<QToolButton*>("DiffOverlayButton"), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_TRUE(screenshot(window).save(screenshotPath("spotmap_difference_overlay.png")));
    QImage frame = frameOf(view);
    // Difference: this map's own spot red, the other's blue, the common
    // one gone.
    const QColor own = frame.pixelColor(atRight), foreign = frame.pixelColor(atLeft);
    EXPECT_GT(own.red(), 200);
    EXPECT_LT(own.blue(), 20);
    EXPECT_LT(own.green(), 20);
    EXPECT_GT(foreign.blue(), 200);
    EXPECT_LT(foreign.red(), 20);
    EXPECT_TRUE(near(frame.pixelColor(atShared), Qt::black, 6));
    EXPECT_NEAR(centroid(frame, atRight, 14, &QColor::green).x(), -1, 0); // nothing white or grey
    const QPointF leftCentre = expectedPixel(view, size, left);
    EXPECT_NEAR(centroid(frame, leftCentre.toPoint(), 14, &QColor::blue).x(), leftCentre.x(), 1.5);
    EXPECT_NEAR(centroid(frame, leftCentre.toPoint(), 14, &QColor::blue).y(), leftCentre.y(), 1.5);

    // Overlay (the other panel): its own spots, with the difference added:
    // its own extra spot whitened red, the missing one blue.
    frame = frameOf(*other->spotMapView());
    const QColor shownShared = frame.pixelColor(atShared);
    const QColor shownOwn = frame.pixelColor(atLeft), shownMissing = frame.pixelColor(atRight);
    EXPECT_GT(shownShared.green(), 150);
    EXPECT_NEAR(shownShared.red(), shownShared.blue(), 6);
    EXPECT_GT(shownOwn.red(), 200);
    EXPECT_GT(shownMissing.blue(), 200);
    EXPECT_LT(shownMissing.red(), 20);

    // Back to the actual spots.
    QTest::mouseClick(panel->findChild<QToolButton*>("DataButton"), Qt::LeftButton);
    QApplication::processEvents();
    frame = frameOf(view);
    EXPECT_GT(frame.pixelColor(atShared).green(), 150);
    EXPECT_TRUE(near(frame.pixelColor(atLeft), Qt::black, 6));
}

// A map compared with a copy of itself shows no difference at all.
TEST(SpotMapRender, NoDifferenceFromACopy)
{
    REQUIRE_OPENGL();
    QStandardItemModel model;
    addLayer(model, {{-5, 5}, {-5, 5}, 1, 3.0, {{-2, 1, 3, 1}, {2, -1, 1, 0.7f}, {0, 3, -1, 0.5f}}});
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    SpotMapView* views[2];
    for (SpotMapView*& v : views) {
        v = new SpotMapView;
        v->setModel(&model);
        v->scrollTo(model.index(0, 0));
        row->addWidget(v);
    }
    views[0]->setDiffTarget(views[1]);
    views[0]->setDisplayMode(SpotMapView::DifferenceMode);
    window.resize(600, 300);
    window.show();
    QApplication::processEvents();
    ASSERT_TRUE(screenshot(window).save(screenshotPath("spotmap_no_difference.png")));
    const QImage frame = frameOf(*views[0]);
    const QImage actual = frameOf(*views[1]);
    int lit = 0, differing = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const QColor c = frame.pixelColor(x, y);
            // Only the path (dark red) may show.
            if (!near(c, Qt::black, 2) && !near(c, Qt::darkRed, 40))
                ++differing;
            if (actual.pixelColor(x, y).green() > 40)
                ++lit;
        }
    EXPECT_GT(lit, 500); // the copy does show spots
    EXPECT_EQ(differing, 0);
}
