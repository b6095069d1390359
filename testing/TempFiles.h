#pragma once
// A private temporary folder removed with everything in it at the end of its scope, and file helpers.

#include "ByteWriter.h"

#include <filesystem>
#include <string>

namespace v3atest {

class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& Path() const { return path_; }
    // The path of a file named `name` inside the folder (not created).
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    // Writes the bytes to a new file `name` inside the folder and answers its path.
    std::string Write(const std::string& name, const Bytes& bytes) const;

private:
    std::filesystem::path path_;
};

void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);

}  // namespace v3atest
