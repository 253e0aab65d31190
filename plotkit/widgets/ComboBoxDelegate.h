#pragma once

#include <QStringList>
#include <QStyledItemDelegate>

namespace PlotKit {

// Edits a cell with a combo box over fixed texts; the cell holds the index.
class ComboBoxDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit ComboBoxDelegate(const QStringList& texts, QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

public slots:
    void commitAndCloseEditor();

private:
    QStringList m_texts;
};

} // namespace PlotKit
