/*
 * Compares two UTF-16 strings unit by unit after folding A to Z and the accented Latin-1 capitals
 * to lower case; other units must match exactly.
 */
#include "KLN/CaseInsensitive.h"

namespace KLN::CaseInsensitive {

namespace {

moxcore::utility::UTF16Char Fold(moxcore::utility::UTF16Char unit) {
    if (unit >= 'A' && unit <= 'Z') return static_cast<moxcore::utility::UTF16Char>(unit + 0x20);
    // 0xD7 is the multiplication sign, which sits among the capitals but has no lower case.
    if (unit >= 0xC0 && unit <= 0xDE && unit != 0xD7) return static_cast<moxcore::utility::UTF16Char>(unit + 0x20);
    return unit;
}

}  // namespace

bool EqualString(const moxcore::utility::UTF16String& a, const moxcore::utility::UTF16String& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Fold(a[i]) != Fold(b[i])) return false;
    }
    return true;
}

}  // namespace KLN::CaseInsensitive
