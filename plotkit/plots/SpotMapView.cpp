/*
 * Draws one layer of a tree model as soft Gaussian spots and a path through their centres, alone
 * or compared with a second view. Top-level rows are layers and their children are spots. scrollTo
 * picks a layer and loads it; the model's notifications then update the loaded spots. m_spots,
 * m_brushes and m_path run parallel by row and must change together. Brushes lie in the unit
 * square and are mapped to pixels when painted. Comparisons render both maps through one frame
 * buffer, which needs this viewport's OpenGL context current.
 */
#include "plots/SpotMapView.h"

#include "plots/GaussianRadialGradientBrush.h"
#include "plots/SpotMapViewColumnMapper.h"

#include <QEvent>
#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLPaintDevice>
#include <QOpenGLWidget>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace PlotKit {

namespace {

// A layer's margin: 2.6 sigma of its spots on every side.
const double kMargin = 2.6;

// Takes the unit square to pixels: with a square at (50, 0) of side 400, the point (0.5, 0.5)
// lands on (250, 200).
QTransform mapTransform(const QRect& square)
{
    QTransform t;
    t.translate(square.x(), square.y());
    t.scale(square.width(), square.height());
    return t;
}

QImage premultiplied(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// By how much one image exceeds the other, in one colour: the base image
// is drawn over with the other by the first mode (lighten keeps the
// target's excess, darken this map's), the other's difference leaves that
// excess, and the tint and the white overlay colour and brighten it.
QImage excess(const QImage& base, const QImage& other, QPainter::CompositionMode first, const QColor& tint)
{
    // Worked per colour value on opaque pixels: with base 200 and other 120, lighten keeps 200 and
    // the difference is 80; with the two swapped, lighten gives 200 and the difference is 0.
    // Darken turns the two cases round. The white overlay then doubles values below one half, so
    // 80 becomes 160, and takes larger ones to full.
    QImage out = premultiplied(base);
    QPainter p(&out);
    p.setCompositionMode(first);
    p.drawImage(0, 0, other);
    p.setCompositionMode(QPainter::CompositionMode_Difference);
    p.drawImage(0, 0, other);
    // The painter works in logical units, so an image of 800 pixels at a ratio of 2 is covered by
    // a rectangle 400 wide.
    const QRect all(QPoint(0, 0), out.size() / out.devicePixelRatio());
    p.setCompositionMode(QPainter::CompositionMode_Multiply);
    p.fillRect(all, tint);
    p.setCompositionMode(QPainter::CompositionMode_Overlay);
    p.fillRect(all, Qt::white);
    return out;
}

} // namespace

// The OpenGL viewport. A grab of its frame renders the map again through
// paintGL; the view's own paint events paint on it directly.
class SpotMapViewport : public QOpenGLWidget
{
public:
    explicit SpotMapViewport(SpotMapView* view) : QOpenGLWidget(view), m_view(view) {}

protected:
    void paintGL() override { m_view->paintMap(this); }

private:
    SpotMapView* m_view;
};

SpotMapView::SpotMapView(QWidget* parent)
    : QAbstractItemView(parent)
    , m_mapper(new SpotMapViewColumnMapper)
{
    setFrameStyle(QFrame::NoFrame);
    setContentsMargins(0, 0, 0, 0);
    // setViewport takes ownership and calls setupViewport, which in the constructor's body already
    // reaches this class's override.
    setViewport(new SpotMapViewport(this));
}

SpotMapView::~SpotMapView()
{
    // The base destructor deletes the viewport and with it the context. The connection is cut
    // first, so that this does not call releaseFBO on a view already partly destroyed.
    disconnect(m_contextGone);
    if (m_diffTarget)
        m_diffTarget->viewport()->removeEventFilter(this);
    clearSpotData();
    delete m_mapper;
    // This must happen here, while the viewport still exists to make its context current.
    releaseFBO();
}

void SpotMapView::setupViewport(QWidget* viewport)
{
    // The frame buffer lives in the viewport's context, which exists only
    // once the viewport is shown: it is made when first needed.
    if (auto* gl = qobject_cast<QOpenGLWidget*>(viewport))
        gl->update();
    // paintMap fills the whole viewport on each pass, so Qt need not erase it first.
    viewport->setAttribute(Qt::WA_OpaquePaintEvent);
    QAbstractItemView::setupViewport(viewport);
}

// Takes ownership of the mapper and deletes the one before; null brings back a default mapper.
// Passing the mapper already in use must return early, or it would be deleted and then kept.
void SpotMapView::setColumnMapper(SpotMapViewColumnMapper* mapper)
{
    if (mapper == m_mapper)
        return;
    delete m_mapper;
    m_mapper = mapper ? mapper : new SpotMapViewColumnMapper;
}

void SpotMapView::setDisplayMode(DisplayMode mode)
{
    m_displayMode = mode;
    viewport()->update();
}

// Null ends the comparison and returns to the actual map. Setting a target leaves the display mode
// as it is, so a comparison also needs setDisplayMode.
void SpotMapView::setDiffTarget(const SpotMapView* target)
{
    if (m_diffTarget)
        m_diffTarget->viewport()->removeEventFilter(this);
    if (target)
        target->viewport()->installEventFilter(this);
    else
        m_displayMode = ActualMode;
    // Set before recreateFBO, which takes the buffer's size from the target.
    m_diffTarget = target;
    recreateFBO();
    viewport()->update();
}

bool SpotMapView::eventFilter(QObject* watched, QEvent* event)
{
    // The off-screen buffer follows the size of the map compared with.
    if (m_diffTarget && watched == m_diffTarget->viewport() && event->type() == QEvent::Resize)
        recreateFBO();
    return QAbstractItemView::eventFilter(watched, event);
}

void SpotMapView::resizeEvent(QResizeEvent* event)
{
    QAbstractItemView::resizeEvent(event);
    recreateFBO();
}

// Gives the buffer the size of the compared map, or of this one without a target, and does nothing
// before the context exists or when the size still fits. The size is in device pixels: a viewport
// of 400 x 300 at a ratio of 2 needs 800 x 600.
void SpotMapView::recreateFBO()
{
    auto* gl = qobject_cast<QOpenGLWidget*>(viewport());
    if (!gl || !gl->context())
        return;
    const QWidget* reference = m_diffTarget ? m_diffTarget->viewport() : viewport();
    const QSize size = reference->size() * gl->devicePixelRatioF();
    if (m_fbo && m_fbo->size() == size)
        return;
    // Deleting the old buffer and making the new one are both OpenGL calls and need the context
    // current.
    gl->makeCurrent();
    delete m_fbo;
    // An empty viewport leaves no buffer, so users of m_fbo must test it for null.
    m_fbo = size.isEmpty() ? nullptr : new QOpenGLFramebufferObject(size);
    // A new context (the viewport moved to another window) needs a new
    // buffer; the old one goes with its context.
    disconnect(m_contextGone);
    // Connected directly so that the release runs while the context can still be used.
    m_contextGone = connect(gl->context(), &QOpenGLContext::aboutToBeDestroyed, this, [this]() { releaseFBO(); },
                            Qt::DirectConnection);
}

void SpotMapView::releaseFBO()
{
    if (!m_fbo)
        return;
    if (auto* gl = qobject_cast<QOpenGLWidget*>(viewport()))
        gl->makeCurrent();
    delete m_fbo;
    // Cleared so that a second release does nothing and recreateFBO makes a new buffer.
    m_fbo = nullptr;
}

// ---- the layer and its spots

bool SpotMapView::isCurrentLayer(const QModelIndex& parent) const
{
    // With no layer chosen m_currentLayer is -1, which matches no valid row.
    return parent.isValid() && !parent.parent().isValid() && parent.row() == m_currentLayer;
}

QVariant SpotMapView::layerValue(const QModelIndex& layer, MapColumn column) const
{
    return model()->index(layer.row(), m_mapper->mapColumnToSource(column), layer.parent()).data(Qt::UserRole);
}

SpotMapView::MapSpot SpotMapView::dataForRow(const QModelIndex& parent, int row) const
{
    auto value = [&](MapColumn column) {
        // A value that is missing or not numeric reads as 0.
        return float(model()->index(row, m_mapper->mapColumnToSource(column), parent).data(Qt::UserRole).toDouble());
    };
    return MapSpot{value(XColumn), value(YColumn), value(DoseColumn), value(SizeColumn)};
}

void SpotMapView::resetBounds(const QModelIndex& layer)
{
    // A layer's X and Y values are points used as (low, high) pairs. With X (-50, 50), Y (-20, 20)
    // and size 10 the margin is 26, the bounds are 152 x 92, and the square around them has side
    // 152 and origin (-76, -76).
    const QPointF x = layerValue(layer, XColumn).toPointF();
    const QPointF y = layerValue(layer, YColumn).toPointF();
    const double size = layerValue(layer, SizeColumn).toDouble();
    m_bounds = QRectF(x.x(), y.x(), x.y() - x.x(), y.y() - y.x());
    m_bounds.adjust(-kMargin * size, -kMargin * size, kMargin * size, kMargin * size);
    m_side = std::max(m_bounds.width(), m_bounds.height());
    m_originX = m_bounds.x() + m_bounds.width() / 2 - m_side / 2;
    m_originY = m_bounds.y() + m_bounds.height() / 2 - m_side / 2;
    m_maxDose = float(layerValue(layer, DoseColumn).toDouble());
}

QSharedPointer<GaussianRadialGradientBrush> SpotMapView::createBrush(const MapSpot& spot) const
{
    // Without an extent there is nothing to divide by. A clear brush is still returned, which
    // keeps the three lists equally long.
    if (!(m_side > 0))
        return QSharedPointer<GaussianRadialGradientBrush>(
            GaussianRadialGradientBrush::create(QPointF(), m_spotColor, 0, 0));
    // y grows upward on the map, downward in the unit square.
    const QPointF centre((spot.x - m_originX) / m_side, 1 - (spot.y - m_originY) / m_side);
    const double sigma = spot.size / m_side;
    const float full = 1.5f * m_maxDose;
    const float dose = spot.dose;
    QColor colour = m_spotColor;
    // Opacity runs from 0.1 to 1 and is full at one and a half times m_maxDose. With m_maxDose 2,
    // full is 3, and a dose of 1.5 gives 0.1 + 0.9 * 0.5 = 0.55. A negative dose is blue at a
    // fixed opacity, whatever its size.
    double alpha;
    if (dose >= full)
        alpha = 1;
    else if (dose == 0 && !std::signbit(dose))
        alpha = 0;
    else if (dose < 0) {
        colour = Qt::blue;
        alpha = 0.95;
    } else
        alpha = 0.1 + 0.9 * dose / full;
    if (!std::isfinite(alpha))
        alpha = 0; // a dose that is not a number draws nothing
    return QSharedPointer<GaussianRadialGradientBrush>(
        GaussianRadialGradientBrush::create(centre, colour, alpha, sigma));
}

// Replaces m_spots but appends to the brushes and the path, so those two must be empty on entry.
// Both callers see to that.
void SpotMapView::setMap(const QVector<MapSpot>& spots)
{
    m_spots = spots;
    for (const MapSpot& spot : spots) {
        m_brushes << createBrush(spot);
        m_path << m_brushes.last()->center();
    }
}

void SpotMapView::addSpot(const MapSpot& spot)
{
    insertSpot(m_spots.size(), spot);
}

void SpotMapView::insertSpot(int row, const MapSpot& spot)
{
    // A row outside the list goes to its nearer end.
    row = std::clamp(row, 0, int(m_spots.size()));
    const QSharedPointer<GaussianRadialGradientBrush> brush = createBrush(spot);
    m_spots.insert(row, spot);
    m_brushes.insert(row, brush);
    m_path.insert(row, brush->center());
}

void SpotMapView::updateSpot(int row, const MapSpot& spot)
{
    // Rows not held are ignored, so a change reported for them has no effect.
    if (row < 0 || row >= m_spots.size())
        return;
    m_spots[row] = spot;
    m_brushes[row] = createBrush(spot);
    m_path[row] = m_brushes[row]->center();
}

void SpotMapView::clearSpotData()
{
    m_spots.clear();
    m_brushes.clear();
    m_path.clear();
}

// Loads the layer of a top-level index. Spot indexes, indexes of another model and the layer
// already shown are ignored, so scrolling to the same layer does not read it again.
void SpotMapView::scrollTo(const QModelIndex& index, ScrollHint)
{
    if (!model() || !index.isValid() || index.model() != model() || index.parent().isValid()
        || index.row() == m_currentLayer)
        return;
    clearSpotData();
    m_currentLayer = index.row();
    // The spots are children of column 0, whichever column the caller passed.
    const QModelIndex layer = index.sibling(index.row(), 0);
    QVector<MapSpot> spots;
    const int count = model()->rowCount(layer);
    spots.reserve(count);
    for (int i = 0; i < count; ++i)
        spots << dataForRow(layer, i);
    // The bounds come before the spots, because createBrush places and colours each spot by
    // m_side, the origin and m_maxDose.
    resetBounds(layer);
    setMap(spots);
    viewport()->update();
}

void SpotMapView::reset()
{
    QAbstractItemView::reset();
    clearSpotData();
    // No layer is shown until the next scrollTo, and model changes to spots are ignored until
    // then.
    m_currentLayer = -1;
    viewport()->update();
}

void SpotMapView::rowsInserted(const QModelIndex& parent, int first, int last)
{
    if (!parent.isValid()) {
        // Keeps pointing at the same layer: with layer 3 shown, inserting rows 1 to 2 makes it 5.
        if (m_currentLayer >= first)
            m_currentLayer += last - first + 1;
    } else if (isCurrentLayer(parent)) {
        QVector<MapSpot> added;
        for (int r = first; r <= last; ++r)
            added << dataForRow(parent, r);
        resetBounds(parent);
        if (m_spots.isEmpty()) {
            setMap(added);
        } else {
            // At their rows, so that later changes and removals by row
            // find their spots.
            for (int i = 0; i < added.size(); ++i)
                insertSpot(first + i, added[i]);
        }
        viewport()->update();
    }
    QAbstractItemView::rowsInserted(parent, first, last);
}

void SpotMapView::rowsAboutToBeRemoved(const QModelIndex& parent, int first, int last)
{
    if (!parent.isValid()) {
        if (last < m_currentLayer) {
            // Layers removed above the shown one move it up: with layer 5 shown, removing rows 1
            // to 2 makes it 3.
            m_currentLayer -= last - first + 1;
        } else if (m_currentLayer >= first) {
            // The spots stay on screen, but the row now names another
            // layer: no change of that one may reach these spots.
            m_currentLayer = -1;
            viewport()->update();
        }
    } else if (isCurrentLayer(parent)) {
        // The range is cut to the spots held, since removing past the end of a list is not
        // allowed.
        const int from = std::max(first, 0);
        const int to = std::min(last, int(m_spots.size()) - 1);
        if (from <= to) {
            const int n = to - from + 1;
            m_spots.remove(from, n);
            m_brushes.remove(from, n);
            m_path.remove(from, n);
        }
        viewport()->update();
    }
    QAbstractItemView::rowsAboutToBeRemoved(parent, first, last);
}

void SpotMapView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles)
{
    const QModelIndex parent = topLeft.parent();
    if (isCurrentLayer(parent)) {
        // Each touched row is read again in full, whichever columns or roles changed.
        for (int r = topLeft.row(); r <= bottomRight.row(); ++r)
            updateSpot(r, dataForRow(parent, r));
        viewport()->update();
    }
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

// ---- painting

QRect SpotMapView::makeSquare(const QRect& rect)
{
    // Widens the shorter side about the centre: 400 x 300 at (0, 0) becomes 400 x 400 at (0, -50).
    const int side = std::max(rect.width(), rect.height());
    return QRect(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side);
}

QRectF SpotMapView::makeSquare(const QRectF& rect)
{
    const double side = std::max(rect.width(), rect.height());
    return QRectF(rect.x() + rect.width() / 2 - side / 2, rect.y() + rect.height() / 2 - side / 2, side, side);
}

// Fits the layer's shape into the viewport, then grows it to the square that stands for the unit
// square. Bounds of 200 x 100 in a viewport of 400 x 200 fill it, and the square becomes 400 x 400
// at y -100. What hangs over the edge is the padding that resetBounds adds to make the layer
// square.
QRect SpotMapView::drawingSquare(const QRect& viewport, const QRectF& bounds)
{
    QRect r = viewport;
    const double w = r.width(), h = r.height();
    const double t = w / h;
    double u = bounds.width() / bounds.height();
    // Without a layer there is no shape to keep: a square.
    if (!(u > 0) || !std::isfinite(u))
        u = 1;
    if (!(h > 0) || !(w > 0))
        return makeSquare(r);
    if (t < u) {
        const double inset = h * (1 - t / u) / 2;
        r.setTop(r.top() + qRound(inset));
        r.setBottom(r.bottom() + qRound(-inset));
    } else {
        const double inset = w * (1 - u / t) / 2;
        r.setLeft(r.left() + qRound(inset));
        r.setRight(r.right() + qRound(-inset));
    }
    return makeSquare(r);
}

void SpotMapView::drawSpots(QPainter* painter) const
{
    painter->save();
    for (const QSharedPointer<GaussianRadialGradientBrush>& brush : m_brushes) {
        // Filling the whole unit square lets the brush's object-bounding coordinates match it,
        // while the clip limits the work to the spot. Each clip must replace the last, or the
        // clips would intersect and later spots vanish; restore brings back the caller's clip.
        painter->setClipRect(brush->boundingRect(), Qt::ReplaceClip);
        painter->fillRect(QRectF(0, 0, 1, 1), brush->brush());
    }
    painter->restore();
}

// Draws the source's map into this view's buffer and returns a copy. The image is null when there
// is no context or the size is empty.
QImage SpotMapView::renderOffscreen(const SpotMapView& source, const QRect& rect)
{
    auto* gl = qobject_cast<QOpenGLWidget*>(viewport());
    if (!gl || !gl->context())
        return QImage();
    recreateFBO();
    if (!m_fbo)
        return QImage();
    // The square follows the source's own bounds, so each map keeps the scale it has when drawn
    // alone in that rectangle.
    const QRect square = drawingSquare(rect, source.m_bounds);
    gl->makeCurrent();
    m_fbo->bind();
    QOpenGLPaintDevice device(m_fbo->size());
    // With the ratio set, rect and square can stay in logical units although the buffer is in
    // device pixels.
    device.setDevicePixelRatio(gl->devicePixelRatioF());
    {
        // The inner block ends the painter, and so finishes its drawing, before the buffer is
        // released and read.
        QPainter p(&device);
        p.fillRect(rect, source.m_backgroundColor);
        p.setClipRect(square);
        p.setTransform(mapTransform(square));
        source.drawSpots(&p);
    }
    m_fbo->release();
    // The pixels are copied out, so the next call can draw over the same buffer.
    QImage image = m_fbo->toImage();
    image.setDevicePixelRatio(gl->devicePixelRatioF());
    return image;
}

void SpotMapView::paintEvent(QPaintEvent*)
{
    paintMap(viewport());
}

void SpotMapView::paintMap(QPaintDevice* device)
{
    const SpotMapView* target = m_diffTarget;
    const QRect rect = target ? target->viewport()->rect() : viewport()->rect();
    const QRect square = drawingSquare(rect, m_bounds);
    const QTransform map = mapTransform(square);

    // Both maps are drawn in this view's off-screen buffer at the target's
    // size, pixel for pixel as each draws itself, before the painter
    // begins on the device. (Reading the target's own frame would render
    // it anew, and with it whatever it compares itself with.)
    QImage mine, targetExcess, ownExcess;
    if (m_displayMode != ActualMode && target) {
        const QImage theirs = renderOffscreen(*target, rect);
        // When the first render fails the second is skipped; mine stays null and the background
        // and path are painted without a comparison.
        mine = theirs.isNull() ? QImage() : renderOffscreen(*this, rect);
        if (!mine.isNull()) {
            targetExcess = excess(theirs, mine, QPainter::CompositionMode_Lighten, Qt::blue);
            ownExcess = excess(theirs, mine, QPainter::CompositionMode_Darken, Qt::red);
        }
    }

    QPainter p(device);
    p.fillRect(viewport()->rect(), m_backgroundColor);
    p.setClipRect(square);
    p.save();
    if (m_displayMode == ActualMode) {
        p.setTransform(map);
        drawSpots(&p);
    } else if (!mine.isNull()) {
        // The images are drawn untransformed, as they already hold the mapped pixels. Difference
        // mode adds the two excesses together; the other mode adds both to this map. Blue marks
        // the target's excess and red this map's.
        if (m_displayMode == DifferenceMode) {
            p.drawImage(0, 0, targetExcess);
        } else {
            p.drawImage(0, 0, mine);
            p.setCompositionMode(QPainter::CompositionMode_Plus);
            p.drawImage(0, 0, ownExcess);
        }
        p.setCompositionMode(QPainter::CompositionMode_Plus);
        p.drawImage(0, 0, m_displayMode == DifferenceMode ? ownExcess : targetExcess);
    }
    // Ends the Plus mode and the map transform but keeps the clip, which was set before the save.
    p.restore();
    if (!m_path.isEmpty()) {
        p.setTransform(map);
        QPen pen(m_pathColor, 0);
        // One unit is the whole side of the map here, so a pen that scaled with it would cover the
        // picture; a cosmetic pen stays one pixel wide.
        pen.setCosmetic(true);
        p.setPen(pen);
        p.drawPolyline(m_path);
    }
}

// ---- the item-view side: the map selects and edits nothing

QRect SpotMapView::visualRect(const QModelIndex& index) const
{
    // Neither spots nor the layer have a rectangle of their own, so each stands for the whole
    // viewport. Layers not shown get an empty one.
    if (index.isValid() && (index.parent().isValid() || index.row() == m_currentLayer))
        return viewport()->rect();
    return QRect();
}

QModelIndex SpotMapView::indexAt(const QPoint&) const
{
    return QModelIndex();
}

bool SpotMapView::edit(const QModelIndex&, EditTrigger, QEvent*)
{
    return false;
}

QModelIndex SpotMapView::moveCursor(CursorAction, Qt::KeyboardModifiers)
{
    return QModelIndex();
}

// The map is fitted to the viewport and does not scroll, so both offsets are 0.
int SpotMapView::horizontalOffset() const
{
    return 0;
}

int SpotMapView::verticalOffset() const
{
    return 0;
}

bool SpotMapView::isIndexHidden(const QModelIndex& index) const
{
    if (!index.isValid())
        return false;
    // A spot is judged by its layer's row, and a layer by its own.
    const int layer = index.parent().isValid() ? index.parent().row() : index.row();
    return layer != m_currentLayer;
}

void SpotMapView::setSelection(const QRect&, QItemSelectionModel::SelectionFlags) {}

QRegion SpotMapView::visualRegionForSelection(const QItemSelection&) const
{
    return QRegion();
}

} // namespace PlotKit
