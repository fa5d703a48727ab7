// The database of the jobs counted in a Unix UUCP's spool: which very file
// it takes for counted, when it forgets one, and how it settles what a
// stopped run left pending against the mail log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "counted/job_database.h"
#include "platform/text_file.h"
#include "support/temp_tree.h"

namespace {

using talmail::JobDatabase;
using talmail::ListedJob;
using talmail::PendingJob;

constexpr dos::FileStamp kStamp{29, 120, 1'700'000'000'123'456'789};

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
    ASSERT_TRUE(db.note_pending({{name, stamp, 0, "record\r\n"}}).ok());
    ASSERT_TRUE(db.mark_counted().ok());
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
