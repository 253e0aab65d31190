/*
 * Narrows the combo box to the children of row m_row while the pop-up opens, then moves the root
 * back up and reselects that row on hiding, so the closed box shows the top-level item.
 */
#include "widgets/TreeComboBox.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QTreeView>

namespace PlotKit {

TreeComboBox::TreeComboBox(int row, QWidget* parent)
    : QComboBox(parent), m_row(row), m_view(new QTreeView(this))
{
    m_view->setRootIsDecorated(false);
    m_view->header()->setStretchLastSection(false);
    m_view->header()->setSectionResizeMode(QHeaderView::Fixed);
    setView(m_view);
    m_view->viewport()->installEventFilter(this);
}

void TreeComboBox::showPopup()
{
    if (model()) {
        setRootModelIndex(model()->index(m_row, 0));
        int width = 0;
        for (int c = 0; c < model()->columnCount(rootModelIndex()); ++c) {
            m_view->resizeColumnToContents(c);
            width += m_view->columnWidth(c);
        }
        // Columns of 50, 60 and 40 give a width of 171 with nine rows and 151 with eight.
        const int margin = model()->rowCount(rootModelIndex()) > 8 ? 21 : 1;
        m_view->setFixedWidth(margin + width);
    }
    QComboBox::showPopup();
}

void TreeComboBox::hidePopup()
{
    // The root moves first: setCurrentIndex counts rows under the current root, and m_row is a row
    // of the level above.
    setRootModelIndex(rootModelIndex().parent());
    setCurrentIndex(m_row);
    if (m_keepOpen) {
        m_keepOpen = false;
        return;
    }
    QComboBox::hidePopup();
}

bool TreeComboBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* me = static_cast<QMouseEvent*>(event);
        const QModelIndex index = m_view->indexAt(me->pos());
        // visualRect leaves out the indentation and is empty for an invalid index, so a press on a
        // branch arrow or on blank space makes the next hidePopup keep the pop-up.
        if (!m_view->visualRect(index).contains(me->pos()))
            m_keepOpen = true;
    }
    return QComboBox::eventFilter(watched, event);
}

} // namespace PlotKit
