/*
 * Makes a Module for a bundle whose Contents/Identifier file has a usable first line, and returns
 * null otherwise.
 */
#include "KLN/Module.h"

#include <fstream>
#include <utility>

namespace KLN {

namespace {

constexpr std::streamsize kIdentifierLimit = 1024;

std::string Trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string ReadBundleIdentifier(const std::string& bundlePath) {
    std::ifstream file(bundlePath + "/Contents/Identifier", std::ios::binary);
    if (!file) return {};
    // One byte beyond the limit is requested so that an oversized file shows itself: 1024 bytes
    // pass, 1025 are refused.
    std::string text(kIdentifierLimit + 1, '\0');
    file.read(text.data(), kIdentifierLimit + 1);
    const std::streamsize got = file.gcount();
    if (got <= 0 || got > kIdentifierLimit) return {};
    text.resize(static_cast<size_t>(got));
    // Without a newline, find gives npos and the whole text is taken. Trimming also removes the
    // carriage return of a CRLF line.
    return Trimmed(text.substr(0, text.find('\n')));
}

Module::Module(std::string path, std::string identifier) : mPath(std::move(path)), mIdentifier(std::move(identifier)) {}

ObjectPtr<Module> Module::Create(const std::string& bundlePath) {
    std::string identifier = ReadBundleIdentifier(bundlePath);
    if (identifier.empty()) return nullptr;
    return ObjectPtr<Module>(new Module(bundlePath, std::move(identifier)));
}

}  // namespace KLN
