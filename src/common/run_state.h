// TRANSITIONAL, for src/spool alone (and the alias that talmailctl queue
// hands it) until that layer takes what it needs as arguments: the names it
// still reads of the current run.  Each leads, through the link that a Run
// installs for its lifetime, to the member that holds it; with no Run, to a
// stand-in of its own.  Nothing else uses them: remove this file with the
// last of them.
#pragma once

#include <string>
#include <string_view>

#include "diag/reporter.h"
#include "maillog/record.h"

namespace talmail {

// What the spool layer reaches of the run that walks it.
struct SpoolLink {
  Reporter* reporter = nullptr;
  MailLog* mail_log = nullptr;
  bool* doreorg = nullptr;       // a mail was found: the mail log gets rewritten
  bool* onlybody = nullptr;      // mails are measured by their body only
  std::string* alias = nullptr;  // the local site names
};

// A fresh run state for the spool layer where no Run walks it: the tests
// and the fuzz targets, one per case.  Installs itself for its lifetime.
class SpoolStandIn {
 public:
  SpoolStandIn();
  ~SpoolStandIn();
  SpoolStandIn(const SpoolStandIn&) = delete;
  SpoolStandIn& operator=(const SpoolStandIn&) = delete;

  Reporter reporter;
  MailLog mail_log;
  bool doreorg = false;
  bool onlybody = false;
  std::string alias;

 private:
  SpoolLink previous_;
};

// Installs `link` until the next install; the link before it is returned,
// for its owner to put back.
SpoolLink install_spool_link(const SpoolLink& link);

// A flag of the linked run, read and set by its old name.
class LinkedFlag {
 public:
  using Get = bool (*)();
  using Set = void (*)(bool);
  constexpr LinkedFlag(Get get, Set set) : get_(get), set_(set) {}
  operator bool() const { return get_(); }
  const LinkedFlag& operator=(bool value) const {
    set_(value);
    return *this;
  }

 private:
  Get get_;
  Set set_;
};

// The linked run's local site names by their old name.
class LinkedNames {
 public:
  operator std::string_view() const;
  operator const std::string&() const;
  const LinkedNames& operator=(std::string names) const;
};

namespace spool_link {
bool enhanced_logging();
void set_enhanced_logging(bool on);
bool failed_on_the_way();
void set_failed_on_the_way(bool failed);
bool doreorg();
void set_doreorg(bool found);
bool onlybody();
void set_onlybody(bool body_only);
bool logbroken();
void set_logbroken(bool broken);
}  // namespace spool_link

inline constexpr LinkedFlag sdb{spool_link::enhanced_logging, spool_link::set_enhanced_logging};
inline constexpr LinkedFlag failed_on_the_way{spool_link::failed_on_the_way,
                                              spool_link::set_failed_on_the_way};
inline constexpr LinkedFlag doreorg{spool_link::doreorg, spool_link::set_doreorg};
inline constexpr LinkedFlag onlybody{spool_link::onlybody, spool_link::set_onlybody};
inline constexpr LinkedFlag logbroken{spool_link::logbroken, spool_link::set_logbroken};
inline constexpr LinkedNames alias{};

// The linked run's reporter and mail log.
void write_errlog(std::string_view line, ErrlogEntry entry = ErrlogEntry::kMessage);
void write_errlog_value(std::string_view prefix, std::string_view value, std::string_view closing,
                        ErrlogEntry entry = ErrlogEntry::kMessage);
bool append_record(const std::string& line);

}  // namespace talmail
