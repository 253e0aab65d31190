#pragma once

#include <QAbstractItemView>
#include <QColor>
#include <QPointer>
#include <QPolygonF>
#include <QSharedPointer>
#include <QVector>

class QOpenGLFramebufferObject;

namespace PlotKit {

class GaussianRadialGradientBrush;
class SpotMapViewColumnMapper;
class SpotMapViewport;

// Shows one layer of beam spots as soft Gaussian blobs on a square map,
// joined by the path the beam took, drawn with OpenGL (the viewport is a
// QOpenGLWidget). It can also compare itself with a second map: as the
// difference of the two images or as that difference laid over this map.
//
// The model is a tree: top-level rows are layers (size: the spot size for
// the margin; x and y: the ranges as points (minimum, maximum); dose: the
// layer's largest dose), their children the spots (size, x, y, dose as
// numbers). Every value is read with Qt::UserRole.
class SpotMapView : public QAbstractItemView
{
    Q_OBJECT
public:
    struct MapSpot
    {
        float x;
        float y;
        float dose;
        float size; // sigma, in map units
    };
    enum MapColumn { SizeColumn = 1, XColumn = 2, YColumn = 3, DoseColumn = 4 };
    enum DisplayMode { ActualMode = 0, DifferenceMode = 1, OverlayMode = 2 };

    explicit SpotMapView(QWidget* parent = nullptr);
    ~SpotMapView() override;

    // The layer's area in map units, margins included.
    QRectF bounds() const { return m_bounds; }
    // The square of map space that is drawn.
    QRectF square() const { return QRectF(m_originX, m_originY, m_side, m_side); }
    float maxDose() const { return m_maxDose; }
    int currentLayer() const { return m_currentLayer; }
    const QVector<MapSpot>& spots() const { return m_spots; }
    const QVector<QSharedPointer<GaussianRadialGradientBrush>>& brushes() const { return m_brushes; }
    const QPolygonF& path() const { return m_path; }

    void setBackgroundColor(const QColor& color) { m_backgroundColor = color; }
    void setSpotColor(const QColor& color) { m_spotColor = color; }
    void setPathColor(const QColor& color) { m_pathColor = color; }
    // Takes the mapper and deletes the one before.
    void setColumnMapper(SpotMapViewColumnMapper* mapper);
    void setDisplayMode(DisplayMode mode);
    DisplayMode displayMode() const { return m_displayMode; }
    // The map compared with; null sets the display mode back to actual.
    void setDiffTarget(const SpotMapView* target);
    const SpotMapView* diffTarget() const { return m_diffTarget; }

    // Selects the layer of a top-level index.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QRect visualRect(const QModelIndex& index) const override;
    QModelIndex indexAt(const QPoint& point) const override;

    // Where the unit square of the map lands in a viewport rectangle: the
    // map's bounds letterboxed into it, then squared.
    static QRect drawingSquare(const QRect& viewport, const QRectF& bounds);
    // The square of the larger side centred on the rectangle.
    static QRect makeSquare(const QRect& rect);
    static QRectF makeSquare(const QRectF& rect);

public slots:
    void reset() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    using QAbstractItemView::edit;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;

protected slots:
    void setupViewport(QWidget* viewport) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QVector<int>& roles = QVector<int>()) override;
    void rowsInserted(const QModelIndex& parent, int first, int last) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int first, int last) override;

private:
    friend class SpotMapViewport;

    bool isCurrentLayer(const QModelIndex& parent) const;
    QVariant layerValue(const QModelIndex& layer, MapColumn column) const;
    MapSpot dataForRow(const QModelIndex& parent, int row) const;
    QSharedPointer<GaussianRadialGradientBrush> createBrush(const MapSpot& spot) const;
    void resetBounds(const QModelIndex& layer);
    void setMap(const QVector<MapSpot>& spots);
    void addSpot(const MapSpot& spot);
    void insertSpot(int row, const MapSpot& spot);
    void updateSpot(int row, const MapSpot& spot);
    void clearSpotData();
    void recreateFBO();
    void releaseFBO();
    void drawSpots(QPainter* painter) const;
    // Paints the whole map on the device (the viewport or, for a grab, its
    // frame buffer).
    void paintMap(QPaintDevice* device);
    // The spots of a map (this one or the one compared with) as that map
    // draws them in the rectangle, from the off-screen buffer.
    QImage renderOffscreen(const SpotMapView& source, const QRect& rect);

    int m_currentLayer = -1;
    QVector<MapSpot> m_spots;
    QVector<QSharedPointer<GaussianRadialGradientBrush>> m_brushes;
    QPolygonF m_path;
    QRectF m_bounds;
    double m_originX = 0;
    double m_originY = 0;
    double m_side = 0;
    float m_maxDose = 0;
    QColor m_backgroundColor = Qt::black;
    QColor m_spotColor = Qt::white;
    QColor m_pathColor = Qt::darkRed;
    SpotMapViewColumnMapper* m_mapper;
    QOpenGLFramebufferObject* m_fbo = nullptr;
    DisplayMode m_displayMode = ActualMode;
    // Weak: a map compared with may be deleted first.
    QPointer<const SpotMapView> m_diffTarget;
    QMetaObject::Connection m_contextGone;
};

} // namespace PlotKit
