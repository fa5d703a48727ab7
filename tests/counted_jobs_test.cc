// The database of the jobs counted in a Unix UUCP's spool: which very file
// it takes for counted, when it forgets one, and how it settles what a
// stopped run left pending against the mail log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "counted/job_database.h"
#include "platform/text_file.h"
#include "support/temp_tree.h"

namespace {

using talmail::JobDatabase;
using talmail::ListedJob;
using talmail::PendingJob;

constexpr dos::FileStamp kStamp{29, 120, 1'700'000'000'123'456'789};

using Arrivals = std::vector<std::pair<std::string, int64_t>>;

// Every arrival row, in the order of their text and time.
Arrivals arrivals(JobDatabase& db) {
  Arrivals rows;
  dos::Status read = db.each_arrival(
      [&rows](std::string_view record, int64_t ns) { rows.emplace_back(record, ns); });
  EXPECT_TRUE(read.ok()) << read.text();
  std::sort(rows.begin(), rows.end());
  return rows;
}

class CountedJobsDatabase : public testing::Test {
 protected:
  std::string path() const { return tree.path("talmail.db"); }
  void forget_database() const {
    for (const char* name : {"talmail.db", "talmail.db-wal", "talmail.db-shm"})
      tree.remove(name);
  }
  JobDatabase open(const std::string& log = "mailadm") const {
    dos::StatusOr<JobDatabase> db = JobDatabase::open(path(), log, JobDatabase::Access::kRun);
    EXPECT_TRUE(db.ok()) << db.status().text();
    return std::move(db.value());
  }
  // Notes `name` of `site` pending and counts it, as a run whose records
  // were stored does.
  static void count(JobDatabase& db, const std::string& site, const std::string& name,
                    const dos::FileStamp& stamp = kStamp) {
    ASSERT_TRUE(db.site_listed(site, {{name, stamp}}, false).ok());
    std::vector<PendingJob> jobs = {{name, stamp, 0, "record\r\n"}};
    ASSERT_TRUE(db.note_pending(jobs).ok());
    ASSERT_TRUE(db.mark_counted(jobs).ok());
  }
  static std::vector<bool> listed(JobDatabase& db, const std::string& site,
                                  const std::vector<ListedJob>& jobs, bool complete = true) {
    dos::StatusOr<std::vector<bool>> counted = db.site_listed(site, jobs, complete);
    EXPECT_TRUE(counted.ok()) << counted.status().text();
    return counted.ok() ? *counted : std::vector<bool>{};
  }

  testing_support::TempTree tree;
};

// Only the very file counted is: a file system gives a freed inode to the
// next file, often of the same size, but not at the same moment.
TEST_F(CountedJobsDatabase, TakesOnlyTheVeryFileCountedForCounted) {
  struct Case {
    const char* what;
    std::string site;
    std::string name;
    dos::FileStamp stamp;
    bool counted;
  };
  const Case cases[] = {
      {"the same file", "4711", "X.hubnodeN0001", kStamp, true},
      {"a new file under its name, inode and size",
       "4711",
       "X.hubnodeN0001",
       {kStamp.inode, kStamp.size, kStamp.modified_ns + 1},
       false},
      {"another inode", "4711", "X.hubnodeN0001", {30, kStamp.size, kStamp.modified_ns}, false},
      {"another size", "4711", "X.hubnodeN0001", {kStamp.inode, 121, kStamp.modified_ns}, false},
      {"its name in other letters", "4711", "X.HUBNODEN0001", kStamp, false},
      {"another site directory", "4712", "X.hubnodeN0001", kStamp, false},
  };
  for (const Case& c : cases) {
    forget_database();
    JobDatabase db = open();
    count(db, "4711", "X.hubnodeN0001");
    EXPECT_EQ(listed(db, c.site, {{c.name, c.stamp}}, false), std::vector<bool>{c.counted})
        << c.what;
  }
}

// A name is bytes: one that holds a line end and what looks like a row of
// another job counts for nothing but itself.
TEST_F(CountedJobsDatabase, ANameIsItsBytesAlone) {
  JobDatabase db = open();
  std::string forging = "X.e\ncounted 29-120 hubnode X.hubnodeN0002";
  count(db, "4711", forging);
  EXPECT_EQ(listed(db, "4711", {{"X.e", kStamp}, {forging, kStamp}, {"X.hubnodeN0002", kStamp}}),
            (std::vector<bool>{false, true, false}));
}

// A row for each record line of the batch's jobs, with its job's arrival:
// the modification time of its execute file.
TEST_F(CountedJobsDatabase, NotesEachRecordLineCountedWithItsArrival) {
  constexpr dos::FileStamp kLater{30, 99, kStamp.modified_ns + 3'600'000'000'000};
  JobDatabase db = open();
  listed(db, "4711", {{"X.a", kStamp}, {"X.b", kLater}});
  const std::vector<PendingJob> jobs = {
      {"X.a", kStamp, 0,
       "05-Mar-1994 09:12 Site: hub, To: anna, From: a@b, Len: 9\r\n"
       "05-Mar-1994 09:12 Site: hub, To: far!dora, From: a@b, Len: 9\r\n"},
      {"X.b", kLater, 120, "05-Mar-1994 09:12 Site: hub, To: anna, From: a@b, Len: 9\r\n"},
  };
  ASSERT_TRUE(db.note_pending(jobs).ok());
  EXPECT_TRUE(arrivals(db).empty()) << "noted before the records are counted";
  ASSERT_TRUE(db.mark_counted(jobs).ok());
  EXPECT_EQ(
      arrivals(db),
      (Arrivals{
          {"05-Mar-1994 09:12 Site: hub, To: anna, From: a@b, Len: 9", kStamp.modified_ns},
          {"05-Mar-1994 09:12 Site: hub, To: anna, From: a@b, Len: 9", kLater.modified_ns},
          {"05-Mar-1994 09:12 Site: hub, To: far!dora, From: a@b, Len: 9", kStamp.modified_ns}}));
  EXPECT_EQ(listed(db, "4711", {{"X.a", kStamp}, {"X.b", kLater}}),
            (std::vector<bool>{true, true}));
}

// The arrivals are read by a reader given the log's path, which may spell
// its name in other letters than the configuration does.
TEST_F(CountedJobsDatabase, ArrivalsAreReadForTheLogInAnyLetterCase) {
  {
    JobDatabase db = open("MAILADM");
    count(db, "4711", "X.a");
  }
  for (const char* name : {"MAILADM", "mailadm", "MailAdm"}) {
    dos::StatusOr<JobDatabase> db = JobDatabase::open(path(), name, JobDatabase::Access::kArrivals);
    ASSERT_TRUE(db.ok()) << name << ": " << db.status().text();
    EXPECT_EQ(arrivals(db.value()), (Arrivals{{"record", kStamp.modified_ns}})) << name;
  }
  EXPECT_FALSE(JobDatabase::open(path(), "mailadm", JobDatabase::Access::kLook).ok());
  dos::StatusOr<JobDatabase> other =
      JobDatabase::open(path(), "otherlog", JobDatabase::Access::kArrivals);
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.status().error(), EBADMSG);
}

TEST_F(CountedJobsDatabase, ForgetsAJobOnlyOnceACompleteListingLacksIt) {
  JobDatabase db = open();
  count(db, "4711", "X.a");
  count(db, "4711", "X.b");
  listed(db, "4711", {{"X.b", kStamp}}, false);
  EXPECT_EQ(listed(db, "4711", {{"X.a", kStamp}, {"X.b", kStamp}}, false),
            (std::vector<bool>{true, true}));
  listed(db, "4711", {{"X.b", kStamp}}, true);
  EXPECT_EQ(listed(db, "4711", {{"X.a", kStamp}, {"X.b", kStamp}}, false),
            (std::vector<bool>{false, true}));
  // A file that could not be looked at is neither new nor gone.
  EXPECT_EQ(listed(db, "4711", {{"X.b", std::nullopt}}, true), std::vector<bool>{true});
}

// What a stopped run left pending is counted when its records stand in the
// log where they were noted, whole lines behind a line end, and forgotten
// otherwise.
TEST_F(CountedJobsDatabase, SettlesPendingJobsFromTheLog) {
  const std::string earlier = "05-Mar-1994 09:12 Site: hub, To: anna, From: a@b, Len: 1\r\n";
  const std::string record = "05-Mar-1994 09:13 Site: hub, To: bert, From: a@b, Len: 2\r\n";
  const int64_t at = static_cast<int64_t>(earlier.size());
  struct Case {
    const char* what;
    std::string log;
    int64_t offset;
    bool counted;
  };
  const Case cases[] = {
      {"stored whole", earlier + record, at, true},
      {"the first line of the log", record, 0, true},
      {"never written", earlier, at, false},
      {"torn, and cut off since", earlier + record.substr(0, 20), at, false},
      {"another record there", earlier + earlier, at, false},
      {"not behind a line end", earlier + "x" + record, at + 1, false},
  };
  for (const Case& c : cases) {
    forget_database();
    tree.write("mailadm", c.log);
    {
      JobDatabase db = open();
      listed(db, "4711", {{"X.b", kStamp}});
      ASSERT_TRUE(db.note_pending({{"X.b", kStamp, c.offset, record}}).ok());
    }
    JobDatabase db = open();
    dos::File log = dos::File::open_host(tree.path("mailadm"), "a+");
    dos::StatusOr<int64_t> settled = db.settle_pending(log);
    ASSERT_TRUE(settled.ok()) << settled.status().text();
    EXPECT_EQ(*settled, c.counted ? 1 : 0) << c.what;
    EXPECT_EQ(listed(db, "4711", {{"X.b", kStamp}}), std::vector<bool>{c.counted}) << c.what;
    Arrivals noted;
    if (c.counted) noted = {{record.substr(0, record.size() - 2), kStamp.modified_ns}};
    EXPECT_EQ(arrivals(db), noted) << c.what;
  }
}

TEST_F(CountedJobsDatabase, IsMadeForTheLogsOwnerAndGroupAlone) {
  JobDatabase db = open();
  struct stat info {};
  ASSERT_EQ(::stat(path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777 & ~0640, 0u) << std::oct << (info.st_mode & 0777);
}

TEST_F(CountedJobsDatabase, RefusesADatabaseItCannotTrust) {
  { JobDatabase db = open("mailadm"); }
  dos::StatusOr<JobDatabase> other =
      JobDatabase::open(path(), "otherlog", JobDatabase::Access::kRun);
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.status().error(), EBADMSG);
  EXPECT_NE(other.status().reason().find("belongs to the mail log >mailadm<"), std::string::npos)
      << other.status().text();

  forget_database();
  tree.write("talmail.db", std::string(8192, 'x'));
  dos::StatusOr<JobDatabase> damaged =
      JobDatabase::open(path(), "mailadm", JobDatabase::Access::kRun);
  ASSERT_FALSE(damaged.ok());
  EXPECT_EQ(damaged.status().error(), EBADMSG) << damaged.status().text();
  EXPECT_EQ(damaged.status().path(), path());
}

}  // namespace
