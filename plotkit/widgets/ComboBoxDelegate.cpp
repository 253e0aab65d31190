/*
 * Lets a view edit a cell by picking from a list of texts. The view creates the editor, fills it
 * from the model's index and writes the chosen index back; a pick commits and closes at once.
 */
#include "widgets/ComboBoxDelegate.h"

#include <QComboBox>

namespace PlotKit {

ComboBoxDelegate::ComboBoxDelegate(const QStringList& texts, QObject* parent)
    : QStyledItemDelegate(parent), m_texts(texts)
{
}

QWidget* ComboBoxDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                        const QModelIndex&) const
{
    auto* box = new QComboBox(parent);
    box->addItems(m_texts);
    // activated fires on a user's choice only, even of the current entry, so the setCurrentIndex()
    // call in setEditorData() does not close the editor.
    connect(box, QOverload<int>::of(&QComboBox::activated), this,
            &ComboBoxDelegate::commitAndCloseEditor);
    return box;
}

void ComboBoxDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // Data that is not a number reads as 0 and selects the first text.
    if (auto* box = qobject_cast<QComboBox*>(editor))
        box->setCurrentIndex(index.data(Qt::EditRole).toInt());
}

void ComboBoxDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                    const QModelIndex& index) const
{
    if (auto* box = qobject_cast<QComboBox*>(editor))
        model->setData(index, box->currentIndex(), Qt::EditRole);
}

void ComboBoxDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex&) const
{
    editor->setGeometry(option.rect.left(), option.rect.top(), editor->sizeHint().width(),
                        option.rect.height());
}

void ComboBoxDelegate::commitAndCloseEditor()
{
    auto* box = qobject_cast<QComboBox*>(sender());
    if (!box)
        return;
    // Commit comes first, while the editor is still open to be read.
    emit commitData(box);
    emit closeEditor(box);
}

} // namespace PlotKit
