/*
 * Maps a device kind, a grammatical case and a number to a string id, turns that id into a word
 * and puts the word into a letter case. RodzajSlowo picks the id from the form table by the kind's
 * column. SlowoRodzaju loads the string resource for that id and falls back to the built-in code
 * page 1250 text when the resource is absent. RodzajSlowoWielkosc then applies the case mode.
 */
#include "framework/descriptor/kindwords.h"

#include "platform/os/resources.h"
#include "platform/text/casefold.h"

#include <array>
#include <iterator>

namespace {

// One row per grammatical form; columns are the device kinds 1, 2, 8 and 16.
struct FormRow {
    int grammaticalCase;
    bool plural;
    std::array<UINT, 4> ids;
};

// Each case and number pair appears once, and RodzajSlowo takes the first matching row. There is
// no accusative plural row, so that form always answers 0.
constexpr FormRow kForms[] = {
    {kCaseNominative, false, {7110, 7111, 7112, 7113}},
    {kCaseNominative, true, {7118, 7119, 7120, 7121}},
    {kCaseGenitive, false, {7114, 7115, 7116, 7117}},
    {kCaseGenitive, true, {7122, 7123, 7124, 7125}},
    {kCaseAccusative, false, {7126, 7127, 7128, 7113}},
    {kCaseLocative, false, {7130, 7131, 7132, 7133}},
    {kCaseLocative, true, {7134, 7135, 7136, 7137}},
};

// Only the low byte of the kind counts, so 0x0102 gives kind 2 and column 1. The -1 for any other
// kind makes RodzajSlowo answer 0 before it looks at the table.
int kindColumn(LONG deviceKind) {
    switch (deviceKind & 0xFF) {
        case kDeviceKindCashRegister: return 0;
        case kDeviceKindFiscalPrinter: return 1;
        case kDeviceKindScale: return 2;
        case kDeviceKindBarcodeReader: return 3;
        default: return -1;
    }
}

struct BuiltinWord {
    UINT id;
    const char* text;  // code page 1250
};

// Every id that kForms can yield has an entry here, so the fallback in SlowoRodzaju is never empty
// for an id RodzajSlowo returns.
constexpr BuiltinWord kBuiltinWords[] = {
    {7110, "kasa fiskalna"},
    {7111, "drukarka fiskalna"},
    {7112, "waga etykietuj\xB9" "ca"},
    {7113, "czytnik kod\xF3w kreskowych"},
    {7114, "kasy fiskalnej"},
    {7115, "drukarki fiskalnej"},
    {7116, "wagi etykietuj\xB9" "cej"},
    {7117, "czytnika kod\xF3w kreskowych"},
    {7118, "kasy fiskalne"},
    {7119, "drukarki fiskalne"},
    {7120, "wagi etykietuj\xB9" "ce"},
    {7121, "czytniki kod\xF3w kreskowych"},
    {7122, "kas fiskalnych"},
    {7123, "drukarek fiskalnych"},
    {7124, "wag etykietuj\xB9" "cych"},
    {7125, "czytnik\xF3w kod\xF3w kreskowych"},
    {7126, "kas\xEA fiskaln\xB9"},
    {7127, "drukark\xEA fiskaln\xB9"},
    {7128, "wag\xEA etykietuj\xB9" "c\xB9"},
    {7130, "kasie fiskalnej"},
    {7131, "drukarce fiskalnej"},
    {7132, "wadze etykietuj\xB9" "cej"},
    {7133, "czytniku kod\xF3w kreskowych"},
    {7134, "kasach fiskalnych"},
    {7135, "drukarkach fiskalnych"},
    {7136, "wagach etykietuj\xB9" "cych"},
    {7137, "czytnikach kod\xF3w kreskowych"},
};

}  // namespace

namespace dob::descriptor {

// The search is linear over the table, and an unknown id gives an empty text rather than an error.
std::string builtinKindWord(UINT id) {
    for (const BuiltinWord& word : kBuiltinWords)
        if (word.id == id) return word.text;
    return {};
}

}  // namespace dob::descriptor

UINT RodzajSlowo(LONG deviceKind, int grammaticalCase, bool plural) {
    const int column = kindColumn(deviceKind);
    if (column < 0) return 0;
    for (const FormRow& row : kForms)
        if (row.grammaticalCase == grammaticalCase && row.plural == plural) return row.ids[column];
    return 0;
}

std::string RodzajSlowoWielkosc(std::string word, int mode) {
    switch (mode) {
        case kWordLower: return dob::text::lower1250(word);
        case kWordUpper: return dob::text::upper1250(word);
        case kWordCapitalised:
            // Only "a" to "z" are raised, so a word starting with a Polish letter keeps its first
            // letter as it is.
            if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 'a' + 'A');
            return word;
        default: return word;
    }
}

std::string& SlowoRodzaju(std::string& word, LONG deviceKind, int grammaticalCase, bool plural, int mode) {
    const UINT id = RodzajSlowo(deviceKind, grammaticalCase, plural);
    // The caller's string is cleared so that it never keeps an earlier word when there is no id.
    if (id == 0) {
        word.clear();
        return word;
    }
    // The resource text wins whenever it loads; the built-in text is used only when loading yields
    // nothing.
    std::optional<std::string> loaded = dob::os::loadResourceString(id);
    word = RodzajSlowoWielkosc(loaded ? *loaded : dob::descriptor::builtinKindWord(id), mode);
    return word;
}

std::string SlowoRodzaju(LONG deviceKind, int grammaticalCase, bool plural, int mode) {
    std::string word;
    return SlowoRodzaju(word, deviceKind, grammaticalCase, plural, mode);
}
