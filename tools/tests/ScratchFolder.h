// A fresh folder under the temporary folder for one test, removed with everything in it when
// the test ends; the process id in its name keeps tests that run in parallel apart.
#pragma once

#include <filesystem>
#include <string>

class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string& what);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Writes `bytes` to the file `name` in the folder and gives its path.
    std::string Write(const std::string& name, const std::string& bytes) const;
    // The path of `name` in the folder.
    std::string operator/(const std::string& name) const;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};
