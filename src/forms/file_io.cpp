// The file layer's part that is the same on every platform: the temporary's name, the steps of a
// save that tests can stop at, and the guard that turns a lack of memory into a failed call. The
// platform's part is file_io_posix.cpp or file_io_win32.cpp.
#include "forms/file_io.h"

#include <atomic>
#include <new>
#include <stdexcept>

namespace wiblet::forms {

namespace detail {

namespace {

std::atomic<SaveStepHook> saveStepHook{nullptr};
std::atomic<UnnamedTemporaries> unnamedTemporaryUse{UnnamedTemporaries::WherePossible};
std::atomic<unsigned> missingFeatures{0};

}  // namespace

std::filesystem::path temporaryBeside(const std::filesystem::path& file)
{
    std::filesystem::path temporary = file;
    temporary.replace_filename(file.filename().native() + std::filesystem::path(".tmp").native());
    return temporary;
}

void setSaveStepHook(SaveStepHook hook)
{
    saveStepHook.store(hook);
}

void reachSaveStep(SaveStep step)
{
    if (const SaveStepHook hook = saveStepHook.load(); hook != nullptr) {
        hook(step);
    }
}

void setMissingFeatures(unsigned features)
{
    missingFeatures.store(features);
}

bool lacks(MissingFeature feature)
{
    return (missingFeatures.load() & feature) != 0;
}

void setUnnamedTemporaries(UnnamedTemporaries use)
{
    unnamedTemporaryUse.store(use);
}

UnnamedTemporaries unnamedTemporaries()
{
    return unnamedTemporaryUse.load();
}

}  // namespace detail

std::optional<std::string> readWholeFile(const std::filesystem::path& file)
{
    try {
        return detail::readPlatformFile(file);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    } catch (const std::length_error&) {
        return std::nullopt;
    }
}

bool replaceFileAtomically(const std::filesystem::path& file, std::string_view bytes)
{
    if (!file.has_filename()) {
        return false;
    }
    try {
        return detail::savePlatformFile(file, bytes);
    } catch (const std::exception&) {
        // Path arithmetic may run out of memory; the temporary's guard has removed what it made.
        return false;
    }
}

}  // namespace wiblet::forms
