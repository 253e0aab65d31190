// A column of titled pages of which one is shown: a header with the
// current page's title, the page itself, and one button per page below it
// that makes its page current. The forms name it QwwNavigationBar and add
// their pages through addWidget, so the name and that method stay.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

class QwwNavigationBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)
public:
    explicit QwwNavigationBar(QWidget* parent = nullptr);
    ~QwwNavigationBar() override;

    // Appends a page; an empty title shows the page's window title (and
    // follows it when it changes). Returns the page's index.
    int addWidget(QWidget* page, const QString& title = QString());
    // Inserts a page before the one at index (an index out of range
    // appends). The bar owns the page from then on; the current page stays
    // the one that was current. Returns the index the page got; -1 for a
    // null page or one already in the bar.
    int insertWidget(int index, QWidget* page, const QString& title = QString());
    // Takes the page out without deleting it.
    void removeWidget(QWidget* page);

    int count() const;
    QWidget* widget(int index) const;
    int indexOf(QWidget* page) const;
    int currentIndex() const;
    QWidget* currentWidget() const;
    // The title the page's button and the header show.
    QString pageTitle(int index) const;
    void setPageTitle(int index, const QString& title);
    // The button that makes the page current (null for a bad index).
    QAbstractButton* pageButton(int index) const;

public slots:
    void setCurrentIndex(int index);
    void setCurrentWidget(QWidget* page);

signals:
    void currentIndexChanged(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Page {
        QWidget* widget;
        QString title;
        QAbstractButton* button;
    };
    QString shownTitle(const Page& page) const;
    void refreshTitles();
    void forget(QObject* page);

    QLabel* _header;
    QStackedWidget* _stack;
    QVBoxLayout* _buttons;
    QButtonGroup* _group;
    QList<Page> _pages;
};
