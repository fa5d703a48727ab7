#include "common/run_state.h"

#include <utility>

namespace talmail {
namespace {

// What talmailctl hands the spool layer: no Run walks it there.
struct IdleRun {
  Reporter reporter;
  MailLog mail_log;
  bool doreorg = false;
  bool onlybody = false;
  std::string alias;
};

SpoolLink& current_link() {
  // Both statics are built on the first call, `idle` first because the link points into it.
  static IdleRun idle;
  static SpoolLink link{&idle.reporter, &idle.mail_log, &idle.doreorg, &idle.onlybody, &idle.alias};
  return link;
}

}  // namespace

SpoolLink install_spool_link(const SpoolLink& link) {
  return std::exchange(current_link(), link);
}

SpoolStandIn::SpoolStandIn() {
  // The members are already constructed when this body runs, so the link gets addresses of live
  // objects.
  previous_ = install_spool_link({&reporter, &mail_log, &doreorg, &onlybody, &alias});
}

SpoolStandIn::~SpoolStandIn() {
  // The body runs before the members are destroyed, so the link has let go of them by then.
  install_spool_link(previous_);
}

// The view points into the linked string and does not outlast a new assignment to it.
LinkedNames::operator std::string_view() const {
  return *current_link().alias;
}

LinkedNames::operator const std::string&() const {
  return *current_link().alias;
}

// Const because the object itself holds nothing: the names go to the linked run.
const LinkedNames& LinkedNames::operator=(std::string names) const {
  *current_link().alias = std::move(names);
  return *this;
}

namespace spool_link {
bool enhanced_logging() {
  return current_link().reporter->enhanced_logging();
}
void set_enhanced_logging(bool on) {
  current_link().reporter->set_enhanced_logging(on);
}
bool failed_on_the_way() {
  return current_link().reporter->failed_on_the_way();
}
void set_failed_on_the_way(bool failed) {
  // A false is ignored, so a failure once marked cannot be cleared through here.
  if (failed) current_link().reporter->mark_failed();
}
bool doreorg() {
  return *current_link().doreorg;
}
void set_doreorg(bool found) {
  *current_link().doreorg = found;
}
bool onlybody() {
  return *current_link().onlybody;
}
void set_onlybody(bool body_only) {
  *current_link().onlybody = body_only;
}
bool logbroken() {
  return current_link().mail_log->broken;
}
void set_logbroken(bool broken) {
  current_link().mail_log->broken = broken;
}
}  // namespace spool_link

void write_errlog(std::string_view line, ErrlogEntry entry) {
  current_link().reporter->log(line, entry);
}

void write_errlog_value(std::string_view prefix, std::string_view value, std::string_view closing,
                        ErrlogEntry entry) {
  current_link().reporter->log({prefix, value, closing}, entry);
}

bool append_record(const std::string& line) {
  SpoolLink& link = current_link();
  // The two extra arguments pick another overload, so this is no recursion.
  return append_record(*link.mail_log, *link.reporter, line);
}

}  // namespace talmail
