/*
 * Shows one of several pages at a time and keeps a column of exclusive buttons and a header in
 * step with it. _pages, the stack and the button layout hold the same pages in the same order, so
 * one index serves all three. Clicks and setCurrentIndex only move the stack; its currentChanged
 * signal then checks the button, rewrites the header and is passed on as currentIndexChanged.
 * Insertion and removal change _pages before the stack, because the stack may signal a new current
 * page while it changes.
 */
#include "platform/QwwNavigationBar.h"

#include <QButtonGroup>
#include <QEvent>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

QwwNavigationBar::QwwNavigationBar(QWidget* parent)
    : QWidget(parent)
    , _header(new QLabel(this))
    , _stack(new QStackedWidget(this))
    , _buttons(new QVBoxLayout)
    , _group(new QButtonGroup(this))
{
    _header->setObjectName(QStringLiteral("navigationHeader"));
    _header->setTextFormat(Qt::PlainText);
    _header->setAlignment(Qt::AlignCenter);
    _header->setMargin(4);
    QFont bold = _header->font();
    bold.setBold(true);
    _header->setFont(bold);
    _header->setAutoFillBackground(true);
    _header->setBackgroundRole(QPalette::Mid);
    _header->setForegroundRole(QPalette::BrightText);
    _stack->setObjectName(QStringLiteral("navigationStack"));
    _group->setExclusive(true);
    _buttons->setSpacing(1);
    _buttons->setContentsMargins(0, 0, 0, 0);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(2);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_header);
    layout->addWidget(_stack, 1);
    layout->addLayout(_buttons);

    // The index is -1 once the stack has run empty: no button is checked then, and refreshTitles
    // hides the header. Checking a button from code emits no clicked signal, so this does not come
    // back through setCurrentWidget.
    connect(_stack, &QStackedWidget::currentChanged, this, [this](int index) {
        if (index >= 0 && index < _pages.size())
            _pages[index].button->setChecked(true);
        refreshTitles();
        emit currentIndexChanged(index);
    });
    refreshTitles();
}

QwwNavigationBar::~QwwNavigationBar()
{
    // The pages die with the stack, after this part of the bar: nothing of
    // theirs may reach it then.
    for (const Page& page : _pages) {
        page.widget->removeEventFilter(this);
        disconnect(page.widget, nullptr, this, nullptr);
    }
    _pages.clear();
}

int QwwNavigationBar::addWidget(QWidget* page, const QString& title)
{
    return insertWidget(_pages.size(), page, title);
}

int QwwNavigationBar::insertWidget(int index, QWidget* page, const QString& title)
{
    if (!page || indexOf(page) >= 0)
        return -1;
    if (index < 0 || index > _pages.size())
        index = _pages.size();
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("navigationButton"));
    button->setCheckable(true);
    button->setAutoRaise(false);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _group->addButton(button);
    // The click is tied to the page and not to its index, which moves when pages before it come or
    // go.
    connect(button, &QAbstractButton::clicked, this, [this, page] { setCurrentWidget(page); });

    _pages.insert(index, Page{page, title, button});
    _buttons->insertWidget(index, button);
    page->installEventFilter(this);
    connect(page, &QObject::destroyed, this, &QwwNavigationBar::forget);
    // The stack keeps its current page when one goes in before it; that
    // page's index moves on.
    const bool shifts = _stack->count() > 0 && index <= _stack->currentIndex();
    // A first page makes the stack signal currentChanged from inside this call, and the handler
    // already finds the page in _pages.
    _stack->insertWidget(index, page);
    // With page 1 current, an insert at 0 or 1 makes it page 2 and that is announced; an insert at
    // 2 leaves it alone. The stack says nothing of such a shift itself, so listeners would keep
    // the old index.
    if (shifts)
        emit currentIndexChanged(_stack->currentIndex());
    refreshTitles();
    return index;
}

void QwwNavigationBar::removeWidget(QWidget* page)
{
    const int index = indexOf(page);
    if (index < 0)
        return;
    // The entry goes before the stack lets go of the page: if it was current, the stack picks a
    // neighbour at once and the handler looks that index up in the shortened _pages.
    Page gone = _pages.takeAt(index);
    gone.widget->removeEventFilter(this);
    disconnect(gone.widget, &QObject::destroyed, this, &QwwNavigationBar::forget);
    _group->removeButton(gone.button);
    delete gone.button;
    _stack->removeWidget(gone.widget);
    // Without a parent the page no longer dies with the bar; the caller has to delete it.
    gone.widget->setParent(nullptr);
    refreshTitles();
}

// Runs when a page is deleted from outside. Only its address is compared, since the page is
// already being destroyed; the entry must go before refreshTitles asks the remaining pages for
// their titles.
void QwwNavigationBar::forget(QObject* page)
{
    for (int i = 0; i < _pages.size(); ++i) {
        if (_pages[i].widget == page) {
            Page gone = _pages.takeAt(i);
            _group->removeButton(gone.button);
            delete gone.button;
            break;
        }
    }
    refreshTitles();
}

int QwwNavigationBar::count() const
{
    return _pages.size();
}

QWidget* QwwNavigationBar::widget(int index) const
{
    return index >= 0 && index < _pages.size() ? _pages[index].widget : nullptr;
}

int QwwNavigationBar::indexOf(QWidget* page) const
{
    for (int i = 0; i < _pages.size(); ++i) {
        if (_pages[i].widget == page)
            return i;
    }
    return -1;
}

int QwwNavigationBar::currentIndex() const
{
    return _stack->currentIndex();
}

QWidget* QwwNavigationBar::currentWidget() const
{
    return _stack->currentWidget();
}

QString QwwNavigationBar::pageTitle(int index) const
{
    return index >= 0 && index < _pages.size() ? shownTitle(_pages[index]) : QString();
}

void QwwNavigationBar::setPageTitle(int index, const QString& title)
{
    if (index < 0 || index >= _pages.size())
        return;
    _pages[index].title = title;
    refreshTitles();
}

QAbstractButton* QwwNavigationBar::pageButton(int index) const
{
    return index >= 0 && index < _pages.size() ? _pages[index].button : nullptr;
}

void QwwNavigationBar::setCurrentIndex(int index)
{
    if (index >= 0 && index < _pages.size())
        _stack->setCurrentIndex(index);
}

void QwwNavigationBar::setCurrentWidget(QWidget* page)
{
    setCurrentIndex(indexOf(page));
}

bool QwwNavigationBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::WindowTitleChange)
        refreshTitles();
    return QWidget::eventFilter(watched, event);
}

void QwwNavigationBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        refreshTitles();
}

QString QwwNavigationBar::shownTitle(const Page& page) const
{
    return page.title.isEmpty() ? page.widget->windowTitle() : page.title;
}

void QwwNavigationBar::refreshTitles()
{
    for (const Page& page : _pages)
        page.button->setText(shownTitle(page));
    const int current = _stack->currentIndex();
    // The range check covers moments when _pages and the stack differ in length, such as while a
    // page is on its way out.
    _header->setText(current >= 0 && current < _pages.size() ? shownTitle(_pages[current]) : QString());
    _header->setVisible(!_pages.isEmpty());
}
