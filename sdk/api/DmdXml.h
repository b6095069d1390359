#pragma once
// Element helpers of the DMD sidecar file: finding and creating elements, and value elements
// (an element named after the setting with attributes "type" and "value").

#include <cstdint>
#include <string>

#include "D3UZIRImageProcessing.h"

class TiXmlElement;
class TiXmlNode;

namespace D3UZIR {

// The textual form of a new random UUID.
std::string generateUuid();

// False when either is null.
bool StringEqual(const char* a, const char* b);
const char* boolToString(bool value);
// True only for exactly "true".
bool toBool(const char* text);

// The first child element with the name, else a new one appended as the last child.
TiXmlElement* FindOrCreateChild(TiXmlNode* parent, const char* name);
// The first child element whose attribute equals the value, without creating it.
TiXmlElement* FindElementByAttribute(TiXmlNode* parent, const char* attribute, const char* value);
const TiXmlElement* FindElementByAttribute(const TiXmlNode* parent, const char* attribute, const char* value);
TiXmlElement* FindElementById(TiXmlNode* parent, const char* id);
const TiXmlElement* FindElementById(const TiXmlNode* parent, const char* id);
TiXmlElement* FindElementByName(TiXmlNode* parent, const char* name);
const TiXmlElement* FindElementByName(const TiXmlNode* parent, const char* name);
// The first child element whose "id" (or "name") equals the text, else a new element of the given
// element name with that attribute, appended. A null id becomes a new UUID text.
TiXmlElement* FindOrCreateById(TiXmlNode* parent, const char* elementName, const char* id);
TiXmlElement* FindOrCreateByName(TiXmlNode* parent, const char* elementName, const char* name);

// Value elements: find-or-create the child, then set "type" and "value".
void SetProperty(TiXmlNode* parent, const char* name, const char* type, const std::string& value);
void setSizeT(TiXmlNode* parent, const char* name, uint32_t value);
void setInt(TiXmlNode* parent, const char* name, int32_t value);
void setFloat(TiXmlNode* parent, const char* name, float value);

// The "value" of the named child element; null when either is missing.
const char* getPropertyValue(const TiXmlNode* parent, const char* name);
// Stream extraction in the classic locale: leading white space skipped, the longest valid prefix
// taken, 0 when nothing can be read, the nearest limit when the number does not fit.
uint32_t getSizeT(const char* text);
int32_t getInt(const char* text);
float getFloat(const char* text);

// Integers in decimal; floats in fixed notation with 5 decimals; both in the classic locale.
std::string FormatUnsigned(uint32_t value);
std::string FormatSigned(int32_t value);
std::string FormatFloat(float value);

// "red", "green" and "blue" value elements of a parent.
void saveRgb(TiXmlNode* parent, float red, float green, float blue);
// Only the values present are stored.
void loadRgb(const TiXmlNode* parent, float& red, float& green, float& blue);

// The ten point elements of a curve ("blackx" .. "whitey").
void saveCurve(TiXmlNode* parent, const UserCurve& curve);
void loadCurve(const TiXmlNode* parent, UserCurve& curve);

}  // namespace D3UZIR
