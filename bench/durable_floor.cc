// The durable floor of the mail log's rewrite: the least that a crash-safe
// rewrite of a file must do, in the order in which it must do it, in one
// process.
//
//   talmail_durable_floor DIR NAME
//
// DIR/NAME is renamed to a temporary name and the directory synced; the
// temporary file is read and NAME written anew in 1 MiB blocks, NAME synced
// and the directory synced; the temporary file is removed and the directory
// synced.  Nothing is parsed.  Exit code 0, or 1 with the failing step.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr std::size_t kBlock = 1 << 20;
constexpr const char* kAside = "floor.tmp";

[[noreturn]] void die(const char* step) {
  std::perror(step);
  std::exit(1);
}

void copy_blocks(int in, int out) {
  auto block = std::make_unique_for_overwrite<char[]>(kBlock);
  ssize_t got;
  while ((got = ::read(in, block.get(), kBlock)) > 0) {
    if (::write(out, block.get(), static_cast<std::size_t>(got)) != got) die("write");
  }
  if (got < 0) die("read");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: talmail_durable_floor DIR NAME\n");
    return 2;
  }
  const char* name = argv[2];
  int dir = ::open(argv[1], O_RDONLY | O_DIRECTORY);
  if (dir < 0) die("open directory");
  if (::renameat(dir, name, dir, kAside) != 0 || ::fsync(dir) != 0) die("rename");
  int in = ::openat(dir, kAside, O_RDONLY);
  int out = ::openat(dir, name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) die("open");
  copy_blocks(in, out);
  if (::fsync(out) != 0 || ::fsync(dir) != 0) die("sync");
  if (::unlinkat(dir, kAside, 0) != 0 || ::fsync(dir) != 0) die("remove");
  return 0;
}
