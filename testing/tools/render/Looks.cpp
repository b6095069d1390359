/*
 * Builds the image settings for a render and prints settings as one line. MakeLook fills a look
 * from one of three sources in the clip, then writes the command-line values over it field by
 * field. Those values are parsed and range-checked here, because ParseOptions only stores them as
 * text. Curve and colour space names go through LookCode to SDK codes, and PrintLook goes the
 * other way with the label functions.
 */
#include "Looks.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

namespace v3arender {

using namespace D3UZIR;

namespace {

// A gamma curve or colour space by its label in the SDK's lists or by its code.
int32_t LookCode(const std::string& option, const std::string& text, const int32_t* map, const char* const* labels,
                 int32_t count, int32_t maxCode, const std::map<std::string, int32_t>& extra) {
    // Text made of digits alone is taken as a code. It is checked against maxCode and not against
    // the map, so a code without a label is accepted too.
    if (!text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const uint64_t v = Unsigned(option, text);
        if (v > uint64_t(maxCode)) throw Usage(option + ": code " + text + " is past " + std::to_string(maxCode));
        return int32_t(v);
    }
    // Both sides are folded, so "rec709" finds "Rec.709". The first match wins, and the SDK's
    // labels are tried before the extra names.
    for (int32_t i = 0; i < count; ++i) {
        if (Folded(labels[i]) == Folded(text)) return map[i];
    }
    const auto it = extra.find(Folded(text));
    if (it != extra.end()) return it->second;
    std::string known;
    for (int32_t i = 0; i < count; ++i) known += std::string(i ? ", " : "") + labels[i];
    for (const auto& [name, code] : extra) known += ", " + name;
    throw Usage(option + ": unknown value '" + text + "' (one of " + known + ", or a code 0.." +
                std::to_string(maxCode) + ")");
}

const char* GammaLabel(int32_t code) {
    for (int32_t i = 0; i < ImageProcessingLimits::GammaCurveCount; ++i) {
        if (ImageProcessingLimits::GammaCurveMap[i] == code) return ImageProcessingLimits::GammaCurveLabels[i];
    }
    // Tried after the SDK's list, as LookCode does with its extra names; a code found in neither
    // prints as "?".
    return code == ImageGammaCustomPDlog ? "custom PDlog" : "?";
}

const char* ColourLabel(int32_t code) {
    for (int32_t i = 0; i < ImageProcessingLimits::ColorSpaceCount; ++i) {
        if (ImageProcessingLimits::ColorSpaceMap[i] == code) return ImageProcessingLimits::ColorSpaceLabels[i];
    }
    return "?";
}

}  // namespace

ImageProcessingSettings MakeLook(Clip& clip, const Options& o) {
    ImageProcessingSettings look;
    // The starting look is loaded before the options are applied, so that they override it.
    // ParseOptions admits three names only, so the last branch means "open".
    if (o.look == "camera") {
        clip.GetClipImageProcessingSettings(look);
    } else if (o.look == "default") {
        clip.GetDefaultImageProcessingSettings(look);
    } else {
        clip.GetCachedImageProcessingSettings(look);
    }
    // Keys must be in folded form, because LookCode searches with the folded text: "PD-Log" finds
    // "pdlog".
    const std::map<std::string, int32_t> extraGamma = {{"pdlog", ImageGammaCustomPDlog}};
    const std::map<std::string, int32_t> noExtra;
    // The map is walked in name order, not command-line order. That makes no difference, as each
    // option sets a field of its own.
    for (const auto& [option, value] : o.lookOptions) {
        if (option == "--kelvin") {
            const double k = Real(option, value);
            // Real has already refused NaN, which would slip through both comparisons here and in
            // the two ranges below.
            if (k < ImageProcessingLimits::KelvinMin || k > ImageProcessingLimits::KelvinMax) {
                throw Usage("--kelvin must lie in 1700 .. 100000");
            }
            look.Kelvin = float(k);
        } else if (option == "--tint") {
            const double t = Real(option, value);
            if (t < ImageProcessingLimits::TintMin || t > ImageProcessingLimits::TintMax) {
                throw Usage("--tint must lie in -100 .. 100");
            }
            look.Tint = float(t);
        } else if (option == "--exposure") {
            const double e = Real(option, value);
            if (e < ImageProcessingLimits::ExposureMin || e > ImageProcessingLimits::ExposureMax) {
                throw Usage("--exposure must lie in -7 .. 7");
            }
            look.ExposureCompensation = float(e);
        } else if (option == "--iso") {
            const uint64_t iso = Unsigned(option, value);
            // Checked while still 64 bits wide, so the cast to int32_t cannot change the value.
            if (iso == 0 || iso > 100000) throw Usage("--iso must lie in 1 .. 100000");
            look.ISO = int32_t(iso);
        } else if (option == "--gamma") {
            look.GammaCurve = ImageGammaCurve(LookCode(option, value, ImageProcessingLimits::GammaCurveMap,
                                                       ImageProcessingLimits::GammaCurveLabels,
                                                       ImageProcessingLimits::GammaCurveCount, 10, extraGamma));
        } else if (option == "--colorspace") {
            look.ColorSpace = ImageColorSpace(LookCode(option, value, ImageProcessingLimits::ColorSpaceMap,
                                                       ImageProcessingLimits::ColorSpaceLabels,
                                                       ImageProcessingLimits::ColorSpaceCount, 6, noExtra));
        } else if (option == "--color-version") {
            const uint64_t v = Unsigned(option, value);
            if (v != 1 && v != 2) throw Usage("--color-version must be 1 or 2");
            look.ColorVersion = ColorVersion(v);
        }
    }
    return look;
}

// The title is padded to ten columns, which lines the look up with the other facts PrintFacts
// writes.
void PrintLook(const char* title, const ImageProcessingSettings& l) {
    std::printf(
        "%-10s Kelvin %.0f, tint %.2f, ISO %d, exposure %.2f, gamma %s (%d), colour space %s (%d), "
        "colour version %d, saturation %.2f\n",
        title, double(l.Kelvin), double(l.Tint), int(l.ISO), double(l.ExposureCompensation), GammaLabel(l.GammaCurve),
        int(l.GammaCurve), ColourLabel(l.ColorSpace), int(l.ColorSpace), int(l.ColorVersion), double(l.Saturation));
}

}  // namespace v3arender
