// Synthetic BBS trees and mail logs for the benchmark.
//
//   talmail_gen tree DIR --sites N --jobs M [--seed S] [--mail P] [--ferr F]
//                        [--missing K] [--case upper|lower]
//                        [--data-order forward|reverse]
//   talmail_gen log FILE --records K [--behind B] [--users U] [--sites S]
//                       [--run R] [--seed S]
//   talmail_gen board-log FILE --records K [--seed S]
//
// A tree is laid out as drive C of a Waffle system: DIR/spool/<site>/ holds
// the UUCP jobs, DIR/spool/sites lists the sites, DIR/waffle/static is the
// Waffle static file and DIR/waffle/admin/ the admin directory.  Every job is
// an execute file X<seq>.X and a data file D<data>.D; the F line names
// D.<site>B<data>, whose fragment (from its first digit, plus ".D") therefore
// ends the data file's name.  Site names have no digits, so the fragment
// always starts in the data file's number.  P% of the jobs (70 unless told)
// are mail, the rest news.
// The scan takes the jobs in the order of their execute files' names and
// searches the data files in the order of theirs.  With --data-order forward
// (unless told) <data> is <seq>: the data files sort as their jobs do, and a
// job's data file comes behind those of the jobs already taken.  With
// --data-order reverse the first job's data file sorts last: each job's data
// file lies behind those of all the jobs still to come, as it may in a real
// site directory, where the data files' names do not follow the jobs'.
// The jobs themselves are the same in either order.
// Per site, F mail jobs get a data file that cannot be read (FERR records
// when the run is not root) and K mail jobs have lost theirs.
//
// A log holds K record lines: K - B of them, then a summary block, then B;
// for U local users (24 unless told) and S sites (12 unless told), a new
// date stamp every R records (1 unless told), as the records of one run
// share its stamp.
// A board log is the log of a busy board that the report is measured on:
// 1,000 addressees (900 local users, a hundred addresses elsewhere, the
// first users far more often than the rest), 20 sites, 20,000 senders,
// three years of dates in order with a new stamp for nearly every record,
// and a summary block of the local users at 90 %.
// What was made is printed as key=value lines, for the caller to check the
// run against.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Fills a directory or a log file with made-up data drawn from one seeded generator, so equal
// options give the same output with the same standard library. main() puts the arguments into a
// map of options and hands it to make_tree() or make_log(). The first creates the directories and
// has a TreeMaker write one site after another while it adds up shared counts; the second sends
// lines through a buffering LogWriter and keeps the sums for its summary. Each draw moves the
// generator on, so adding or reordering draws changes what follows. Errors end the process in
// fail().
constexpr int kSeqDigits = 7;
constexpr int64_t kMinDataSize = 1024;
constexpr int64_t kMaxDataSize = 20 * 1024;
// Threshold, not a limit: LogWriter adds a line first and then checks, so its buffer can exceed
// this by part of a line.
constexpr std::size_t kLogChunk = 1 << 20;

// The length of this list is also the default for --users, so a longer list changes the default
// log as well as the names drawn.
constexpr std::array<std::string_view, 24> kLocalUsers = {
    "anna",  "bert",  "dora", "emil",  "fritz", "greta", "hans",   "ilse",
    "jakob", "karin", "lutz", "marta", "nils",  "olga",  "paul",   "rita",
    "sepp",  "trude", "uwe",  "vera",  "willi", "xaver", "yvonne", "zora"};
constexpr std::array<std::string_view, 12> kSiteNames = {
    "hubnode", "farmnet",  "bigbox",  "oakhill", "riverbbs", "northend",
    "mailhub", "pinecone", "redrock", "seaside", "tundra",   "valley"};
// The list mixes bare addresses, names before angle brackets, and comments before or after the
// address, so a reader of the output meets each of these forms.
constexpr std::array<std::string_view, 16> kSenders = {"Karl Otto <karl@oakhill.uucp>",
                                                       "olga@farmnet.uucp (Olga Brandt)",
                                                       "<wanda@seaside.org>",
                                                       "Emil Meyer <emil@northend.uucp>",
                                                       "herbert@riverbbs.uucp",
                                                       "Susi Quast <susi@pinecone.de>",
                                                       "(Tom Bauer) tom@redrock.uucp",
                                                       "Lena Fink (home) <lena@tundra.uucp>",
                                                       "moderator@valley.uucp (List Moderator)",
                                                       "Fritz Kunz <fkunz@mailhub.uucp>",
                                                       "info@bigbox.uucp",
                                                       "\"Dr. H. Pohl\" <pohl@uni-oakhill.de>",
                                                       "jens@hubnode.uucp (Jens)",
                                                       "Maria Stein <mstein@farmnet.uucp>",
                                                       "sysop@seaside.org",
                                                       "Otto Lang <otto@northend.uucp>"};
constexpr std::array<std::string_view, 8> kSubjects = {
    "Re: meeting on Tuesday", "Your file request",
    "Waffle 1.65 patches",    "Re: Re: modem trouble",
    "Weekend at the lake",    "Invoice 1994/0317",
    "Fwd: new node list",     "Question about UUCP g protocol"};
constexpr std::array<std::string_view, 6> kNewsgroups = {
    "comp.bbs.waffle", "de.comm.uucp", "comp.mail.uucp", "alt.bbs", "de.talk.misc", "rec.radio"};
constexpr std::array<std::string_view, 40> kWords = {
    "the",   "mail",   "spool",  "modem", "night",   "call",  "site",   "news",  "batch",  "queue",
    "line",  "board",  "user",   "file",  "disk",    "week",  "system", "poll",  "hub",    "feed",
    "reply", "thanks", "again",  "soon",  "and",     "of",    "to",     "in",    "is",     "we",
    "you",   "it",     "please", "check", "tonight", "later", "before", "after", "friday", "sysop"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "talmail_gen: %s\n", what.c_str());
  std::exit(2);
}

class Random {
 public:
  explicit Random(uint64_t seed) : engine_(seed) {}
  int64_t between(int64_t low, int64_t high) {
    return std::uniform_int_distribution<int64_t>(low, high)(engine_);
  }
  bool chance(int percent) { return between(0, 99) < percent; }
  // One of `items`, a list that is not empty.
  template <typename Items>
  const auto& pick(const Items& items) {
    return items[static_cast<std::size_t>(between(0, static_cast<int64_t>(items.size()) - 1))];
  }
  std::mt19937_64& engine() { return engine_; }

 private:
  std::mt19937_64 engine_;
};

// Creates or empties the file and writes all of the bytes, going on after a short write and
// retrying one that a signal interrupted. Any other error ends the program, so a caller can count
// on the whole file being there.
void write_file(const std::string& path, std::string_view bytes, mode_t final_mode = 0644) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("cannot create " + path + ": " + std::strerror(errno));
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t done = ::write(fd, data, left);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) fail("cannot write " + path + ": " + std::strerror(errno));
    data += done;
    left -= static_cast<std::size_t>(done);
  }
  // The mode is set on the open descriptor after the data is in, so even mode 0000 does not hinder
  // the writing, and the umask does not alter it.
  if (final_mode != 0644 && ::fchmod(fd, final_mode) != 0) fail("cannot chmod " + path);
  // Some file systems report a failed write only at close, hence the check.
  if (::close(fd) != 0) fail("cannot close " + path);
}

// An existing directory is accepted and nothing in it is removed, so files of an earlier, larger
// run stay. Parents are not created; callers go from the top down.
void make_directory(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    fail("cannot create " + path + ": " + std::strerror(errno));
  }
}

// Uses a simplified calendar of twelve months of 28 days, 336 days a year, so every day number
// exists in every month. Minute 57675 is day 40, minute 75, which gives 13-Feb-1994 01:15. The
// argument must not be negative, since the month indexes an array.
std::string date_stamp(int64_t minutes_since_1994) {
  int64_t day = minutes_since_1994 / (24 * 60);
  int minute = static_cast<int>(minutes_since_1994 % (24 * 60));
  int year = 1994 + static_cast<int>(day / 336);
  int month = static_cast<int>(day % 336 / 28);
  int mday = static_cast<int>(day % 28) + 1;
  char text[32];
  // Passing data() to %s works because the month names are string literals and so end in a NUL.
  std::snprintf(text, sizeof text, "%02d-%s-%04d %02d:%02d", mday, kMonths[month].data(), year,
                minute / 60, minute % 60);
  return text;
}

// Pads with zeros to kSeqDigits, so 42 becomes 0000042.
std::string sequence(int64_t seq) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*lld", kSeqDigits, static_cast<long long>(seq));
  return text;
}

std::string site_name(int index) {
  if (index < static_cast<int>(kSiteNames.size())) return std::string(kSiteNames[index]);
  std::string letters;
  // Past the fixed names, the index is written in base 26 with the lowest digit first: 12 gives
  // "sitem", 26 gives "siteab" and 27 gives "sitebb". Different indexes give different names, and
  // letters alone keep digits out of them.
  for (int n = index; n > 0 || letters.empty(); n /= 26)
    letters += static_cast<char>('a' + n % 26);
  return "site" + letters;
}

// Pseudo text in lines of at most 72 characters, CR LF ended, from which the
// bodies are cut.
std::string make_corpus(Random& random) {
  std::string corpus;
  std::string line;
  // The length of at least four times kMaxDataSize leaves append_body() a wide choice of starting
  // points with a full body still behind each.
  while (corpus.size() < 4 * kMaxDataSize) {
    std::string_view word = random.pick(kWords);
    if (line.size() + word.size() + 1 > 72) {
      corpus += line;
      corpus += "\r\n";
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  // The last, unfinished line is left out, so the corpus ends with CR LF and holds whole lines
  // only.
  return corpus;
}

// Fills the file up to `size` bytes, header included. With a header of 400 bytes and a size of
// 1024 the body gets 622 bytes and the closing CR LF the last two. A header that already exceeds
// the size gets only the CR LF.
void append_body(std::string& file, int64_t size, const std::string& corpus, Random& random) {
  int64_t body = std::max<int64_t>(size - static_cast<int64_t>(file.size()) - 2, 0);
  // Stopping two maximum sizes before the end leaves room both for the move to the next line start
  // and for the longest body, so append() is never cut short by the end of the corpus.
  auto offset = static_cast<std::size_t>(
      random.between(0, static_cast<int64_t>(corpus.size()) - 2 * kMaxDataSize));
  // Moves to the start of the next line so that a body does not begin in the middle of a word.
  offset = corpus.find('\n', offset) + 1;
  file.append(corpus, offset, static_cast<std::size_t>(body));
  file += "\r\n";
}

// Of the recipients, 60% are a plain local name, 15% carry @mybox, 10% use the bang path, 10% are
// at another host and 5% are two names on one line, which may be the same name twice.
std::string recipient(Random& random) {
  std::string user(random.pick(kLocalUsers));
  int kind = static_cast<int>(random.between(0, 99));
  if (kind < 60) return user;
  if (kind < 75) return user + "@mybox";
  if (kind < 85) return "mybox!" + user;
  if (kind < 95) return user + "@elsewhere.org";
  return user + " " + std::string(random.pick(kLocalUsers));
}

// jobs is the sum of mail and news, while ferr and missing are parts of mail. bytes covers both
// files of a job that has a data file; the execute file of a job without one is not in it.
struct Counts {
  int64_t jobs = 0;
  int64_t mail = 0;
  int64_t news = 0;
  int64_t ferr = 0;
  int64_t missing = 0;
  int64_t bytes = 0;
};

class TreeMaker {
 public:
  TreeMaker(std::string root, uint64_t seed, int mail_percent, bool lower, bool reverse)
      : root_(std::move(root)),
        random_(seed),
        mail_percent_(mail_percent),
        lower_(lower),
        reverse_(reverse),
        corpus_(make_corpus(random_)) {}

  void site(const std::string& name, int64_t jobs, int64_t ferr, int64_t missing) {
    std::string dir = root_ + "/spool/" + name;
    make_directory(dir);
    std::vector<int64_t> mail_jobs;
    std::vector<bool> is_mail(static_cast<std::size_t>(jobs));
    for (int64_t i = 0; i < jobs; ++i) {
      is_mail[static_cast<std::size_t>(i)] = random_.chance(mail_percent_);
      if (is_mail[static_cast<std::size_t>(i)]) mail_jobs.push_back(i);
    }
    std::shuffle(mail_jobs.begin(), mail_jobs.end(), random_.engine());
    ferr = std::min<int64_t>(ferr, static_cast<int64_t>(mail_jobs.size()));
    missing = std::min<int64_t>(missing, static_cast<int64_t>(mail_jobs.size()) - ferr);
    std::vector<char> fate(static_cast<std::size_t>(jobs), 'n');
    for (int64_t k = 0; k < ferr; ++k)
      fate[static_cast<std::size_t>(mail_jobs[k])] = 'f';
    for (int64_t k = ferr; k < ferr + missing; ++k) {
      fate[static_cast<std::size_t>(mail_jobs[k])] = 'm';
    }
    for (int64_t i = 0; i < jobs; ++i) {
      job(dir, name, i + 1, reverse_ ? jobs - i : i + 1, is_mail[static_cast<std::size_t>(i)],
          fate[static_cast<std::size_t>(i)]);
    }
  }

  const Counts& counts() const { return counts_; }

 private:
  std::string file_name(char kind, const std::string& seq) const {
    std::string name = std::string(1, kind) + seq + "." + std::string(1, kind);
    if (lower_) {
      // The cast matters because tolower() is undefined for negative char values other than EOF.
      for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return name;
  }

  void job(const std::string& dir, const std::string& site, int64_t index, int64_t data_index,
           bool mail, char fate) {
    std::string seq = sequence(index);
    std::string data_seq = sequence(data_index);
    std::string spool_name = "D." + site + "B" + data_seq;
    std::string execute = "U " + std::string(mail ? "uucp " : "news ") + site + "\r\n";
    execute += "F " + spool_name + "\r\n";
    execute += "I " + spool_name + "\r\n";
    execute += mail ? "C rmail " + recipient(random_) + "\r\n" : "C rnews\r\n";
    write_file(dir + "/" + file_name('X', seq), execute);
    ++counts_.jobs;
    ++(mail ? counts_.mail : counts_.news);
    if (fate == 'm') {
      ++counts_.missing;
      return;
    }
    std::string data = mail ? mail_header(site, seq) : news_header(site, seq);
    append_body(data, random_.between(kMinDataSize, kMaxDataSize), corpus_, random_);
    counts_.bytes += static_cast<int64_t>(data.size() + execute.size());
    if (fate == 'f') ++counts_.ferr;
    write_file(dir + "/" + file_name('D', data_seq), data, fate == 'f' ? 0000 : 0644);
  }

  // One login serves the envelope line and the To line, and one date serves all date fields. The
  // recipient in the execute file is drawn separately and need not match.
  std::string mail_header(const std::string& site, const std::string& seq) {
    std::string login(random_.pick(kLocalUsers));
    // The range is three of date_stamp()'s years, from 01-Jan-1994 00:00 up to and including
    // 01-Jan-1997 00:00.
    std::string date = date_stamp(random_.between(0, 3 * 336 * 24 * 60));
    std::string h = "From " + login + " " + date + " remote from " + site + "\r\n";
    h += "Received: by mybox (Waffle 1.65); " + date + "\r\n";
    h += "Received: from " + site + ".uucp by " + site + " with uucp; " + date + "\r\n";
    h += "From: " + std::string(random_.pick(kSenders)) + "\r\n";
    h += "To: " + login + "@mybox\r\n";
    h += "Subject: " + std::string(random_.pick(kSubjects)) + "\r\n";
    h += "Date: " + date + " +0100\r\n";
    h += "Message-ID: <" + seq + "." + site + "@" + site + ".uucp>\r\n";
    if (random_.chance(30)) h += "X-Mailer: Waffle mail 1.65\r\n";
    // This empty line ends the header; what append_body() adds after it is body.
    h += "\r\n";
    return h;
  }

  std::string news_header(const std::string& site, const std::string& seq) {
    std::string h = "#! rnews 4711\r\n";
    h += "Path: " + site + "!news\r\n";
    h += "From: " + std::string(random_.pick(kSenders)) + "\r\n";
    h += "Newsgroups: " + std::string(random_.pick(kNewsgroups)) + "\r\n";
    h += "Subject: " + std::string(random_.pick(kSubjects)) + "\r\n";
    // Number and site together make the ID unique within a tree and lead back from an article to
    // its pair of files.
    h += "Message-ID: <" + seq + "@" + site + ".uucp>\r\n";
    h += "\r\n";
    return h;
  }

  std::string root_;
  Random random_;
  int mail_percent_;
  bool lower_;
  bool reverse_;
  std::string corpus_;
  Counts counts_;
};

// Takes strict pairs of --key and value from index `first` on. The word after a key is its value
// whatever it looks like, a repeated key keeps the last value, and a key at the end without a
// value is an error.
std::map<std::string, std::string> parse_options(int argc, char** argv, int first) {
  std::map<std::string, std::string> options;
  for (int i = first; i < argc; ++i) {
    std::string_view key = argv[i];
    if (!key.starts_with("--") || i + 1 >= argc) fail("bad option " + std::string(key));
    options[std::string(key.substr(2))] = argv[++i];
  }
  return options;
}

int64_t number(const std::map<std::string, std::string>& options, const std::string& key,
               int64_t fallback) {
  auto it = options.find(key);
  if (it == options.end()) return fallback;
  // Text that does not start with a number and a value beyond 64 bits both throw, and both end in
  // the message below. fail() does not return, so this path needs no result.
  try {
    return std::stoll(it->second);
  } catch (const std::exception&) {
    fail("--" + key + " needs a number");
  }
}

int make_tree(const std::string& root, const std::map<std::string, std::string>& options) {
  int64_t sites = number(options, "sites", 1);
  int64_t jobs = number(options, "jobs", 1000);
  if (sites < 1 || jobs < 0 || jobs >= 9'999'999) fail("need --sites >= 1 and 0 <= --jobs < 1e7");
  auto it = options.find("case");
  bool lower = it != options.end() && it->second == "lower";
  auto order = options.find("data-order");
  bool reverse = order != options.end() && order->second == "reverse";
  if (order != options.end() && !reverse && order->second != "forward") {
    fail("--data-order is forward or reverse");
  }
  make_directory(root);
  make_directory(root + "/spool");
  make_directory(root + "/waffle");
  make_directory(root + "/waffle/admin");
  write_file(root + "/waffle/static",
             "node: mybox\r\nalias: mbx\r\nspool: c:\\spool\r\nwaffle: c:\\waffle\r\n");
  auto mail_percent = static_cast<int>(std::clamp<int64_t>(number(options, "mail", 70), 0, 100));
  TreeMaker maker(root, static_cast<uint64_t>(number(options, "seed", 1994)), mail_percent, lower,
                  reverse);
  std::string site_list = "# sites polled by mybox\r\n";
  for (int i = 0; i < sites; ++i) {
    std::string name = site_name(i);
    maker.site(name, jobs, number(options, "ferr", 3), number(options, "missing", 2));
    site_list += name + "\r\n";
  }
  write_file(root + "/spool/sites", site_list);
  const Counts& c = maker.counts();
  std::printf(
      "jobs=%lld\nmail=%lld\nnews=%lld\nferr=%lld\nmissing=%lld\nrecords=%lld\nbytes=%lld\n",
      static_cast<long long>(c.jobs), static_cast<long long>(c.mail),
      static_cast<long long>(c.news), static_cast<long long>(c.ferr),
      static_cast<long long>(c.missing), static_cast<long long>(c.mail - c.missing),
      static_cast<long long>(c.bytes));
  return 0;
}

// Collects lines in memory and writes them in large blocks, which keeps a log of a million lines
// from costing a system call per line. The rest is written by the destructor, so the file is
// complete only once the object is gone.
class LogWriter {
 public:
  explicit LogWriter(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) fail("cannot create " + path + ": " + std::strerror(errno));
  }
  ~LogWriter() {
    flush();
    ::close(fd_);
  }
  void line(std::string_view text) {
    buffer_ += text;
    buffer_ += "\r\n";
    // Counts a line when it is accepted, with its CR LF, so bytes() is right even while the last
    // lines are still in the buffer.
    bytes_ += static_cast<int64_t>(text.size() + 2);
    if (buffer_.size() >= kLogChunk) flush();
  }
  int64_t bytes() const { return bytes_; }

 private:
  void flush() {
    if (!buffer_.empty() &&
        ::write(fd_, buffer_.data(), buffer_.size()) != static_cast<ssize_t>(buffer_.size())) {
      fail("cannot write " + path_);
    }
    buffer_.clear();
  }
  std::string path_;
  int fd_ = -1;
  std::string buffer_;
  int64_t bytes_ = 0;
};

// The first names of the list, then made-up ones.
std::string user_name(std::size_t index) {
  if (index < kLocalUsers.size()) return std::string(kLocalUsers[index]);
  // The number is the index itself, so with 24 listed names the first made-up user is user24.
  return "user" + std::to_string(index);
}

int make_log(const std::string& path, const std::map<std::string, std::string>& options) {
  int64_t records = number(options, "records", 1'000'000);
  // A tenth of the records follow the summary by default, and never more than there are.
  int64_t behind = std::min(number(options, "behind", records / 10), records);
  // The lower bound of 1 keeps the draw of a user from 0 to users - 1 a valid range.
  auto users = static_cast<std::size_t>(
      std::clamp<int64_t>(number(options, "users", kLocalUsers.size()), 1, 1'000'000));
  auto sites =
      static_cast<int>(std::clamp<int64_t>(number(options, "sites", kSiteNames.size()), 1, 10'000));
  // Records of one run share its date stamp; a run begins every R records,
  // and the log spans the same time whatever R is.
  int64_t run = std::max<int64_t>(number(options, "run", 1), 1);
  Random random(static_cast<uint64_t>(number(options, "seed", 1994)));
  LogWriter log(path);
  // Both are indexed like `names`. sums holds the bytes per user, and seen tells who gets a total
  // line, since a sum of 0 can also belong to a user with records.
  std::vector<int64_t> sums(users, 0);
  std::vector<bool> seen(users, false);
  std::vector<std::string> names;
  for (std::size_t u = 0; u < users; ++u)
    names.push_back(user_name(u));
  std::vector<std::string> site_names;
  for (int i = 0; i < sites; ++i)
    site_names.push_back(site_name(i));
  int64_t minute = 0;
  int64_t written = 0;
  // Writes one record line and, if `count` is set, enters it in the totals. It is set for the
  // records ahead of the summary and clear for those behind it, so the summary matches exactly the
  // lines above it.
  auto record = [&](bool count) {
    // At R = 10 a step of 0 to 30 minutes is drawn for every tenth record, on average 1.5 minutes
    // per record, just as with 0 to 3 minutes at R = 1. A step of 0 gives two runs the same stamp.
    if (written++ % run == 0) minute += random.between(0, 3 * run);
    auto slot = static_cast<std::size_t>(random.between(0, static_cast<int64_t>(users) - 1));
    const std::string& user = names[slot];
    const std::string& site = site_names[static_cast<std::size_t>(random.between(0, sites - 1))];
    std::string line = date_stamp(minute) + " Site: " + site + ", To: ";
    // About one record in a hundred goes to another host. It enters neither sums nor seen, as the
    // totals are for local users only.
    if (random.chance(1)) {
      line += user + "@elsewhere.org, From: " + std::string(random.pick(kSenders)) + ", Len: 812";
    } else if (random.between(0, 199) == 0) {
      line += user + ", From: FERR, Len: 0";
      // An unreadable mail has no length to add but still marks the user, so someone with nothing
      // but FERR records gets a total line with Sum: 0.
      seen[slot] = seen[slot] || count;
    } else {
      int64_t length = random.between(kMinDataSize, kMaxDataSize);
      std::string sender =
          names[static_cast<std::size_t>(random.between(0, static_cast<int64_t>(users) - 1))] +
          "@" + site + ".uucp";
      line += user + ", From: " + sender + ", Len: " + std::to_string(length);
      if (count) {
        sums[slot] += length;
        seen[slot] = true;
      }
    }
    log.line(line);
  };
  for (int64_t i = 0; i < records - behind; ++i)
    record(true);
  // With every record behind the summary there is nothing to sum up, and the block is left out
  // altogether.
  if (records > behind) {
    log.line("");
    // `minute` still holds the stamp of the last record written, so the summary is dated like the
    // line before it.
    log.line("Amount:________" + date_stamp(minute));
    for (std::size_t u = 0; u < users; ++u) {
      if (seen[u]) {
        log.line("Total:   To: " + names[u] + ", Sum: " + std::to_string(sums[u]));
      }
    }
    log.line("");
  }
  // The run counter and the clock go on from the first part, so a run can have its records on both
  // sides of the summary.
  for (int64_t i = 0; i < behind; ++i)
    record(false);
  std::printf("records=%lld\nbehind=%lld\nusers=%zu\nbytes=%lld\n", static_cast<long long>(records),
              static_cast<long long>(behind), users, static_cast<long long>(log.bytes()));
  return 0;
}

int make_board_log(const std::string& path, const std::map<std::string, std::string>& options) {
  constexpr int kLocal = 900, kElsewhere = 100, kSites = 20, kSenders = 20'000;
  constexpr int64_t kThreeYears = 3 * 336 * 24 * 60;  // date_stamp()'s years
  int64_t records = std::max<int64_t>(number(options, "records", 1'000'000), 1);
  Random random(static_cast<uint64_t>(number(options, "seed", 1994)));
  std::vector<std::string> addressees, sites, senders;
  for (int i = 0; i < kLocal; ++i)
    addressees.push_back("user" + std::to_string(i));
  for (int i = 0; i < kElsewhere; ++i)
    addressees.push_back("far" + std::to_string(i) + "@host" + std::to_string(i % 37) + ".org");
  char site[8];
  for (int i = 0; i < kSites; ++i) {
    std::snprintf(site, sizeof site, "site%02d", i);
    sites.emplace_back(site);
  }
  for (int i = 0; i < kSenders; ++i) {
    senders.push_back(sites[static_cast<std::size_t>(i % kSites)] + "!person" + std::to_string(i) +
                      "@node" + std::to_string(i % 300) + ".uucp");
  }
  // Half the mail goes to a few users, as a Pareto law of index 1.2 gives
  // them; the other half to anyone.
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  auto addressee = [&]() -> const std::string& {
    if (random.chance(50)) return random.pick(addressees);
    double pareto = std::pow(1.0 - unit(random.engine()), -1.0 / 1.2);
    return addressees[static_cast<std::size_t>(std::min(pareto - 1.0, kLocal + kElsewhere - 1.0))];
  };
  LogWriter log(path);
  int64_t before = records * 9 / 10;
  for (int64_t i = 0; i < records; ++i) {
    std::string stamp = date_stamp(i * kThreeYears / records);
    if (i == before) {
      log.line("");
      log.line("Amount:________" + stamp);
      for (int u = 0; u < kLocal; ++u) {
        log.line("Total:   To: " + addressees[static_cast<std::size_t>(u)] +
                 ", Sum: " + std::to_string(random.between(1, 1'000'000'000)));
      }
      log.line("");
    }
    log.line(stamp + " Site: " + random.pick(sites) + ", To: " + addressee() + ", From: " +
             random.pick(senders) + ", Len: " + std::to_string(random.between(100, 40'000)));
  }
  std::printf("records=%lld\nbehind=%lld\nbytes=%lld\n", static_cast<long long>(records),
              static_cast<long long>(records - before), static_cast<long long>(log.bytes()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: talmail_gen tree DIR --sites N --jobs M [--seed S] [--mail P] "
                 "[--ferr F] [--missing K] [--case upper|lower] [--data-order forward|reverse]\n"
                 "       talmail_gen log FILE --records K [--behind B] [--users U] [--sites S] "
                 "[--run R] [--seed S]\n"
                 "       talmail_gen board-log FILE --records K [--seed S]\n");
    return 2;
  }
  std::string_view what = argv[1];
  auto options = parse_options(argc, argv, 3);
  if (what == "tree") return make_tree(argv[2], options);
  if (what == "log") return make_log(argv[2], options);
  if (what == "board-log") return make_board_log(argv[2], options);
  fail("unknown kind " + std::string(what));
}
