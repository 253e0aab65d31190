/*
 * Offers a log panel to which the caller appends lines, with colouring and two notification
 * signals driven by keyword lists. Keywords and colours are passed to a highlighter that works on
 * the same document as the text browser, so the signals arise from changes to the text and not
 * from a separate scan. Highlighting is off until setSyntaxHighlighting(true), and while it is off
 * the signals stay silent too. The accessors hand out child widgets that remain owned by the
 * panel; callers may adjust them but must not delete them.
 */
#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>

#include <memory>

class QFrame;
class QLabel;
class QPushButton;
class QTextBrowser;
class QTextCursor;
class QVBoxLayout;

namespace PlotKit {

class VRXLogBrowserPrivate;

// A growing text log with a title, a clear button, an optional extra frame
// and keyword colouring. Lines are shown as plain text.
class VRXLogBrowser : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int maximumBlockCount READ maximumBlockCount WRITE setMaximumBlockCount)
    Q_PROPERTY(bool readOnly READ isReadOnly WRITE setReadOnly)
    Q_PROPERTY(bool clearTextButtonVisible READ isClearTextButtonVisible WRITE
                   setClearTextButtonVisible)
    Q_PROPERTY(bool syntaxHighlighting READ syntaxHighlighting WRITE setSyntaxHighlighting)
    Q_PROPERTY(bool wholeBlockSyntaxHighlighting READ wholeBlockSyntaxHighlighting WRITE
                   setWholeBlockSyntaxHighlighting)
public:
    explicit VRXLogBrowser(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~VRXLogBrowser() override;

    int maximumBlockCount() const;
    void setMaximumBlockCount(int count);
    bool isReadOnly() const;
    void setReadOnly(bool readOnly);
    bool isClearTextButtonVisible() const;
    void setClearTextButtonVisible(bool visible);
    bool syntaxHighlighting() const;
    void setSyntaxHighlighting(bool on);
    bool wholeBlockSyntaxHighlighting() const;
    void setWholeBlockSyntaxHighlighting(bool on);

    void appendLine(const QString& text);
    void clear();
    void setOverwriteMode(bool overwrite);
    void setTextCursor(const QTextCursor& cursor);

    void addErrorKeywords(const QStringList& keywords);
    void addWarningKeywords(const QStringList& keywords);
    void setErrorColor(const QColor& color);
    void setWarningColor(const QColor& color);
    QColor errorColor() const;
    QColor warningColor() const;
    void setErrorWarningColorsForWhiteBackground();
    void setErrorWarningColorsForNonWhiteBackground();

    QTextBrowser* textBrowser() const;
    QPushButton* clearTextButton() const;
    QLabel* titleLabel() const;
    QFrame* auxFrame() const;

signals:
    // Can fire before appendLine returns. They carry no text and may repeat when a block is
    // highlighted again, so they do not count lines.
    void syntaxError();
    void syntaxWarning();

protected:
    // For subclasses that add buttons beside the log; the layout already holds the clear button
    // and a spacer.
    QVBoxLayout* buttonLayout() const;
    void paintEvent(QPaintEvent* event) override;

private slots:
    void handleClearPushButton();

private:
    std::unique_ptr<VRXLogBrowserPrivate> d;
};

} // namespace PlotKit
