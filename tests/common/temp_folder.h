// A fresh private folder (owner only) under the system's temporary folder, removed with everything in it
// when the object goes: one per test that writes files.
#pragma once

#include <filesystem>
#include <string>

namespace wiblet::test_support {

class TempFolder {
public:
    // The folder's name starts with the prefix; a random tag makes it new.
    explicit TempFolder(const std::string& prefix = "wiblet-test");
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    TempFolder(TempFolder&&) = delete;
    TempFolder& operator=(TempFolder&&) = delete;
    ~TempFolder();

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace wiblet::test_support
