#include "outfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace outfile {

namespace {

std::string SystemError(const char *what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// Directory part and name part of a path ("." when it has no directory).
void SplitPath(const std::string &path, std::string &dir, std::string &name) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    dir = ".";
    name = path;
  } else {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return true;
}

// New files get the usual mode (0666 less the umask), not mkstemp's 0600.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// A device or a pipe cannot be replaced by a renamed file: write into it.
std::string WriteInPlace(const std::string &path, std::span<const uint8_t> bytes,
                         const std::function<bool()> &keepGoing) {
  if (!keepGoing()) return "interrupted";
  // A FIFO without a reader is refused (ENXIO) rather than waited for.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return SystemError("cannot open");
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::string error;
  if (!WriteAll(fd, bytes)) error = SystemError("cannot write");
  if (::close(fd) != 0 && error.empty()) error = SystemError("cannot write");
  return error;
}

}  // namespace

std::string WriteWhole(const std::string &requested, std::span<const uint8_t> bytes,
                       const std::function<bool()> &keepGoing) {
  std::string path = requested;
  mode_t mode = NewFileMode();
  struct stat st {};
  if (::stat(requested.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "is a directory";
    if (!S_ISREG(st.st_mode)) return WriteInPlace(requested, bytes, keepGoing);
    // An existing file keeps its mode; a symbolic link stays and the file it
    // names is replaced.
    mode = st.st_mode & 07777;
    if (char *real = ::realpath(requested.c_str(), nullptr)) {
      path = real;
      std::free(real);
    }
  }
  std::string dir, name;
  SplitPath(path, dir, name);
  if (name.empty()) return "not a file name";
  std::string temp = dir + "/." + name + ".XXXXXX";
  std::vector<char> templ(temp.begin(), temp.end());
  templ.push_back('\0');
  const int fd = ::mkstemp(templ.data());
  if (fd < 0) {
    return "cannot create the temporary file ." + name + ".XXXXXX beside it in " + dir + ": " +
           std::strerror(errno);
  }
  temp = templ.data();

  std::string error;
  if (!WriteAll(fd, bytes)) {
    error = SystemError("cannot write");
  } else if (::fchmod(fd, mode) != 0) {
    error = SystemError("cannot set the file mode");
  }
  if (::close(fd) != 0 && error.empty()) error = SystemError("cannot write");
  if (error.empty() && !keepGoing()) error = "interrupted";
  if (error.empty() && ::rename(temp.c_str(), path.c_str()) != 0) {
    error = SystemError("cannot replace the file");
  }
  if (!error.empty()) ::unlink(temp.c_str());
  return error;
}

}  // namespace outfile
