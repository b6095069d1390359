#pragma once
// The path of a clip's DMD sidecar file: the clip's base name plus ".DMD", in the clip's folder.

#include <string>

namespace DUROVAV {

// The extension and the trailing digits of a numbered file (with the underscores before them) are
// cut: /clips/A001_C001_0101AB_001.V3A gives /clips/A001_C001_0101AB.DMD.
std::string DmdPathForClip(const std::string& clipPath);

}  // namespace DUROVAV
