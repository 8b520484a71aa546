#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace veskamorlin {

// A whole file read into memory ("-": standard input), or why it could not be.
struct FileRead {
  std::string text;
  std::optional<std::string> error;  // "No such file or directory", "Is a directory", ...
};
FileRead readWholeFile(const std::string& path);

// A file that grows at its end only, each addition on the disk before it returns: a run
// killed at any moment leaves every addition made so far, and never half of one.
class AppendedFile {
 public:
  // Opens (creating it where it is missing) and reads what it holds so far, up to
  // kStartBytes of it; the reason where it cannot.
  static constexpr std::size_t kStartBytes = std::size_t{64} * 1024;
  struct Opened;
  static Opened open(const std::string& path);

  AppendedFile(AppendedFile&& other) noexcept;
  AppendedFile& operator=(AppendedFile&&) = delete;
  AppendedFile(const AppendedFile&) = delete;
  ~AppendedFile();

  // The file's start as it was at the opening, and whether its last byte then was a
  // line end (or it was empty).
  const std::string& start() const { return start_; }
  bool endedWithLineEnd() const { return endedWithLineEnd_; }
  // One write, then fsync; the reason where either fails.
  std::optional<std::string> append(std::string_view bytes);

 private:
  AppendedFile(int fd, std::string start, bool endedWithLineEnd)
      : fd_(fd), start_(std::move(start)), endedWithLineEnd_(endedWithLineEnd) {}
  int fd_;
  std::string start_;
  bool endedWithLineEnd_;
};

struct AppendedFile::Opened {
  std::optional<AppendedFile> file;
  std::string error;
};

}  // namespace veskamorlin
