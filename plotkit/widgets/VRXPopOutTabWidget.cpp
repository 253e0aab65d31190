/*
 * Lets a tab page be moved into a window of its own and brings it back when that window is closed.
 * The button added in tabInserted starts detachTab, which records the index, title and icon on the
 * page itself. The event filter then turns the page's close event into reattachTab, which reads
 * them back. Since reinsertion passes through tabInserted again, the page gets a new button.
 */
#include "widgets/VRXPopOutTabWidget.h"

#include <QCloseEvent>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QVariant>

namespace PlotKit {

namespace {
const char kTabIndexProperty[] = "VRX_TabIndex";
}

VRXPopOutTabWidget::VRXPopOutTabWidget(QWidget* parent) : QTabWidget(parent) {}

void VRXPopOutTabWidget::tabInserted(int index)
{
    QTabWidget::tabInserted(index);
    auto* button = new QToolButton(tabBar());
    button->setFixedSize(18, 18);
    // Without an icon theme the theme icon is empty: fall back to the
    // style's own window glyph so that the button is never blank.
    button->setIcon(QIcon::fromTheme(QStringLiteral("window-new"),
                                     style()->standardIcon(QStyle::SP_TitleBarNormalButton)));
    button->setToolTip(tr("Detach this tab into a window"));
    button->setAutoRaise(true);
    connect(button, &QToolButton::clicked, this, &VRXPopOutTabWidget::detachTab);
    tabBar()->setTabButton(index, QTabBar::RightSide, button);
}

void VRXPopOutTabWidget::detachTab()
{
    auto* button = qobject_cast<QWidget*>(sender());
    if (!button)
        return;
    // The tab is found from the button's position, as indexes shift when tabs come and go. The
    // centre of the 18 by 18 button is (9, 9), mapped to tab bar coordinates.
    const int index = tabBar()->tabAt(button->mapTo(tabBar(), QPoint(button->width() / 2,
                                                                      button->height() / 2)));
    if (index < 0)
        return;
    QWidget* page = widget(index);
    // Read before removeTab, after which this index no longer refers to the page.
    page->setWindowTitle(tabText(index));
    page->setWindowIcon(tabIcon(index));
    page->setProperty(kTabIndexProperty, index);
    removeTab(index);
    // removeTab does not delete the page. Giving it window flags makes it a window still owned by
    // this widget, and setParent hides it, hence the show() below.
    page->setParent(this, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    page->installEventFilter(this);
    page->show();
}

bool VRXPopOutTabWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && watched != this) {
        if (auto* page = qobject_cast<QWidget*>(watched)) {
            // Ignored and filtered out, so the page is neither closed nor deleted and can become a
            // tab again.
            event->ignore();
            reattachTab(page);
            return true;
        }
    }
    return QTabWidget::eventFilter(watched, event);
}

void VRXPopOutTabWidget::reattachTab(QWidget* page)
{
    // A page that is already a tab must not be inserted twice.
    if (indexOf(page) >= 0)
        return;
    const QVariant stored = page->property(kTabIndexProperty);
    if (!stored.isValid())
        return;
    page->removeEventFilter(this);
    // Clears the dialog flags so that the page is an ordinary child widget again.
    page->setWindowFlags(Qt::WindowFlags());
    // An index beyond the end appends: a page detached from index 2 goes last if one tab is left.
    insertTab(stored.toInt(), page, page->windowIcon(), page->windowTitle());
}

} // namespace PlotKit
