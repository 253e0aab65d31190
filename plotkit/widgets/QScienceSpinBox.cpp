/*
 * A double spin box that can show and read numbers in exponent form and can step by factors of
 * ten. In standard operation text handling is left to QDoubleSpinBox. In scientific operation
 * validate() and valueFromText() both go through interpret(), which remembers its last result
 * because the two are often asked about the same text. Numbers outside the range are passed on to
 * isIntermediateValue(), which compares digits to see whether further typing could bring them
 * inside. The displayed decimals are kept apart from those of the base class, which would round
 * the value itself.
 */
#include "widgets/QScienceSpinBox.h"

#include <QDoubleValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>

#include <cfloat>
#include <cstdint>
#include <limits>
#include <vector>

namespace PlotKit {

namespace {

// Decimals of the base in scientific operation: as many as it keeps, so that
// tiny values are not rounded away.
const int kScientificBaseDecimals = 1000;
// Bounds the work of one digitTest() call, which may run while the user types and would otherwise
// walk through a huge range.
const int kDigitTestCandidateLimit = 500000;

// Empty text, text that is no whole number and numbers too large for 64 bits all count as 0.
qint64 readInt64(const QString& s)
{
    bool ok = false;
    const qint64 v = s.toLongLong(&ok, 10);
    return ok ? v : 0;
}

// Lowest digit first: 120 gives 0, 2, 1. Zero still gives one digit, because the loop body runs
// before the test.
std::vector<int> digitsOf(qint64 n)
{
    std::vector<int> digits;
    // |n| without overflowing on the smallest value.
    quint64 m = n < 0 ? quint64(0) - quint64(n) : quint64(n);
    do {
        digits.push_back(int(m % 10));
        m /= 10;
    } while (m != 0);
    return digits;
}

// Can n's digits, in order, be found among the digits of some candidate in
// [lo, hi]? A search that gives up has found nothing.
bool digitTest(qint64 n, qint64 lo, qint64 hi, qint64* matched)
{
    if (lo <= n && n <= hi) {
        *matched = n;
        return true;
    }
    if (lo > hi)
        return false;
    const std::vector<int> wanted = digitsOf(n);
    int tried = 0;
    // For 3 in 20 to 35, the first candidate, 35, already contains the digit and is the match. 15
    // is not found in 20 to 60: 51 has the digits in the wrong order. Both lists are reversed, so
    // comparing them front to back keeps the order as written.
    for (qint64 candidate = hi;; --candidate) {
        const std::vector<int> have = digitsOf(candidate);
        size_t found = 0;
        for (int digit : have)
            if (found < wanted.size() && digit == wanted[found])
                ++found;
        if (found == wanted.size()) {
            *matched = candidate;
            return true;
        }
        // Stopping at lo before the next decrement keeps the candidate from running below the
        // smallest 64-bit value.
        if (++tried >= kDigitTestCandidateLimit || candidate == lo)
            return false;
    }
}

// QString::number() writes a '.' in every locale, so the search does not use the widget's
// delimiter. −12.5 with 2 decimals becomes "-12.50" and gives −12 and 50: the fraction carries no
// sign.
void splitFixed(double v, int decimals, qint64* intPart, qint64* fracPart)
{
    const QString s = QString::number(v, 'f', decimals);
    const int dot = s.indexOf(QLatin1Char('.'));
    if (dot < 0) {
        *intPart = readInt64(s);
        *fracPart = 0;
    } else {
        *intPart = readInt64(s.left(dot));
        *fracPart = readInt64(s.mid(dot + 1));
    }
}

} // namespace

class QScienceSpinBoxPrivate
{
public:
    // Digits shown after the delimiter; the base class has the same number only in standard
    // operation.
    int displayDecimals = 2;
    QChar delimiter = QLatin1Char('.');
    // Null when the locale's sample number showed no group separator.
    QChar group;
    bool standardOperation = true;
    bool additiveStepStyle = true;
    QDoubleValidator* validator = nullptr;

    // The last interpreted text and what it gave, for this box and range.
    mutable QString cachedText;
    mutable QValidator::State cachedState = QValidator::Intermediate;
    // An interpreted value is valid only together with the bounds below, because a changed range
    // can change both state and value.
    mutable double cachedValue = 0.0;
    mutable double cachedMin = 0.0;
    mutable double cachedMax = 0.0;
};

QScienceSpinBox::QScienceSpinBox(QWidget* parent, bool standardOperation, bool additiveStepStyle)
    : QDoubleSpinBox(parent), d(new QScienceSpinBoxPrivate)
{
    d->standardOperation = standardOperation;
    d->additiveStepStyle = additiveStepStyle;

    const QLocale loc = parent ? parent->locale() : QLocale();
    // Finds the locale's separators from a sample: "4567.1" has 6 characters with the delimiter at
    // index 4, "4,567.1" has 7 with the group separator at 1 and the delimiter at 5. With another
    // length the defaults stay, a point and no group separator.
    const QString probe = loc.toString(4567.1, 'g', 6);
    if (probe.size() == 6) {
        d->delimiter = probe.at(4);
    } else if (probe.size() == 7) {
        d->group = probe.at(1);
        d->delimiter = probe.at(5);
    }

    d->displayDecimals = 2;
    QDoubleSpinBox::setDecimals(standardOperation ? d->displayDecimals : kScientificBaseDecimals);
    setRange(-DBL_MAX, DBL_MAX);

    d->validator = new QDoubleValidator(this);
    d->validator->setDecimals(kScientificBaseDecimals);
    d->validator->setNotation(QDoubleValidator::ScientificNotation);
    lineEdit()->setValidator(d->validator);
}

QScienceSpinBox::~QScienceSpinBox() = default;

bool QScienceSpinBox::standardOperation() const
{
    return d->standardOperation;
}

void QScienceSpinBox::setStandardOperation(bool on)
{
    // The flag is set first because setDecimals() rebuilds the text through textFromValue(), which
    // reads it. Switching to standard operation also rounds the value: 0.00123 with 2 decimals
    // becomes 0.
    d->standardOperation = on;
    QDoubleSpinBox::setDecimals(on ? d->displayDecimals : kScientificBaseDecimals);
}

bool QScienceSpinBox::additiveStepStyle() const
{
    return d->additiveStepStyle;
}

void QScienceSpinBox::setAdditiveStepStyle(bool on)
{
    d->additiveStepStyle = on;
}

// Hides the base class method, which is not virtual: a call through a QDoubleSpinBox pointer
// returns the base decimals instead.
int QScienceSpinBox::decimals() const
{
    return d->displayDecimals;
}

void QScienceSpinBox::setDecimals(int decimals)
{
    // In scientific operation the number is only stored and shows the next time the text is built.
    d->displayDecimals = decimals;
    if (d->standardOperation)
        QDoubleSpinBox::setDecimals(decimals);
}

QLineEdit* QScienceSpinBox::theLineEdit() const
{
    return lineEdit();
}

QChar QScienceSpinBox::decimalDelimiter() const
{
    return d->delimiter;
}

QChar QScienceSpinBox::groupSeparator() const
{
    return d->group;
}

void QScienceSpinBox::stepBy(int steps)
{
    if (d->additiveStepStyle) {
        QDoubleSpinBox::stepBy(steps);
        return;
    }
    // Only the sign of steps counts: ten steps up turn 2 into 20, just as one does. A value of 0
    // stays 0, and setValue() keeps the result within the range.
    setValue(steps < 0 ? value() / 10.0 : value() * 10.0);
}

void QScienceSpinBox::stepUp()
{
    if (d->additiveStepStyle)
        QDoubleSpinBox::stepUp();
    else
        setValue(value() * 10.0);
}

void QScienceSpinBox::stepDown()
{
    if (d->additiveStepStyle)
        QDoubleSpinBox::stepDown();
    else
        setValue(value() / 10.0);
}

QString QScienceSpinBox::textFromValue(double value) const
{
    if (d->standardOperation)
        return QDoubleSpinBox::textFromValue(value);
    // 1234.5 with 2 decimals is shown with the mantissa 1.23 and the exponent 3; only the text is
    // shortened, not the value.
    QString text = locale().toString(value, 'e', d->displayDecimals);
    if (qAbs(value) >= 1000.0 && !d->group.isNull())
        text.remove(d->group);
    return text;
}

double QScienceSpinBox::valueFromText(const QString& text) const
{
    if (d->standardOperation)
        return QDoubleSpinBox::valueFromText(text);
    int pos = lineEdit()->cursorPosition();
    QValidator::State state;
    // The state is dropped here; for text that is not acceptable, interpret() returns one of the
    // range bounds.
    return interpret(text, pos, state);
}

QValidator::State QScienceSpinBox::validate(QString& text, int& pos) const
{
    if (d->standardOperation)
        return QDoubleSpinBox::validate(text, pos);
    QValidator::State state;
    interpret(text, pos, state);
    return state;
}

// Qt calls this to repair text that validate() did not accept; "12,34" becomes "1234" where the
// comma groups digits.
void QScienceSpinBox::fixup(QString& text) const
{
    if (!d->group.isNull())
        text.remove(d->group);
}

void QScienceSpinBox::keyPressEvent(QKeyEvent* event)
{
    // Sent before the base class handles the key, so directly connected slots run ahead of its own
    // Enter handling.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        emit returnKeyPressed();
    QDoubleSpinBox::keyPressEvent(event);
}

// Turns text into a value and a state. Cheap checks on the characters come first, then the
// locale's number parser, then the range. The text itself is not changed, but pos may be moved to
// fit the shortened copy.
double QScienceSpinBox::interpret(const QString& input, int& pos, QValidator::State& state) const
{
    const double min = minimum();
    const double max = maximum();
    // Empty input never uses the cache, whose text is empty before the first call.
    if (!input.isEmpty() && input == d->cachedText && min == d->cachedMin && max == d->cachedMax) {
        state = d->cachedState;
        return d->cachedValue;
    }

    QString copy = input;
    if (specialValueText().isEmpty() || input != specialValueText()) {
        if (!prefix().isEmpty() && copy.startsWith(prefix()))
            copy.remove(0, prefix().size());
        if (!suffix().isEmpty() && copy.endsWith(suffix()))
            copy.chop(suffix().size());
    }
    {
        const int before = copy.size();
        copy = copy.trimmed();
        pos = qMax(0, pos - (before - copy.size()));
    }

    const QChar delim = d->delimiter;
    const QChar group = d->group;
    double num = min;
    // A leading sign is allowed only if the range reaches to that side of zero.
    const bool plus = max >= 0;
    const bool minus = min <= 0;
    const int len = copy.size();
    bool onlyIntermediate = false;
    state = QValidator::Acceptable;

    // Each exit after the cache lookup goes through here, so the cache stays in step with the
    // answer. Text that is not acceptable yields a bound instead of the parsed number: "3" in a
    // range of 5 to 100 is Intermediate and gives 5, while a range of −100 to −5 gives −5.
    auto finish = [&]() {
        if (state != QValidator::Acceptable)
            num = max > 0 ? min : max;
        d->cachedText = prefix() + copy + suffix();
        d->cachedState = state;
        d->cachedValue = num;
        d->cachedMin = min;
        d->cachedMax = max;
        return num;
    };

    if (len == 0) {
        state = max != min ? QValidator::Intermediate : QValidator::Invalid;
        return finish();
    }
    // A lone sign or delimiter is the start of a number, though the parser would reject it.
    if (len == 1) {
        const QChar c = copy.at(0);
        if (c == delim || (c == QLatin1Char('+') && plus) || (c == QLatin1Char('-') && minus)) {
            state = QValidator::Intermediate;
            return finish();
        }
    }
    if (len == 2 && copy.at(1) == delim
        && ((copy.at(0) == QLatin1Char('+') && plus) || (copy.at(0) == QLatin1Char('-') && minus))) {
        state = QValidator::Intermediate;
        return finish();
    }
    if (!group.isNull() && copy.at(0) == group) {
        state = QValidator::Invalid;
        return finish();
    }
    if (len > 1) {
        const int dpos = copy.indexOf(delim);
        if (dpos >= 0) {
            // Typing the delimiter on the delimiter moves over it.
            if (dpos + 1 < copy.size() && copy.at(dpos + 1) == delim && pos == dpos + 1)
                copy.remove(dpos + 1, 1);
            // Neither blanks nor group separators may follow the delimiter.
            for (int i = dpos + 1; i < copy.size(); ++i) {
                const QChar c = copy.at(i);
                if (c == QLatin1Char(' ') || (!group.isNull() && c == group)) {
                    state = QValidator::Invalid;
                    return finish();
                }
            }
        } else {
            const QChar last = copy.at(len - 1);
            const QChar secondLast = copy.at(len - 2);
            auto blankOrGroup = [&](QChar c) {
                return c == QLatin1Char(' ') || (!group.isNull() && c == group);
            };
            // Without a delimiter, two separators at the end, as in "1,,", are refused.
            if ((blankOrGroup(last) && blankOrGroup(secondLast))
                || (last == QLatin1Char(' ')
                    && (group != QLatin1Char(' ') || secondLast == QLatin1Char(' ')))) {
                state = QValidator::Invalid;
                return finish();
            }
        }
    }

    bool ok = false;
    num = locale().toDouble(copy, &ok);
    if (!ok) {
        if (!group.isNull() && group.isPrint()) {
            // Within −1000 to 1000 no number is long enough to need a group separator.
            if (max < 1000 && min > -1000 && copy.contains(group)) {
                state = QValidator::Invalid;
                return finish();
            }
            if (copy.contains(QString(group) + group)) {
                state = QValidator::Invalid;
                return finish();
            }
            // The second attempt drops misplaced separators, so "12,34" is read as 1234. The
            // cursor moves back by the number removed, and the result is at best Intermediate
            // because the typed text still contains them.
            const int removed = copy.count(group);
            copy.remove(group);
            pos = qMax(0, pos - removed);
            num = locale().toDouble(copy, &ok);
            if (!ok) {
                state = QValidator::Invalid;
                return finish();
            }
            onlyIntermediate = true;
        } else {
            state = QValidator::Invalid;
            return finish();
        }
    }

    if (num >= min && num <= max) {
        state = onlyIntermediate ? QValidator::Intermediate : QValidator::Acceptable;
    } else if (min == max || (num >= 0 && num > max) || (num < 0 && num < min)) {
        state = QValidator::Invalid;
    } else {
        state = isIntermediateValue(copy) ? QValidator::Intermediate : QValidator::Invalid;
    }
    return finish();
}

bool QScienceSpinBox::isIntermediateValue(const QString& str) const
{
    const double min = minimum();
    const double max = maximum();
    // Becomes ten to the power of the displayed decimals, 100 for 2, the upper end for an
    // unrestricted fraction. The cap of 18 keeps it within 64 bits.
    qint64 dec = 1;
    for (int i = 0; i < qMin(d->displayDecimals, 18); ++i)
        dec *= 10;

    const int baseDecimals = QDoubleSpinBox::decimals();
    qint64 minInt, minFrac, maxInt, maxFrac;
    splitFixed(min, baseDecimals, &minInt, &minFrac);
    splitFixed(max, baseDecimals, &maxInt, &maxFrac);

    const QChar delim = d->delimiter;
    const int dpos = str.indexOf(delim);
    // These tell a missing part from one that is 0: ".5" has no integer part, and "12." has no
    // fraction yet.
    bool haveInt = true;
    bool haveFrac = false;
    qint64 left = 0;
    qint64 right = 0;
    if (dpos < 0) {
        left = readInt64(str);
    } else if (dpos == 0 || (dpos == 1 && str.at(0) == QLatin1Char('+'))) {
        if (max < 0)
            return false;
        haveInt = false;
        haveFrac = true;
        right = readInt64(str.mid(dpos + 1));
    } else if (dpos == 1 && str.at(0) == QLatin1Char('-')) {
        if (max >= 0)
            return false;
        haveInt = false;
        haveFrac = true;
        right = readInt64(str.mid(dpos + 1));
    } else {
        left = readInt64(str.left(dpos));
        if (dpos < str.size() - 1) {
            haveFrac = true;
            right = readInt64(str.mid(dpos + 1));
        }
    }

    // "-0" also reads as 0, so the sign is looked up in the text before a negative range is ruled
    // out.
    if (left >= 0 && maxInt < 0 && !str.startsWith(QLatin1Char('-')))
        return false;
    if (left < 0 && minInt >= 0)
        return false;

    // Receives the integer that the typed digits could become; it decides below which limits apply
    // to the fraction.
    qint64 matched = minInt;
    if (haveInt && !digitTest(left, minInt, maxInt, &matched))
        return false;
    if (!haveFrac)
        return true;

    qint64 lo, hi;
    if (!haveInt) {
        if (minInt == maxInt) {
            lo = minFrac;
            hi = maxFrac;
            if (max < 0)
                std::swap(lo, hi);
        } else if (maxInt - minInt == 1 || minInt - maxInt == 1) {
            // Neighbouring integer parts leave two spans of fractions, one next to each bound; a
            // match in either is enough.
            qint64 unused;
            if (digitTest(right, minFrac, max < 0 ? 0 : dec, &unused))
                return true;
            lo = max < 0 ? dec : 0;
            hi = maxFrac;
        } else {
            lo = 0;
            hi = dec;
        }
        qint64 unused;
        return digitTest(right, lo, hi, &unused);
    }

    // A bound limits the fraction only if the integer part lies on that bound; otherwise that end
    // is opened to 0 or dec.
    if (matched != minInt)
        minFrac = max < 0 ? dec : 0;
    if (matched != maxInt)
        maxFrac = max < 0 ? 0 : dec;
    lo = minFrac;
    hi = maxFrac;
    // Below zero the lower bound has the larger magnitude, so the ends trade places to put the
    // smaller fraction first.
    if (max < 0)
        std::swap(lo, hi);
    qint64 unused;
    return digitTest(right, lo, hi, &unused);
}

} // namespace PlotKit
