// Words of the ASCII command language: the splitter that cuts a command
// line into words in place, and the word matching the interpreters share.
#pragma once

#include <cstddef>
#include <vector>

namespace HwLink {

// The words of one line: pointers into the line, which the splitter has
// terminated in place. Valid as long as the line is.
typedef std::vector<const char*> AsciiWords;

// A word matches when it equals, ignoring case, the short or the long form
// (words with one form pass null as the long one).
bool AsciiWordMatches(const char* word, const char* shortForm, const char* longForm = nullptr);

class VRXAsciiWordSplitter {
public:
    static constexpr size_t MAX_SEPARATORS = 16;
    static constexpr size_t MAX_QUOTES = 16;

    struct Separator {
        char character;
        char replacement;
        bool replaced; // written over with the replacement when it ends a word
    };
    struct Quote {
        char open;
        char close;
        bool closeEndsWord; // the closing quote ends the word (and becomes a terminator)
    };
    // One word: where it starts in the line and how many characters it has.
    struct Word {
        char* text;
        size_t length;
    };

    // Without separators and quotes: every line is one word.
    VRXAsciiWordSplitter() = default;
    // The command language's own: space, tab and ':' (each replaced by a
    // terminator), '' and "" (the closing quote ends the word).
    static VRXAsciiWordSplitter CommandLanguage();

    // False when the table is full.
    bool AddSeparator(char character, char replacement, bool replaced);
    bool AddQuote(char open, char close, bool closeEndsWord);

    // Starts on a zero-terminated line, which the splitter changes in place.
    void Start(char* line);
    // The next word, false at the end of the line.
    bool Next(Word* word);
    // Every remaining word, leaving out empty ones and ones that begin with
    // white space. Words whose end the table does not terminate keep the
    // rest of the line behind them.
    AsciiWords Split(char* line);

private:
    const Separator* FindSeparator(char c) const;
    const Quote* FindOpeningQuote(char c) const;

    Separator _separators[MAX_SEPARATORS] = {};
    size_t _separatorCount = 0;
    Quote _quotes[MAX_QUOTES] = {};
    size_t _quoteCount = 0;
    char* _position = nullptr;
    char* _end = nullptr;
};

} // namespace HwLink
