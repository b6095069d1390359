/*
 * Builds and reads the small value elements of a TinyXML tree and converts numbers to and from
 * their text. Writers go through SetProperty, which reuses an element or appends one and then sets
 * its attributes, so saving twice updates the tree instead of growing it. Readers go through
 * getPropertyValue, whose null result means "absent" and lets the RGB and curve loaders keep the
 * caller's value. Numbers are formatted and parsed in the classic locale, so the text does not
 * depend on the host's settings.
 */
#include "api/DmdXml.h"

#include <uuid/uuid.h>

#include <cstring>
#include <iomanip>
#include <locale>
#include <sstream>
#include <tinyxml.h>

namespace D3UZIR {

namespace {

// T decides how much of the text is used: "12.7" gives 12 as an integer but 12.7 as a float. Null
// and unreadable text both give 0, so a caller that must tell a missing value from a stored 0 has
// to test the pointer first.
template <typename T>
T ExtractNumber(const char* text) {
    T value{};
    if (!text) return value;
    std::istringstream in{std::string(text)};
    // A new stream takes the global locale. With a decimal comma there, "0.5" would stop at the
    // point and read as 0.
    in.imbue(std::locale::classic());
    in >> value;  // leaves 0 when nothing is read, the nearest limit when out of range
    return value;
}

template <typename T>
std::string FormatInteger(T value) {
    std::ostringstream out;
    // Without this a global locale with digit grouping could write 5600 as "5,600", which
    // ExtractNumber would read back as 5.
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

// Index i names the same point here and in CurveWord; reordering one list without the other would
// store values under the wrong names.
const char* const kCurvePoints[10] = {"blackx", "blacky", "toex",  "toey",   "midx",
                                      "midy",   "kneex",  "kneey", "whitex", "whitey"};

// The pointer leads into the caller's curve, not into the local array, so it can be written
// through. The index is not checked and must be 0 to 9.
float* CurveWord(UserCurve& curve, int i) {
    float* words[10] = {&curve.BlackX, &curve.BlackY, &curve.ToeX,  &curve.ToeY,   &curve.MidX,
                        &curve.MidY,   &curve.KneeX,  &curve.KneeY, &curve.WhiteX, &curve.WhiteY};
    return words[i];
}

}  // namespace

std::string generateUuid() {
    uuid_t uuid;
    uuid_generate(uuid);
    // 36 characters of UUID text and the terminating zero.
    char text[37];
    uuid_unparse(uuid, text);
    return text;
}

bool StringEqual(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

const char* boolToString(bool value) { return value ? "true" : "false"; }

bool toBool(const char* text) { return StringEqual(text, "true"); }

TiXmlElement* FindOrCreateChild(TiXmlNode* parent, const char* name) {
    if (TiXmlElement* found = parent->FirstChildElement(name)) return found;
    // The parent owns the linked element, so callers must not delete the result.
    return parent->LinkEndChild(new TiXmlElement(name))->ToElement();
}

TiXmlElement* FindElementByAttribute(TiXmlNode* parent, const char* attribute, const char* value) {
    for (TiXmlElement* e = parent->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (StringEqual(e->Attribute(attribute), value)) return e;
    }
    return nullptr;
}

const TiXmlElement* FindElementByAttribute(const TiXmlNode* parent, const char* attribute, const char* value) {
    for (const TiXmlElement* e = parent->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (StringEqual(e->Attribute(attribute), value)) return e;
    }
    return nullptr;
}

TiXmlElement* FindElementById(TiXmlNode* parent, const char* id) { return FindElementByAttribute(parent, "id", id); }

const TiXmlElement* FindElementById(const TiXmlNode* parent, const char* id) {
    return FindElementByAttribute(parent, "id", id);
}

TiXmlElement* FindElementByName(TiXmlNode* parent, const char* name) {
    return FindElementByAttribute(parent, "name", name);
}

const TiXmlElement* FindElementByName(const TiXmlNode* parent, const char* name) {
    return FindElementByAttribute(parent, "name", name);
}

namespace {

TiXmlElement* FindOrCreateByAttribute(TiXmlNode* parent, const char* elementName, const char* attribute,
                                      const char* value) {
    // A null value gets a fresh UUID, which in practice matches no existing element, so each such
    // call appends a new one.
    const std::string text = value ? std::string(value) : generateUuid();
    // Only the attribute is compared: a child with another element name but the same id or name is
    // returned as it is.
    if (TiXmlElement* found = FindElementByAttribute(parent, attribute, text.c_str())) return found;
    TiXmlElement* created = parent->LinkEndChild(new TiXmlElement(elementName))->ToElement();
    created->SetAttribute(attribute, text.c_str());
    return created;
}

}  // namespace

TiXmlElement* FindOrCreateById(TiXmlNode* parent, const char* elementName, const char* id) {
    return FindOrCreateByAttribute(parent, elementName, "id", id);
}

TiXmlElement* FindOrCreateByName(TiXmlNode* parent, const char* elementName, const char* name) {
    return FindOrCreateByAttribute(parent, elementName, "name", name);
}

// An existing element keeps its place, its children and its other attributes; only these two are
// overwritten.
void SetProperty(TiXmlNode* parent, const char* name, const char* type, const std::string& value) {
    TiXmlElement* element = FindOrCreateChild(parent, name);
    element->SetAttribute("type", type);
    element->SetAttribute("value", value.c_str());
}

std::string FormatUnsigned(uint32_t value) { return FormatInteger(value); }

std::string FormatSigned(int32_t value) { return FormatInteger(value); }

std::string FormatFloat(float value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    // Values are rounded to the fifth decimal: 1/3 is stored as "0.33333" and 0.000004 as
    // "0.00000".
    out << std::fixed << std::setprecision(5) << value;
    return out.str();
}

// The stored type is "int", as for setInt, so the file does not tell the two apart. The reader
// must pick getSizeT: 4294967295 read with getInt would come back as 2147483647.
void setSizeT(TiXmlNode* parent, const char* name, uint32_t value) {
    SetProperty(parent, name, "int", FormatUnsigned(value));
}

void setInt(TiXmlNode* parent, const char* name, int32_t value) {
    SetProperty(parent, name, "int", FormatSigned(value));
}

void setFloat(TiXmlNode* parent, const char* name, float value) {
    SetProperty(parent, name, "float", FormatFloat(value));
}

const char* getPropertyValue(const TiXmlNode* parent, const char* name) {
    if (!parent) return nullptr;
    const TiXmlElement* element = parent->FirstChildElement(name);
    return element ? element->Attribute("value") : nullptr;
}

uint32_t getSizeT(const char* text) { return ExtractNumber<uint32_t>(text); }

int32_t getInt(const char* text) { return ExtractNumber<int32_t>(text); }

float getFloat(const char* text) { return ExtractNumber<float>(text); }

void saveRgb(TiXmlNode* parent, float red, float green, float blue) {
    setFloat(parent, "red", red);
    setFloat(parent, "green", green);
    setFloat(parent, "blue", blue);
}

void loadRgb(const TiXmlNode* parent, float& red, float& green, float& blue) {
    if (!parent) return;
    // Presence decides, not content: a missing "red" leaves the caller's value, while a present
    // but unreadable one sets it to 0.
    if (const char* v = getPropertyValue(parent, "red")) red = getFloat(v);
    if (const char* v = getPropertyValue(parent, "green")) green = getFloat(v);
    if (const char* v = getPropertyValue(parent, "blue")) blue = getFloat(v);
}

void saveCurve(TiXmlNode* parent, const UserCurve& curve) {
    // CurveWord hands out writable pointers, so the const curve is copied before its words are
    // read.
    UserCurve copy = curve;
    for (int i = 0; i < 10; ++i) setFloat(parent, kCurvePoints[i], *CurveWord(copy, i));
}

void loadCurve(const TiXmlNode* parent, UserCurve& curve) {
    if (!parent) return;
    for (int i = 0; i < 10; ++i) {
        if (const char* v = getPropertyValue(parent, kCurvePoints[i])) *CurveWord(curve, i) = getFloat(v);
    }
}

}  // namespace D3UZIR
