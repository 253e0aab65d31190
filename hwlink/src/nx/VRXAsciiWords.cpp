/*
 * Cuts a command line into words inside the caller's buffer and compares words without regard to
 * case. A splitter first gets its separators and quotes; Start then sets it on a line, and each
 * Next moves the position forward, writing over separators and closing quotes as it goes. Split
 * runs to the end of the line and collects pointers into it, so the line must outlive the words.
 */
#include "nx/VRXAsciiWords.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace HwLink {

bool AsciiWordMatches(const char* word, const char* shortForm, const char* longForm)
{
    if (!word)
        return false;
    return (shortForm && strcasecmp(word, shortForm) == 0) || (longForm && strcasecmp(word, longForm) == 0);
}

VRXAsciiWordSplitter VRXAsciiWordSplitter::CommandLanguage()
{
    VRXAsciiWordSplitter splitter;
    splitter.AddSeparator(' ', '\0', true);
    splitter.AddSeparator('\t', '\0', true);
    splitter.AddSeparator(':', '\0', true);
    splitter.AddQuote('\'', '\'', true);
    splitter.AddQuote('"', '"', true);
    return splitter;
}

bool VRXAsciiWordSplitter::AddSeparator(char character, char replacement, bool replaced)
{
    if (_separatorCount == MAX_SEPARATORS)
        return false;
    _separators[_separatorCount++] = Separator{character, replacement, replaced};
    return true;
}

bool VRXAsciiWordSplitter::AddQuote(char open, char close, bool closeEndsWord)
{
    if (_quoteCount == MAX_QUOTES)
        return false;
    _quotes[_quoteCount++] = Quote{open, close, closeEndsWord};
    return true;
}

const VRXAsciiWordSplitter::Separator* VRXAsciiWordSplitter::FindSeparator(char c) const
{
    for (size_t i = 0; i < _separatorCount; ++i) {
        if (_separators[i].character == c)
            return &_separators[i];
    }
    return nullptr;
}

const VRXAsciiWordSplitter::Quote* VRXAsciiWordSplitter::FindOpeningQuote(char c) const
{
    for (size_t i = 0; i < _quoteCount; ++i) {
        if (_quotes[i].open == c)
            return &_quotes[i];
    }
    return nullptr;
}

void VRXAsciiWordSplitter::Start(char* line)
{
    _position = line;
    _end = line ? line + std::strlen(line) : nullptr;
}

bool VRXAsciiWordSplitter::Next(Word* word)
{
    // A null line, or a splitter that was not started, has a null position and ends here at once.
    if (!_position || _position >= _end)
        return false;
    // Separators ahead of a word do not end it.
    while (_position < _end && FindSeparator(*_position))
        ++_position;
    if (_position >= _end)
        return false;

    const Quote* quote = FindOpeningQuote(*_position);
    if (quote && quote->closeEndsWord) {
        // The search begins behind the opening quote, so a pair of quotes with nothing between
        // gives a word of length 0, which Split leaves out.
        char* close = static_cast<char*>(std::memchr(_position + 1, quote->close, size_t(_end - _position - 1)));
        if (!close) {
            // Unterminated: the rest of the line, quote included.
            *word = Word{_position, size_t(_end - _position)};
            _position = _end;
            return true;
        }
        *close = '\0';
        *word = Word{_position + 1, size_t(close - _position - 1)};
        // For 'a b' c the word starts at a and has length 3; the next call goes on at the space
        // behind the closing quote.
        _position = close + 1;
        return true;
    }

    // A word that does not start with a quote may still contain a quoted part: name="a b" comes
    // out as one word with its quotes, since the space between them is jumped over.
    char* p = _position;
    while (p < _end) {
        if (const Quote* inner = FindOpeningQuote(*p)) {
            // A separator inside quotes does not end the word.
            char* close = static_cast<char*>(std::memchr(p + 1, inner->close, size_t(_end - p - 1)));
            p = close ? close + 1 : _end;
            continue;
        }
        if (FindSeparator(*p))
            break;
        ++p;
    }
    *word = Word{_position, size_t(p - _position)};
    if (p < _end) {
        const Separator* separator = FindSeparator(*p);
        if (separator->replaced)
            *p = separator->replacement;
        // The position moves past the separator whether or not it was written over; where it was
        // not, only the word's length tells its end.
        _position = p + 1;
    } else {
        _position = _end;
    }
    return true;
}

AsciiWords VRXAsciiWordSplitter::Split(char* line)
{
    AsciiWords words;
    Start(line);
    Word word;
    while (Next(&word)) {
        // The cast matters for characters above 127: as a signed char they would be negative,
        // which isspace does not accept.
        if (word.length == 0 || std::isspace(static_cast<unsigned char>(word.text[0])))
            continue;
        words.push_back(word.text);
    }
    return words;
}

} // namespace HwLink
