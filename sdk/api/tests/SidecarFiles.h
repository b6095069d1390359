#pragma once
// Helpers of the sidecar tests: whole-file text access, the look of the golden file, and UUID texts.

#include <string>

#include "D3UZIRImageProcessing.h"

namespace apitest {

std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& text);
bool Exists(const std::string& path);
// Names of the entries of a folder, sorted.
std::string ListFolder(const std::string& folder);

// Occurrences of the needle in the text.
size_t Count(const std::string& text, const std::string& needle);

// The look stored in tests/data/look.DMD, and that file's path.
D3UZIR::ImageProcessingSettings GoldenLook();
std::string GoldenPath();
// The identifier in the golden file.
constexpr const char* kGoldenUuid = "00000000-0000-0000-0000-000000000000";

// The value of the first "primary" element; empty when there is none.
std::string PrimaryValue(const std::string& text);
bool IsUuidText(const std::string& text);
// The text with every occurrence of the primary identifier replaced by the golden one.
std::string WithGoldenUuid(const std::string& text);

}  // namespace apitest
