/*
 * Colours keyword hits block by block and reports them by signal. QSyntaxHighlighter calls
 * highlightBlock when a block's text changes; that runs the error list and then the warning list
 * through applyKeyword, which sets the formats and tells whether it found anything. Lists, colours
 * and flags sit in the private object and are read afresh on each run. The setters change only
 * this state, so blocks highlighted earlier keep their formats until rehighlight() or an edit
 * reaches them.
 */
#include "widgets/VRXLogBrowserSyntaxHighlighter.h"

#include <QRegularExpression>
#include <QTextCharFormat>

namespace PlotKit {

namespace {
const QColor kErrorNonWhite(255, 255, 32);
const QColor kWarningNonWhite(250, 220, 80);
const QColor kErrorWhite(255, 125, 40);
const QColor kWarningWhite(245, 200, 5);
} // namespace

class VRXLogBrowserSyntaxHighlighterPrivate
{
public:
    QStringList errorKeywords;
    QStringList warningKeywords;
    bool wholeBlock = false;
    bool enabled = false;
    QColor errorColor = kErrorNonWhite;
    QColor warningColor = kWarningNonWhite;
};

VRXLogBrowserSyntaxHighlighter::VRXLogBrowserSyntaxHighlighter(QTextDocument* document)
    : QSyntaxHighlighter(document), d(new VRXLogBrowserSyntaxHighlighterPrivate)
{
}

VRXLogBrowserSyntaxHighlighter::~VRXLogBrowserSyntaxHighlighter() = default;

void VRXLogBrowserSyntaxHighlighter::addErrorKeywords(const QStringList& keywords)
{
    // Assigned, not appended: a second call drops the earlier keywords, and an empty list ends
    // error detection.
    d->errorKeywords = keywords;
}

void VRXLogBrowserSyntaxHighlighter::addWarningKeywords(const QStringList& keywords)
{
    d->warningKeywords = keywords;
}

void VRXLogBrowserSyntaxHighlighter::setEnabled(bool enabled)
{
    d->enabled = enabled;
}

bool VRXLogBrowserSyntaxHighlighter::isEnabled() const
{
    return d->enabled;
}

void VRXLogBrowserSyntaxHighlighter::setWholeBlockSyntaxHighlighting(bool on)
{
    d->wholeBlock = on;
}

bool VRXLogBrowserSyntaxHighlighter::wholeBlockSyntaxHighlighting() const
{
    return d->wholeBlock;
}

void VRXLogBrowserSyntaxHighlighter::setErrorColor(const QColor& color)
{
    d->errorColor = color;
}

void VRXLogBrowserSyntaxHighlighter::setWarningColor(const QColor& color)
{
    d->warningColor = color;
}

QColor VRXLogBrowserSyntaxHighlighter::errorColor() const
{
    return d->errorColor;
}

QColor VRXLogBrowserSyntaxHighlighter::warningColor() const
{
    return d->warningColor;
}

void VRXLogBrowserSyntaxHighlighter::setErrorWarningColorsForWhiteBackground()
{
    d->errorColor = kErrorWhite;
    d->warningColor = kWarningWhite;
}

void VRXLogBrowserSyntaxHighlighter::setErrorWarningColorsForNonWhiteBackground()
{
    d->errorColor = kErrorNonWhite;
    d->warningColor = kWarningNonWhite;
}

void VRXLogBrowserSyntaxHighlighter::highlightBlock(const QString& text)
{
    // With no setFormat call the block ends up without colours, and no signal is sent.
    if (!d->enabled)
        return;
    bool error = false;
    // No early exit on the first hit, since the other keywords still have to be coloured.
    for (const QString& keyword : qAsConst(d->errorKeywords))
        error |= applyKeyword(text, keyword, d->errorColor);
    // Runs after the errors, and setFormat overwrites, so the warning colour wins where hits
    // overlap. In whole-block mode a line with both kinds is shown in the warning colour, yet both
    // signals are sent.
    bool warning = false;
    for (const QString& keyword : qAsConst(d->warningKeywords))
        warning |= applyKeyword(text, keyword, d->warningColor);
    // Sent once for a run over the block, however many keywords matched, and again when the same
    // block is highlighted anew.
    if (error)
        emit syntaxError();
    if (warning)
        emit syntaxWarning();
}

bool VRXLogBrowserSyntaxHighlighter::applyKeyword(const QString& text, const QString& keyword,
                                                   const QColor& color)
{
    // An empty keyword would match at every word boundary.
    if (keyword.isEmpty())
        return false;
    QTextCharFormat format;
    format.setFontWeight(QFont::Bold);
    format.setForeground(QBrush(color, Qt::SolidPattern));
    // Keywords are literal text: "[E]" or "a.b" must not act as patterns.
    const QRegularExpression pattern(QStringLiteral("\\b") + QRegularExpression::escape(keyword)
                                     + QStringLiteral("\\b"));
    // Matching is case-sensitive and by whole word: "error" is found in "error: disk" but not in
    // "errors" or "Error".
    QRegularExpressionMatch match = pattern.match(text, 0);
    if (!match.hasMatch())
        return false;
    if (d->wholeBlock) {
        setFormat(0, text.length(), format);
        return true;
    }
    while (match.hasMatch()) {
        setFormat(match.capturedStart(), match.capturedLength(), format);
        // Going on from the end of the hit avoids finding it again, and the minimum of one
        // character ensures progress. In "error: disk error" the hits for "error" start at 0 and
        // 12, with the second search starting at 5.
        const int next = qMax(match.capturedEnd(), match.capturedStart() + 1);
        match = pattern.match(text, next);
    }
    return true;
}

} // namespace PlotKit
