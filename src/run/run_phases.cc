#include "run/run_phases.h"

#include "common/run_state.h"
#include "common/text.h"
#include "diag/errlog.h"
#include "maillog/rewrite.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/lock.h"
#include "spool/site_walk.h"

namespace talmail {
namespace {

int drive_of(std::string_view path) {
  char letter = path[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  return letter - 'A';
}

bool has_drive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':';
}

void no_spool_drive() {
  dos::print("You did not specify the drive in the environment variable WAFSPOOL !\n");
  dos::print("=> drive:\\path     e.g. 'c:\\waffle\\spool'\n\n");
}

void no_log_drive() {
  dos::print("You did not specify the drive in argument 1 for TALMAIL !\n");
  dos::print("=> drive:\\path\\file     e.g. 'c:\\waffle\\admin\\mailadm'\n\n");
}

bool lock_mail_log(std::string_view outlogfile) {
  std::string path = lock_path(outlogfile);
  switch (loglock.acquire(path)) {
    case dos::LockResult::kLocked:
      return true;
    case dos::LockResult::kBusy:
      dos::print("Sorry, another TALMAIL is working on maillogfile >" + std::string(outlogfile) +
                 "<, try again later.\n\n");
      write_errlog_value("RUN: Another TALMAIL is working on maillogfile <", outlogfile, ">.");
      return false;
    case dos::LockResult::kMissing:
    case dos::LockResult::kFailed:
      break;
  }
  int error = dos::last_error();
  dos::print("Sorry, cannot lock maillogfile >" + std::string(outlogfile) + "< with >" + path +
             "<: " + dos::error_text(error) + ".\n\n");
  write_errlog_value("RUN: Cannot lock maillogfile <", outlogfile, ">.");
  return false;
}

bool recover(const LogPlace& place) {
  if (!place.usable) return true;
  std::string directory(1, static_cast<char>('A' + place.drive));
  directory += ':';
  if (place.directory != "\\") directory += place.directory;
  return recover_interrupted_rewrite(directory, place.name) == 1;
}

void reorganise(const LogPlace& place, int olddisk) {
  if (!place.usable) {
    no_log_drive();
    return;
  }
  dos::setdisk(place.drive);
  if (dos::chdir(place.directory) != 0) {
    dos::print("Admin directory does not seem to exist !\n\n");
    dos::setdisk(olddisk);
    dos::exit(1);
  }
  if (sdb) dos::print("Changed to Admin directory for mail file summary !\n");
  dos::print("\nReorganisation of maillogfile started ...... ");
  eval_amountfile(place.name);
  dos::print(" DONE !\n\n");
}

}  // namespace

LogPlace log_place(std::string_view outlogfile) {
  LogPlace place;
  if (!has_drive(outlogfile)) return place;
  std::size_t first = outlogfile.find_first_of("\\/");
  if (first == std::string_view::npos) return place;
  std::size_t last = outlogfile.find_last_of("\\/");
  place.usable = true;
  place.drive = drive_of(outlogfile);
  place.directory = std::string(outlogfile.substr(first, last - first));
  if (place.directory.empty()) place.directory = "\\";
  place.name = std::string(outlogfile.substr(last + 1));
  return place;
}

std::string lock_path(std::string_view outlogfile) {
  std::size_t last = outlogfile.find_last_of("\\/");
  std::size_t keep = last != std::string_view::npos ? last + 1 : has_drive(outlogfile) ? 2 : 0;
  return std::string(outlogfile.substr(0, keep)) + std::string(kLockName);
}

int run_phases(const Settings& settings) {
  LogPlace place = log_place(settings.outlogfile);
  if (!lock_mail_log(settings.outlogfile) || !recover(place)) return 1;

  counth = dos::File::open(settings.outlogfile, "a+");
  counth_path = settings.outlogfile;
  if (!counth.is_open()) {
    dos::print("Sorry, cannot open output logfile >" + settings.outlogfile + "<.\n\n");
    write_errlog("ERROR: Cannot open output logfile....");
    dos::exit(1);
  }
  std::string actdir;
  dos::getcurdir(0, actdir);
  std::string actdir2 = "\\" + actdir;
  to_upper(actdir2);

  const std::string& spooldir = settings.spooldir;
  std::size_t first = spooldir.find('\\');
  if (!has_drive(spooldir) || first == std::string::npos) {
    no_spool_drive();
    counth.close();
    return 1;
  }
  std::string spool_part = spooldir.substr(first);
  to_upper(spool_part);
  int olddisk = dos::getdisk();
  dos::setdisk(drive_of(spooldir));
  if (dos::chdir(spool_part) != 0) {
    int error = dos::last_error();
    dos::print("Sorry, could not change to directory >" + spool_part + "<.\n\n");
    dos::perror("chdir()", error);
    counth.close();
    dos::exit(-11);
  }
  if (sdb) dos::print("Before \"work(boxlistfile);\"\n");
  work(settings.boxlistfile);
  if (sdb) dos::print("Behind \"work(boxlistfile);\"\n");
  counth.close();

  if (logbroken) {
    dos::print("The maillogfile was not reorganised, since a record could not be written.\n\n");
  } else if (doreorg == 1) {
    reorganise(place, olddisk);
  } else {
    dos::print("Now new email was found, no maillogfile reorganisation needed.\n\n");
  }

  dos::setdisk(olddisk);
  if (dos::chdir(actdir2) != 0) {
    int error = dos::last_error();
    dos::print("Sorry, could not change back to directory >" + actdir2 + "<.\n");
    dos::perror("chdir()", error);
    dos::exit(-1);
  }
  dos::print("\n");
  return 1;
}

}  // namespace talmail
