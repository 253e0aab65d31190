/*
 * Builds the log widget and passes most calls on to the text browser, the document or the
 * highlighter. One document is shared: appendLine writes to it, the browser shows it, and the
 * highlighter colours its blocks as they change. A keyword hit travels back as a highlighter
 * signal, which the constructor has joined to the widget's own signal of the same name. On
 * destruction the browser lets go of the document before the private class deletes it.
 */
#include "widgets/VRXLogBrowser.h"

#include "widgets/VRXLogBrowserSyntaxHighlighter.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStyleOption>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace PlotKit {

// Deletes the document and the highlighter itself; the widgets and layouts below are filled in by
// the VRXLogBrowser constructor and belong to the Qt parent tree.
class VRXLogBrowserPrivate
{
public:
    explicit VRXLogBrowserPrivate(VRXLogBrowser* q)
        : document(new QTextDocument(q)), highlighter(new VRXLogBrowserSyntaxHighlighter(document))
    {
    }
    ~VRXLogBrowserPrivate()
    {
        // The highlighter is a QObject child of the document, so it goes first. In the other order
        // the document would delete it and this line would delete it again.
        delete highlighter;
        delete document;
    }

    // Stays declared before highlighter: members are initialised in declaration order, and the
    // highlighter is constructed with this pointer.
    QTextDocument* document;
    VRXLogBrowserSyntaxHighlighter* highlighter;
    bool syntaxHighlighting = false;

    QVBoxLayout* verticalLayout = nullptr;
    QLabel* titleLabel = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QTextBrowser* textBrowser = nullptr;
    QVBoxLayout* buttonsVerticalLayout = nullptr;
    QPushButton* clearPushButton = nullptr;
    QFrame* auxFrame = nullptr;
};

VRXLogBrowser::VRXLogBrowser(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), d(new VRXLogBrowserPrivate(this))
{
    connect(d->highlighter, &VRXLogBrowserSyntaxHighlighter::syntaxError, this,
            &VRXLogBrowser::syntaxError);
    connect(d->highlighter, &VRXLogBrowserSyntaxHighlighter::syntaxWarning, this,
            &VRXLogBrowser::syntaxWarning);

    if (objectName().isEmpty())
        setObjectName(QStringLiteral("VRXLogBrowser"));
    resize(363, 715);
    setWindowTitle(tr("Form"));

    d->verticalLayout = new QVBoxLayout(this);
    d->verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    d->titleLabel = new QLabel(tr("widget title"), this);
    d->titleLabel->setObjectName(QStringLiteral("titleLabel"));
    d->titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    d->verticalLayout->addWidget(d->titleLabel);

    d->horizontalLayout = new QHBoxLayout();
    d->horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    d->textBrowser = new QTextBrowser(this);
    d->textBrowser->setObjectName(QStringLiteral("textBrowser"));
    // Device text must not turn into links the browser would follow.
    d->textBrowser->setOpenLinks(false);
    d->horizontalLayout->addWidget(d->textBrowser);
    d->buttonsVerticalLayout = new QVBoxLayout();
    d->buttonsVerticalLayout->setObjectName(QStringLiteral("buttonsVerticalLayout"));
    d->clearPushButton = new QPushButton(tr("clear"), this);
    d->clearPushButton->setObjectName(QStringLiteral("clearPushButton"));
    d->clearPushButton->setToolTip(tr("clear log contents"));
    d->clearPushButton->setIcon(QIcon(QStringLiteral(":/resources/icons/cleartext.png")));
    d->buttonsVerticalLayout->addWidget(d->clearPushButton);
    // The expanding spacer keeps the clear button at the top. A widget that a subclass appends
    // through buttonLayout() lands below the spacer; inserting at index 1 puts it right under the
    // button.
    d->buttonsVerticalLayout->addItem(
        new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    d->horizontalLayout->addLayout(d->buttonsVerticalLayout);
    // Stretch 2 against 1 for the extra frame: spare height is shared two to one while that frame
    // is shown. Hidden, as it is at first, it takes no space and the log gets the height.
    d->verticalLayout->addLayout(d->horizontalLayout, 2);

    d->auxFrame = new QFrame(this);
    d->auxFrame->setObjectName(QStringLiteral("auxFrame"));
    d->auxFrame->setFrameShape(QFrame::StyledPanel);
    d->auxFrame->setFrameShadow(QFrame::Raised);
    d->verticalLayout->addWidget(d->auxFrame, 1);
    d->auxFrame->hide();

    d->clearPushButton->show();
    connect(d->clearPushButton, &QPushButton::clicked, this, &VRXLogBrowser::handleClearPushButton);
    d->textBrowser->setDocument(d->document);
}

// This body runs while the browser and the document both still exist. Next d is destroyed and
// takes the document with it, and last the QWidget base deletes the child widgets, the browser
// among them.
VRXLogBrowser::~VRXLogBrowser()
{
    // The browser must not keep showing a document that is about to go.
    d->textBrowser->setDocument(nullptr);
}

int VRXLogBrowser::maximumBlockCount() const
{
    return d->document->maximumBlockCount();
}

void VRXLogBrowser::setMaximumBlockCount(int count)
{
    // Zero means no limit. With a limit of 1000, the 1001st block pushes out the oldest one. A
    // limit above zero also turns off the document's undo history.
    d->document->setMaximumBlockCount(count);
}

bool VRXLogBrowser::isReadOnly() const
{
    return d->textBrowser->isReadOnly();
}

void VRXLogBrowser::setReadOnly(bool readOnly)
{
    d->textBrowser->setReadOnly(readOnly);
}

bool VRXLogBrowser::isClearTextButtonVisible() const
{
    // isHidden rather than isVisible: a child of a window not yet shown is not visible, yet the
    // property has to read back the value that was set.
    return !d->clearPushButton->isHidden();
}

void VRXLogBrowser::setClearTextButtonVisible(bool visible)
{
    d->clearPushButton->setVisible(visible);
}

bool VRXLogBrowser::syntaxHighlighting() const
{
    return d->syntaxHighlighting;
}

void VRXLogBrowser::setSyntaxHighlighting(bool on)
{
    // Kept in step with the highlighter's own flag, so change the two together. Nothing is
    // highlighted again here; text already in the log keeps its look until its block is next
    // highlighted.
    d->syntaxHighlighting = on;
    d->highlighter->setEnabled(on);
}

bool VRXLogBrowser::wholeBlockSyntaxHighlighting() const
{
    return d->highlighter->wholeBlockSyntaxHighlighting();
}

void VRXLogBrowser::setWholeBlockSyntaxHighlighting(bool on)
{
    d->highlighter->setWholeBlockSyntaxHighlighting(on);
}

void VRXLogBrowser::appendLine(const QString& text)
{
    // Inserted as plain text: a line from a device is never read as markup.
    QScrollBar* bar = d->textBrowser->verticalScrollBar();
    // Taken before the insertion, which can raise the maximum. A reader who has scrolled up stays
    // where they are; a view at the end follows the new line.
    const bool atBottom = bar->value() >= bar->maximum();
    // A cursor of its own leaves the user's selection in place, and it can write in read-only
    // mode, which blocks user editing and not changes made through the document.
    QTextCursor cursor(d->document);
    cursor.movePosition(QTextCursor::End);
    // An empty document already has one block. Starting another for the first line would leave a
    // blank line on top.
    if (!d->document->isEmpty())
        cursor.insertBlock();
    // Line breaks within the text start further blocks, so one call can add several blocks to the
    // count limited by maximumBlockCount.
    cursor.insertText(text);
    if (atBottom)
        bar->setValue(bar->maximum());
}

void VRXLogBrowser::clear()
{
    d->textBrowser->clear();
}

void VRXLogBrowser::handleClearPushButton()
{
    clear();
}

void VRXLogBrowser::setOverwriteMode(bool overwrite)
{
    d->textBrowser->setOverwriteMode(overwrite);
}

void VRXLogBrowser::setTextCursor(const QTextCursor& cursor)
{
    // The cursor has to belong to the document shown here, for instance one taken from
    // textBrowser()->textCursor().
    d->textBrowser->setTextCursor(cursor);
}

void VRXLogBrowser::addErrorKeywords(const QStringList& keywords)
{
    d->highlighter->addErrorKeywords(keywords);
}

void VRXLogBrowser::addWarningKeywords(const QStringList& keywords)
{
    d->highlighter->addWarningKeywords(keywords);
}

void VRXLogBrowser::setErrorColor(const QColor& color)
{
    d->highlighter->setErrorColor(color);
}

void VRXLogBrowser::setWarningColor(const QColor& color)
{
    d->highlighter->setWarningColor(color);
}

QColor VRXLogBrowser::errorColor() const
{
    return d->highlighter->errorColor();
}

QColor VRXLogBrowser::warningColor() const
{
    return d->highlighter->warningColor();
}

void VRXLogBrowser::setErrorWarningColorsForWhiteBackground()
{
    d->highlighter->setErrorWarningColorsForWhiteBackground();
}

void VRXLogBrowser::setErrorWarningColorsForNonWhiteBackground()
{
    d->highlighter->setErrorWarningColorsForNonWhiteBackground();
}

QTextBrowser* VRXLogBrowser::textBrowser() const
{
    return d->textBrowser;
}

QPushButton* VRXLogBrowser::clearTextButton() const
{
    return d->clearPushButton;
}

QLabel* VRXLogBrowser::titleLabel() const
{
    return d->titleLabel;
}

QFrame* VRXLogBrowser::auxFrame() const
{
    return d->auxFrame;
}

QVBoxLayout* VRXLogBrowser::buttonLayout() const
{
    return d->buttonsVerticalLayout;
}

void VRXLogBrowser::paintEvent(QPaintEvent*)
{
    // A QWidget subclass with its own paintEvent has to draw PE_Widget itself, or a style sheet's
    // background and border for it would not appear.
    QStyleOption opt;
    opt.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &opt, &painter, this);
}

} // namespace PlotKit
