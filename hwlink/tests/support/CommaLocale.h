// Switches the numeric locale to one with a decimal comma for a test's
// scope, as a GUI started in such a locale would; puts the old one back.
#pragma once

#include <clocale>
#include <string>

namespace TestSupport {

class CommaLocale {
public:
    CommaLocale()
    {
        const char* previous = std::setlocale(LC_NUMERIC, nullptr);
        _saved = previous ? previous : "C";
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
            if (std::setlocale(LC_NUMERIC, name)) {
                _name = name;
                break;
            }
    }
    ~CommaLocale() { restore(); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    // Null when no such locale is installed (the test should skip).
    const char* name() const { return _name; }
    void restore() { std::setlocale(LC_NUMERIC, _saved.c_str()); }

private:
    std::string _saved;
    const char* _name = nullptr;
};

} // namespace TestSupport
