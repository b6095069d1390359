#pragma once
// The host's strings: UTF-8 and UTF-16 code units on the host allocator, strict conversions between
// them, and the text helpers (placeholders "@0" to "@9", decimal text).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <ios>
#include <new>
#include <string>
#include <string_view>

#include "FrameworkExport.h"

namespace moxcore::utility {

// Character traits for the code-unit types of the host strings.
template <class Unit>
struct CodeUnitTraits {
    using char_type = Unit;
    using int_type = uint32_t;
    using off_type = std::streamoff;
    using pos_type = std::streampos;
    using state_type = std::mbstate_t;

    static constexpr void assign(char_type& to, const char_type& from) noexcept { to = from; }
    static constexpr bool eq(char_type a, char_type b) noexcept { return a == b; }
    static constexpr bool lt(char_type a, char_type b) noexcept { return a < b; }
    static constexpr int compare(const char_type* a, const char_type* b, size_t n) noexcept {
        for (size_t i = 0; i < n; ++i) {
            if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        }
        return 0;
    }
    static constexpr size_t length(const char_type* s) noexcept {
        size_t n = 0;
        while (s[n] != 0) ++n;
        return n;
    }
    static constexpr const char_type* find(const char_type* s, size_t n, const char_type& c) noexcept {
        for (size_t i = 0; i < n; ++i) {
            if (s[i] == c) return s + i;
        }
        return nullptr;
    }
    static char_type* move(char_type* to, const char_type* from, size_t n) noexcept {
        if (n != 0) std::memmove(to, from, n * sizeof(char_type));
        return to;
    }
    static char_type* copy(char_type* to, const char_type* from, size_t n) noexcept {
        if (n != 0) std::memcpy(to, from, n * sizeof(char_type));
        return to;
    }
    static char_type* assign(char_type* to, size_t n, char_type c) noexcept {
        for (size_t i = 0; i < n; ++i) to[i] = c;
        return to;
    }
    static constexpr char_type to_char_type(int_type c) noexcept { return static_cast<char_type>(c); }
    static constexpr int_type to_int_type(char_type c) noexcept { return static_cast<int_type>(c); }
    static constexpr bool eq_int_type(int_type a, int_type b) noexcept { return a == b; }
    static constexpr int_type eof() noexcept { return static_cast<int_type>(-1); }
    static constexpr int_type not_eof(int_type c) noexcept { return c == eof() ? 0 : c; }
};

// The host allocator of its strings. Blocks come from the global heap.
struct SmallBlockAllocator {
    template <class T>
    struct STLAllocator {
        using value_type = T;
        STLAllocator() noexcept = default;
        template <class U>
        STLAllocator(const STLAllocator<U>&) noexcept {}
        T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
        void deallocate(T* p, size_t) noexcept { ::operator delete(p); }
        template <class U>
        bool operator==(const STLAllocator<U>&) const noexcept {
            return true;
        }
    };
};

using UTF8Char = unsigned char;
using UTF16Char = unsigned short;
using UTF8String = std::basic_string<UTF8Char, CodeUnitTraits<UTF8Char>, SmallBlockAllocator::STLAllocator<UTF8Char>>;
using UTF16String =
    std::basic_string<UTF16Char, CodeUnitTraits<UTF16Char>, SmallBlockAllocator::STLAllocator<UTF16Char>>;

// Strict conversions: malformed UTF-8 (overlong forms, surrogates, values past U+10FFFF, cut
// sequences) and unpaired UTF-16 surrogates are refused; the output is then left unchanged.
FRAMEWORK_API bool TryUTF8to16(std::string_view utf8, UTF16String& out);
FRAMEWORK_API bool TryUTF16to8(const UTF16Char* units, size_t count, std::string& out);

// The same, throwing KLN::Exception on malformed input.
FRAMEWORK_API UTF16String UTF8to16(const UTF8String& utf8);
FRAMEWORK_API UTF16String UTF8to16(std::string_view utf8);
FRAMEWORK_API UTF8String UTF16to8(const UTF16String& utf16);
FRAMEWORK_API std::string UTF16toStdString(const UTF16String& utf16);

// ASCII text as UTF-16; throws KLN::Exception for a byte above 0x7F.
FRAMEWORK_API UTF16String AsciiToUTF16(const char* ascii);

// Replaces every "@0" to "@9" in text by replacements[0] to replacements[9]; a placeholder whose
// number has no replacement is left as it stands.
FRAMEWORK_API UTF16String ReplaceInString(const UTF16String& text, const UTF16String* replacements, size_t count);
FRAMEWORK_API UTF16String ReplaceInString(const UTF16String& text, std::initializer_list<UTF16String> replacements);

// Decimal text of a number.
FRAMEWORK_API UTF16String CoerceAsString(int64_t value);

}  // namespace moxcore::utility
