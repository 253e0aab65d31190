/*
 * Fixes the row height of a value table and brackets an edit with two signals: editingStarted from
 * createEditor, then editingFinished, chained to the base class's closeEditor.
 */
#include "framework/DataItemDelegate.h"

namespace Tracebench {

DataItemDelegate::DataItemDelegate(QObject* parent) : QStyledItemDelegate(parent)
{
    connect(this, &QAbstractItemDelegate::closeEditor, this, &DataItemDelegate::editingFinished);
}

QSize DataItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(kRowHeight);
    return size;
}

QWidget* DataItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const
{
    // Emitted before the editor exists, so a directly connected slot has run by the time the user
    // can type.
    emit editingStarted(index);
    return QStyledItemDelegate::createEditor(parent, option, index);
}

} // namespace Tracebench
