/*
 * Declares a highlighter that both colours a document and acts as a keyword detector through its
 * two signals. It attaches to the document given at construction and becomes its QObject child, so
 * the document deletes it unless it is deleted first. It starts disabled; set keywords and colours
 * before enabling it, since the setters do not go over existing text again.
 */
#pragma once

#include <QColor>
#include <QStringList>
#include <QSyntaxHighlighter>

#include <memory>

class QTextDocument;

namespace PlotKit {

class VRXLogBrowserSyntaxHighlighterPrivate;

// Colours error and warning keywords (whole words) in a log document.
class VRXLogBrowserSyntaxHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT
    Q_PROPERTY(bool wholeBlockSyntaxHighlighting READ wholeBlockSyntaxHighlighting WRITE
                   setWholeBlockSyntaxHighlighting)
public:
    explicit VRXLogBrowserSyntaxHighlighter(QTextDocument* document);
    ~VRXLogBrowserSyntaxHighlighter() override;

    // Each replaces the list in force.
    void addErrorKeywords(const QStringList& keywords);
    void addWarningKeywords(const QStringList& keywords);

    void setEnabled(bool enabled);
    bool isEnabled() const;
    // On, one hit formats the block from start to end; off, just the matched words.
    void setWholeBlockSyntaxHighlighting(bool on);
    bool wholeBlockSyntaxHighlighting() const;

    void setErrorColor(const QColor& color);
    void setWarningColor(const QColor& color);
    QColor errorColor() const;
    QColor warningColor() const;
    void setErrorWarningColorsForWhiteBackground();
    void setErrorWarningColorsForNonWhiteBackground();

signals:
    void syntaxError();
    void syntaxWarning();

protected:
    void highlightBlock(const QString& text) override;

private:
    // Returns whether the keyword occurs in the text; to be called from highlightBlock, since
    // setFormat acts on the block being highlighted.
    bool applyKeyword(const QString& text, const QString& keyword, const QColor& color);
    std::unique_ptr<VRXLogBrowserSyntaxHighlighterPrivate> d;
};

} // namespace PlotKit
