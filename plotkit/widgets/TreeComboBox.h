#pragma once

#include <QComboBox>

class QTreeView;

namespace PlotKit {

// A combo box whose pop-up shows the children of one top-level row as a tree.
class TreeComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TreeComboBox(int row, QWidget* parent = nullptr);

    void showPopup() override;
    void hidePopup() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    QTreeView* treeView() const { return m_view; }

private:
    int m_row;
    bool m_keepOpen = false;
    QTreeView* m_view;
};

} // namespace PlotKit
