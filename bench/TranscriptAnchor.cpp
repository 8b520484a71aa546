// A yardstick for the scripted run's transcript, and nothing more: for one shape of input
// alone (the title's key, a name, then answers to the first number question that are
// each refused) it writes the transcript the program writes, as a plain program that
// reads its input in big blocks and writes in big blocks does. It knows nothing of the
// program's rules: the screens before the first question and the report at the input's
// end come from FRAME, the program's own transcript of the name alone.
//
//   transcript_anchor FRAME < INPUT > TRANSCRIPT
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kPrompt = "Key Race class in $thousands? ";
constexpr std::string_view kRefusal = "\r\n\r\nRedo from start\r\n";
constexpr std::size_t kBlock = std::size_t{64} * 1024;

bool writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(1, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool readFile(const char* path, std::string& text) {
  const int fd = ::open(path, O_RDONLY);
  if (fd < 0) return false;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(got));
  ::close(fd);
  return got == 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::string frame;
  if (argc != 2 || !readFile(argv[1], frame)) {
    std::fprintf(stderr, "usage: transcript_anchor FRAME < INPUT > TRANSCRIPT\n");
    return 2;
  }
  const std::size_t question = frame.rfind(kPrompt);
  if (question == std::string::npos) {
    std::fprintf(stderr, "transcript_anchor: FRAME holds no class question\n");
    return 2;
  }
  std::string out(frame, 0, question);
  out.reserve(2 * kBlock);
  bool named = false;  // the name (and the title's key) is in FRAME already
  std::string answer;
  static char block[kBlock];
  for (;;) {
    const ssize_t got = ::read(0, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i) {
      const char c = block[i];
      if (c != '\r') {
        if (named) answer += c;
        continue;
      }
      if (named) {
        out += kPrompt;
        out += answer;
        out += kRefusal;
        answer.clear();
      }
      named = true;
    }
    if (out.size() >= kBlock) {
      if (!writeAll(out)) return 1;
      out.clear();
    }
  }
  out.append(frame, question);
  return writeAll(out) ? 0 : 1;
}
