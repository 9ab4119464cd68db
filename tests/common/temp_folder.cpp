#include "temp_folder.h"

#include <random>
#include <stdexcept>
#include <system_error>

namespace wiblet::test_support {

TempFolder::TempFolder(const std::string& prefix)
{
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::filesystem::path candidate = std::filesystem::temp_directory_path() /
                                          (prefix + "-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::error_code error;
        // create_directory answers false for a folder that was there already: not ours.
        if (std::filesystem::create_directory(candidate, error)) {
            // Private: a test's folder may hold the cookie of its X server.
            std::filesystem::permissions(candidate, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, error);
            path_ = std::move(candidate);
            return;
        }
    }
    throw std::runtime_error("no temporary folder could be made");
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace wiblet::test_support
