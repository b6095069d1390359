#include "api/DmdPath.h"

#include <cstdint>

namespace DUROVAV {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Index of the last character kept before ".DMD"; -1 keeps nothing.
int64_t CutPoint(const std::string& path) {
    const size_t dot = path.rfind('.');
    const int64_t nameEnd = dot == std::string::npos ? int64_t(path.size()) : int64_t(dot);
    const int64_t last = nameEnd - 1;
    if (last < 0) return last;

    // Skip trailing digits; once an underscore is seen only underscores are skipped.
    bool underscores = false;
    int64_t i = last;
    for (; i >= 0; --i) {
        const char c = path[size_t(i)];
        if (c == '_') {
            underscores = true;
        } else if (underscores || !IsDigit(c)) {
            break;
        }
    }
    if (i > 0 && !IsSeparator(path[size_t(i)])) return i;
    return last;
}

}  // namespace

std::string DmdPathForClip(const std::string& clipPath) {
    const int64_t cut = CutPoint(clipPath);
    return clipPath.substr(0, size_t(cut + 1)) + ".DMD";
}

}  // namespace DUROVAV
