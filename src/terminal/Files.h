#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace veskamorlin {

// A file that grows at its end only, shared by any number of runs: each addition is
// decided and made under the file's lock, from the file as it stands at that moment,
// and is whole on the disk before it returns, or not there at all.
class AppendedFile {
 public:
  // What the file holds when it is looked at: its first bytes, up to kStartBytes of
  // them, whether they are the whole file, and whether its last line is open (the last
  // byte is not a line end; an empty file's is not).
  static constexpr std::size_t kStartBytes = std::size_t{64} * 1024;
  struct Contents {
    std::string start;
    bool startIsWhole = true;
    bool endsOpen = false;
  };
  // Opens (creating it where it is missing) and looks at what it holds so far; the
  // reason where it cannot.
  struct Opened;
  static Opened open(const std::string& path);

  AppendedFile(AppendedFile&& other) noexcept;
  AppendedFile& operator=(AppendedFile&&) = delete;
  AppendedFile(const AppendedFile&) = delete;
  ~AppendedFile();

  // The file as it was at the opening.
  const Contents& opening() const { return opening_; }

  // Under the lock: looks at the file and adds the bytes `bytesFor` makes of what it
  // holds (nothing where they are empty), then fsync. Where a write or the fsync fails or
  // falls short, the file is cut back to its length before, and the reason returned.
  using BytesFor = std::function<std::string(const Contents&)>;
  std::optional<std::string> append(const BytesFor& bytesFor);

 private:
  AppendedFile(int fd, Contents opening) : fd_(fd), opening_(std::move(opening)) {}
  int fd_;
  Contents opening_;
};

struct AppendedFile::Opened {
  std::optional<AppendedFile> file;
  std::string error;
};

}  // namespace veskamorlin
