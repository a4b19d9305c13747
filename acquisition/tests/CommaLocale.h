// A locale whose decimal separator is a comma, for tests that a number never takes the user's
// locale. Most build machines have no such locale installed, so when the system lacks one it is
// compiled with localedef into a temporary folder that LOCPATH then points at (also for the
// programs a test starts).
#pragma once

#include <locale.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

inline constexpr char kCommaLocaleName[] = "de_DE.UTF-8";

namespace comma_locale_detail {

// Tried with setlocale and put back at once: newlocale keeps a copy of LOCPATH it never frees.
inline bool Available() {
    const std::string previous = setlocale(LC_ALL, nullptr);
    const bool available = setlocale(LC_ALL, kCommaLocaleName) != nullptr;
    setlocale(LC_ALL, previous.c_str());
    return available;
}

// The compiled locale's folder, removed when the test program ends.
class CompiledLocales {
  public:
    CompiledLocales() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velta-locale-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        folder_ = pattern;
        // glibc looks for the normalised codeset name ("utf8") below LOCPATH.
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + folder_.string() + "/de_DE.utf8' >/dev/null 2>&1";
        if (std::system(command.c_str()) == -1) return;
        setenv("LOCPATH", folder_.c_str(), 1);
    }
    ~CompiledLocales() {
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    CompiledLocales(const CompiledLocales&) = delete;
    CompiledLocales& operator=(const CompiledLocales&) = delete;

  private:
    std::filesystem::path folder_;
};

}  // namespace comma_locale_detail

// True when kCommaLocaleName can be set (with setlocale, or LC_ALL for a child program).
inline bool CommaLocaleAvailable() {
    static const bool available = [] {
        if (comma_locale_detail::Available()) return true;
        static comma_locale_detail::CompiledLocales compiled;
        return comma_locale_detail::Available();
    }();
    return available;
}
