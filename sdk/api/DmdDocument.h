#pragma once
// Loading and saving the sidecar's XML document. A file is parsed only when its shape is one the XML
// library handles safely (bounded nesting and size, well-formed UTF-8 sequences, plain entities);
// a document is saved through a temporary file renamed into place.

#include <cstddef>
#include <functional>
#include <string>

class TiXmlDocument;

namespace DUROVAV {

enum class DmdLoad {
    Loaded,    // the file was read and parsed
    Partial,   // parsed, but the parser stopped early and left the rest of the file out
    Missing,   // no file at the path
    Empty,     // the file holds nothing but white space
    Unusable,  // unreadable, not a regular file, too large, or not parsed
};

struct XmlShapeLimits {
    size_t maxDepth = 64;
    size_t maxNodes = 200000;  // elements, attributes, texts and other nodes together
    size_t maxAttributesPerElement = 256;
};

constexpr size_t kMaxDmdFileSize = 16u << 20;

// True when the NUL-terminated text (newlines already normalised) stays within the limits, so that
// parsing it cannot nest deeper or grow larger than they allow.
bool XmlShapeWithin(const char* text, const XmlShapeLimits& limits);

// Loads the file into the empty document. Only Loaded and Partial leave content in it.
DmdLoad LoadDmdDocument(const char* path, TiXmlDocument& document);

// Prints the document, reads the printed text back and, when that parses and the check accepts the
// result, writes it into a new file next to the path and renames that over the path. A file it
// replaces keeps its permission bits; a new file is private to the user.
bool SaveDmdDocument(const TiXmlDocument& document, const char* path,
                     const std::function<bool(const TiXmlDocument&)>& readsBack);

}  // namespace DUROVAV
