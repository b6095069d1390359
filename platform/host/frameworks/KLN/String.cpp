/*
 * Converts UTF-8 C text to UTF-16, treating null as empty.
 */
#include "KLN/String.h"

namespace KLN {

moxcore::utility::UTF16String MakeString(const char* text) {
    return moxcore::utility::UTF8to16(std::string_view(text ? text : ""));
}

}  // namespace KLN
