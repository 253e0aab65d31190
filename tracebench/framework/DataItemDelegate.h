// The item delegate of the editable value tables: rows 24 pixels high, and
// a signal when an editor opens and when it closes, so that a live proxy
// (PlotKit::VRXLatestPlotDataProxyModel) leaves the cell alone while the
// user types. The page connects editingStarted to the proxy's edit and
// editingFinished to the proxy's editingFinished.
#pragma once

#include <QModelIndex>
#include <QStyledItemDelegate>

namespace Tracebench {

class DataItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 24;

    // Emits editingFinished whenever one of its editors closes.
    explicit DataItemDelegate(QObject* parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;

signals:
    void editingStarted(const QModelIndex& index) const;
    void editingFinished();
};

} // namespace Tracebench
