/*
 * Judges a dotted address as it is typed, telling text that may still be completed from text that
 * must be refused.
 */
#include "widgets/IPv4Validator.h"

#include <QStringList>

namespace PlotKit {

IPv4Validator::IPv4Validator(QObject* parent) : QValidator(parent) {}

IPv4Validator::~IPv4Validator() = default;

QValidator::State IPv4Validator::validate(QString& input, int& /*pos*/) const
{
    if (input.isEmpty())
        return Intermediate;
    // Empty parts are kept, so "1.2.3.4." counts as five parts and is refused.
    const QStringList parts = input.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() > 4)
        return Invalid;
    // Letters and signs never become an address, however many parts are typed.
    for (const QString& part : parts)
        for (QChar c : part.trimmed())
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return Invalid;
    if (parts.size() < 4)
        return Intermediate;
    // "10.0.0." has four parts, the last one blank, and stays Intermediate; a number above 255 in
    // another part still makes it Invalid.
    bool blank = false;
    for (const QString& part : parts) {
        const QString trimmed = part.trimmed();
        if (trimmed.isEmpty()) {
            blank = true;
            continue;
        }
        bool ok = false;
        const int value = trimmed.toInt(&ok, 10);
        if (!ok || value < 0 || value > 255)
            return Invalid;
    }
    return blank ? Intermediate : Acceptable;
}

void IPv4Validator::fixup(QString& /*input*/) const {}

} // namespace PlotKit
