/*
 * Stores image settings, HDR settings and user texts in a clip's XML sidecar and reads them back.
 * Saving loads the existing file, completes its skeleton, changes only the elements concerned and
 * passes the tree on to be checked and written, so other content is kept. Image and HDR settings
 * live in separate modules of the current look, which the "primary" element names by id. User
 * texts are stored as Base64 under the clip's user info. The public functions catch every
 * exception and report it as a failure.
 */
#include "api/DmdSidecar.h"

#include <cstring>
#include <string>
#include <tinyxml.h>

#include "api/Base64.h"
#include "api/DmdDocument.h"
#include "api/DmdXml.h"

namespace D3UZIR {

// These names identify the modules within a look, so changing one would cut off the settings in
// existing files.
const char v3aModuleName[] = "V3AIPS";
const char hdrModuleName[] = "com.doz.v3a.hdrx";

namespace {

using DUROVAV::DmdLoad;

// Without angle brackets, as TinyXML keeps an unknown node's text bare and adds the brackets when
// printing.
const char kDoctype[] = "!DOCTYPE DOZXIF";

// --------------------------------------------------------------------------------------------
// Writers.

// Loads the file for rewriting and makes sure of the declaration, the document-type line and the
// root; null when the file exists but cannot be used.
TiXmlElement* PrepareForWriting(const char* path, TiXmlDocument& document) {
    // A missing or empty file starts a new document, while an unusable one stops the save and so
    // is not overwritten.
    switch (DUROVAV::LoadDmdDocument(path, document)) {
    case DmdLoad::Loaded: break;
    case DmdLoad::Missing:
    case DmdLoad::Empty: document.Clear(); break;
    case DmdLoad::Partial:  // saving would drop what the parser left out
    case DmdLoad::Unusable: return nullptr;
    }

    TiXmlNode* first = document.FirstChild();
    // XML allows the declaration only at the very start, so it goes in front of whatever comes
    // first.
    if (!first || !first->ToDeclaration()) {
        const TiXmlDeclaration declaration("1.0", "UTF-8", "yes");
        if (first) {
            document.InsertBeforeChild(first, declaration);
        } else {
            document.InsertEndChild(declaration);
        }
    }

    bool hasDoctype = false;
    // Looks through all top-level nodes, so a document-type line that is already present is not
    // added again.
    for (const TiXmlNode* node = document.FirstChild(); node; node = node->NextSibling()) {
        if (node->ToUnknown() && StringEqual(node->Value(), kDoctype)) hasDoctype = true;
    }
    if (!hasDoctype) {
        TiXmlUnknown doctype;
        doctype.SetValue(kDoctype);
        // The first child is the declaration by now, so the new line lands directly behind it.
        document.InsertAfterChild(document.FirstChild(), doctype);
    }

    // The element is found or created, but its attributes are set on every save, replacing older
    // values.
    TiXmlElement* root = FindOrCreateChild(&document, "sidecar");
    root->SetAttribute("version", "2.0");
    root->SetAttribute("type", "RSX");
    return root;
}

// The current look's "lookmodules" element, created as needed, with the "V3AIPS" module in it.
TiXmlElement* PrepareLookModules(TiXmlElement* root, TiXmlElement*& lookModule) {
    // Walks down from "looks" and creates what is missing on the way. The id in "primary" selects
    // the entry in "looklist", so the two must agree for the readers to find the look again.
    TiXmlElement* looks = FindOrCreateChild(root, "looks");
    TiXmlElement* primary = FindOrCreateChild(looks, "primary");
    // An id is generated only once; later saves reuse it and so update the same look.
    if (!primary->Attribute("value")) {
        primary->SetAttribute("type", "guid");
        primary->SetAttribute("value", generateUuid().c_str());
    }
    // Cannot be null, since the block above has just set a missing value.
    const std::string current = primary->Attribute("value");
    TiXmlElement* lookList = FindOrCreateChild(looks, "looklist");
    TiXmlElement* look = FindOrCreateById(lookList, "look", current.c_str());
    TiXmlElement* modules = FindOrCreateChild(look, "lookmodules");
    // Created for HDR saves as well, so the look then holds this module with order 0 next to the
    // HDR module with order 1.
    lookModule = FindOrCreateByName(modules, "module", v3aModuleName);
    lookModule->SetAttribute("order", "0");
    return modules;
}

// The property names here and in ReadLook have to match: a name changed on one side only would
// make that setting silently keep its previous value on load.
void WriteLook(TiXmlElement* module, const ImageProcessingSettings& s) {
    setSizeT(module, "iso", static_cast<uint32_t>(s.ISO));
    setInt(module, "colorspace", static_cast<int32_t>(s.ColorSpace));
    setInt(module, "gammaspace", static_cast<int32_t>(s.GammaCurve));
    setSizeT(module, "sharpness", static_cast<uint32_t>(s.OLPFCompensation));
    setSizeT(module, "denoise", static_cast<uint32_t>(s.Denoise));
    setSizeT(module, "blacklevel", s.CustomPDLogBlackPoint);
    setSizeT(module, "whitelevel", s.CustomPDLogWhitePoint);
    setFloat(module, "drx", s.DRX);
    setFloat(module, "flut", s.FLUT);
    setFloat(module, "shadow", s.Shadow);
    setFloat(module, "kelvin", s.Kelvin);
    setFloat(module, "tint", s.Tint);
    setFloat(module, "saturation", s.Saturation);
    setFloat(module, "brightness", s.Brightness);
    setFloat(module, "contrast", s.Contrast);
    setFloat(module, "tonegamma", s.CustomPDLogGamma);
    setFloat(module, "exposurecompensation", s.ExposureCompensation);

    // The settings group these values by channel but the file groups them by operation, so each
    // element collects one value from all three channels.
    TiXmlElement* lgg = FindOrCreateChild(module, "liftgammagain");
    saveRgb(FindOrCreateChild(lgg, "lift"), s.LggRed.Lift, s.LggGreen.Lift, s.LggBlue.Lift);
    saveRgb(FindOrCreateChild(lgg, "gamma"), s.LggRed.Gamma, s.LggGreen.Gamma, s.LggBlue.Gamma);
    saveRgb(FindOrCreateChild(lgg, "gain"), s.LggRed.Gain, s.LggGreen.Gain, s.LggBlue.Gain);
    // A direct child of the module, separate from the "gain" inside "liftgammagain".
    saveRgb(FindOrCreateChild(module, "gain"), s.GainRed, s.GainGreen, s.GainBlue);

    saveCurve(FindOrCreateChild(module, "lumacurve"), s.LumaCurve);
    saveCurve(FindOrCreateChild(module, "redcurve"), s.RedCurve);
    saveCurve(FindOrCreateChild(module, "greencurve"), s.GreenCurve);
    saveCurve(FindOrCreateChild(module, "bluecurve"), s.BlueCurve);
}

// --------------------------------------------------------------------------------------------
// Readers.

// The module of the current look with the given name; null when anything on the way is missing.
const TiXmlElement* FindLookModule(const TiXmlDocument& document, const char* moduleName) {
    // Follows the same path as PrepareLookModules but creates nothing. Each step passes a null on,
    // so a gap anywhere ends in a null result.
    const TiXmlElement* root = document.FirstChildElement("sidecar");
    const TiXmlElement* looks = root ? root->FirstChildElement("looks") : nullptr;
    const TiXmlElement* primary = looks ? looks->FirstChildElement("primary") : nullptr;
    const char* current = primary ? primary->Attribute("value") : nullptr;
    // Past this test "looks" is known to exist, so the next line can use it directly.
    if (!current) return nullptr;
    const TiXmlElement* lookList = looks->FirstChildElement("looklist");
    const TiXmlElement* look = lookList ? FindElementById(lookList, current) : nullptr;
    const TiXmlElement* modules = look ? look->FirstChildElement("lookmodules") : nullptr;
    return modules ? FindElementByName(modules, moduleName) : nullptr;
}

// A missing property leaves the word untouched, so its earlier value acts as the default. The
// template lets integers and enumerations share the code.
template <typename Word>
void ReadUnsigned(const TiXmlNode* parent, const char* name, Word& word) {
    if (const char* v = getPropertyValue(parent, name)) word = static_cast<Word>(getSizeT(v));
}

template <typename Word>
void ReadSigned(const TiXmlNode* parent, const char* name, Word& word) {
    if (const char* v = getPropertyValue(parent, name)) word = static_cast<Word>(getInt(v));
}

void ReadFloat(const TiXmlNode* parent, const char* name, float& word) {
    if (const char* v = getPropertyValue(parent, name)) word = getFloat(v);
}

// Overwrites only what the module contains. The detail setting has no property here, so it keeps
// the value it came in with.
void ReadLook(const TiXmlElement* module, ImageProcessingSettings& s) {
    ReadUnsigned(module, "iso", s.ISO);
    // Signed codes; the decode's checks compare them as unsigned, so a negative one is refused there.
    ReadSigned(module, "colorspace", s.ColorSpace);
    ReadSigned(module, "gammaspace", s.GammaCurve);
    ReadSigned(module, "sharpness", s.OLPFCompensation);
    ReadSigned(module, "denoise", s.Denoise);
    ReadUnsigned(module, "blacklevel", s.CustomPDLogBlackPoint);
    ReadUnsigned(module, "whitelevel", s.CustomPDLogWhitePoint);
    ReadFloat(module, "drx", s.DRX);
    ReadFloat(module, "flut", s.FLUT);
    ReadFloat(module, "shadow", s.Shadow);
    ReadFloat(module, "kelvin", s.Kelvin);
    ReadFloat(module, "tint", s.Tint);
    ReadFloat(module, "saturation", s.Saturation);
    ReadFloat(module, "brightness", s.Brightness);
    ReadFloat(module, "contrast", s.Contrast);
    ReadFloat(module, "tonegamma", s.CustomPDLogGamma);
    ReadFloat(module, "exposurecompensation", s.ExposureCompensation);

    // The group is optional, and the calls inside reach through its pointer, hence the test.
    if (const TiXmlElement* lgg = module->FirstChildElement("liftgammagain")) {
        loadRgb(lgg->FirstChildElement("lift"), s.LggRed.Lift, s.LggGreen.Lift, s.LggBlue.Lift);
        loadRgb(lgg->FirstChildElement("gamma"), s.LggRed.Gamma, s.LggGreen.Gamma, s.LggBlue.Gamma);
        loadRgb(lgg->FirstChildElement("gain"), s.LggRed.Gain, s.LggGreen.Gain, s.LggBlue.Gain);
    }
    // Searches the direct children of the module only, so it cannot pick up the "gain" of the
    // group above.
    loadRgb(module->FirstChildElement("gain"), s.GainRed, s.GainGreen, s.GainBlue);

    loadCurve(module->FirstChildElement("lumacurve"), s.LumaCurve);
    loadCurve(module->FirstChildElement("redcurve"), s.RedCurve);
    loadCurve(module->FirstChildElement("greencurve"), s.GreenCurve);
    loadCurve(module->FirstChildElement("bluecurve"), s.BlueCurve);
}

// The Base64 text stored under the key: the first "userinfo" entry with that name whose first child
// is a text; null when there is none.
const char* FindUserData(const TiXmlDocument& document, const char* key) {
    const TiXmlElement* root = document.FirstChildElement("sidecar");
    const TiXmlElement* info = root ? root->FirstChildElement("clipuserinfo") : nullptr;
    const TiXmlElement* list = info ? info->FirstChildElement("userinfolist") : nullptr;
    if (!list) return nullptr;
    for (const TiXmlElement* e = list->FirstChildElement("userinfo"); e; e = e->NextSiblingElement("userinfo")) {
        // Entries with the same name but no leading text are passed over, and the search goes on
        // to the next one.
        if (!StringEqual(e->Attribute("name"), key)) continue;
        const TiXmlNode* first = e->FirstChild();
        // The pointer belongs to the document and is valid only while that node exists.
        if (first && first->ToText()) return first->Value();
    }
    return nullptr;
}

// Used after printing to confirm that the module can still be reached by the path the readers
// take.
bool HasModule(const TiXmlDocument& document, const char* moduleName) {
    return FindLookModule(document, moduleName) != nullptr;
}

// A partly parsed file is good enough to read from, though PrepareForWriting refuses it.
bool LoadForReading(const char* path, TiXmlDocument& document) {
    const DmdLoad state = DUROVAV::LoadDmdDocument(path, document);
    return state == DmdLoad::Loaded || state == DmdLoad::Partial;
}

}  // namespace

bool SaveDmdImageProcessingSettings(const char* path, const ImageProcessingSettings& settings) {
    try {
        TiXmlDocument document;
        TiXmlElement* root = PrepareForWriting(path, document);
        // Leaves the file as it is when its content cannot be carried over.
        if (!root) return false;
        TiXmlElement* lookModule = nullptr;
        PrepareLookModules(root, lookModule);
        WriteLook(lookModule, settings);
        // The read-back check asks only whether the module is present, not whether each value
        // survived.
        return DUROVAV::SaveDmdDocument(document, path,
                                        [](const TiXmlDocument& written) { return HasModule(written, v3aModuleName); });
    } catch (...) {
        return false;
    }
}

bool LoadDmdImageProcessingSettings(const char* path, ImageProcessingSettings& settings) {
    try {
        TiXmlDocument document;
        if (!LoadForReading(path, document)) return false;
        const TiXmlElement* module = FindLookModule(document, v3aModuleName);
        if (!module) return false;
        // Reads into a copy that starts from the caller's values: absent properties keep them, and
        // an exception midway leaves the caller's settings unchanged.
        ImageProcessingSettings read = settings;
        ReadLook(module, read);
        settings = read;
        return true;
    } catch (...) {
        return false;
    }
}

// The track chooses what is stored: a negative one writes the blend type and bias, 0 the A frame
// and 1 the X frame. With 0 or 1 a bias already in the file stays there.
bool SaveDmdHdrProcessingSettings(const char* path, const HdrProcessingSettings& settings, int track) {
    try {
        TiXmlDocument document;
        TiXmlElement* root = PrepareForWriting(path, document);
        if (!root) return false;
        TiXmlElement* lookModule = nullptr;
        TiXmlElement* modules = PrepareLookModules(root, lookModule);
        TiXmlElement* hdr = FindOrCreateByName(modules, "module", hdrModuleName);
        hdr->SetAttribute("order", "1");
        hdr->SetAttribute("enabled", boolToString(true));
        if (track < 0) {
            // A blend type other than these two leaves the stored property as it was.
            if (settings.BlendType == HDRx_MAGIC_MOTION) {
                SetProperty(hdr, "blend_type", "string", "Ruzoz Idaruv");
            } else if (settings.BlendType == HDRx_SIMPLE_BLEND) {
                SetProperty(hdr, "blend_type", "string", "HDRx");
            }
            setFloat(hdr, "blend_bias", settings.Bias);
        } else if (track == 0) {
            SetProperty(hdr, "blend_type", "string", "A Frame");
        } else if (track == 1) {
            SetProperty(hdr, "blend_type", "string", "X Frame");
        }
        return DUROVAV::SaveDmdDocument(document, path,
                                        [](const TiXmlDocument& written) { return HasModule(written, hdrModuleName); });
    } catch (...) {
        return false;
    }
}

// Mirrors the track argument of the save: 0 or 1 for a single frame, -1 for a blend, and -2 when
// nothing usable was found. The settings change only when the result is -1.
int LoadDmdHdrProcessingSettings(const char* path, HdrProcessingSettings& settings) {
    try {
        TiXmlDocument document;
        if (!LoadForReading(path, document)) return -2;
        const TiXmlElement* module = FindLookModule(document, hdrModuleName);
        if (!module) return -2;
        HdrProcessingSettings read = settings;
        // Without this property the caller's blend type stays, and the bias is still read.
        if (const char* type = getPropertyValue(module, "blend_type")) {
            if (StringEqual(type, "A Frame")) return 0;
            if (StringEqual(type, "X Frame")) return 1;
            if (StringEqual(type, "HDRx")) {
                read.BlendType = HDRx_SIMPLE_BLEND;
            } else if (StringEqual(type, "Ruzoz Idaruv")) {
                read.BlendType = HDRx_MAGIC_MOTION;
            } else if (toBool(getPropertyValue(module, "blend_enabled"))) {
                read.BlendType = HDRx_SIMPLE_BLEND;
            } else {
                return -2;
            }
        }
        if (const char* bias = getPropertyValue(module, "blend_bias")) read.Bias = getFloat(bias);
        // Reached only for blends; the single-frame results have returned above without touching
        // the settings.
        settings = read;
        return -1;
    } catch (...) {
        return -2;
    }
}

// Replaces the text under the key, or adds an entry for it. The text ends at its first NUL, as its
// length is taken with strlen.
bool SaveDmdUserData(const char* path, const char* key, const char* text) {
    if (!key || !text) return false;
    try {
        TiXmlDocument document;
        TiXmlElement* root = PrepareForWriting(path, document);
        if (!root) return false;
        TiXmlElement* info = FindOrCreateChild(root, "clipuserinfo");
        TiXmlElement* list = FindOrCreateChild(info, "userinfolist");
        TiXmlElement* entry = FindOrCreateByName(list, "userinfo", key);
        // Removes the children but not the attributes, so the entry keeps the name it was found
        // by.
        entry->Clear();
        // Base64 uses no character that is special in XML, so markup and line breaks in the text
        // come back exactly as they were.
        const std::string encoded = base64_encode(reinterpret_cast<const unsigned char*>(text), std::strlen(text));
        // The entry takes ownership of the new node and deletes it with the tree.
        entry->LinkEndChild(new TiXmlText(encoded.c_str()));
        // Stricter than the check for modules: the stored text must equal the encoded one. It uses
        // the same search as the load, so an earlier entry of that name would be noticed.
        return DUROVAV::SaveDmdDocument(document, path, [&](const TiXmlDocument& written) {
            const char* stored = FindUserData(written, key);
            return stored && encoded == stored;
        });
    } catch (...) {
        return false;
    }
}

bool LoadDmdUserData(const char* path, const char* key, std::string& text) {
    if (!key) return false;
    try {
        TiXmlDocument document;
        if (!LoadForReading(path, document)) return false;
        const char* stored = FindUserData(document, key);
        if (!stored) return false;
        // The caller's string is assigned only after a stored text has been found, so a missing
        // key leaves it alone.
        text = base64_decode(stored);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace D3UZIR
