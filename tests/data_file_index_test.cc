#include "spool/data_file_index.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/drives.h"
#include "platform/find.h"
#include "support/temp_tree.h"

using namespace testing_support;

namespace {

class DataFileIndexTest : public testing::Test {
 protected:
  TempTree tree;
  DriveScope drives{tree.root(), tree.root()};
};

// Few letters, so that names share their endings; a code-page letter, so
// that bytes from 128 up are ordered as the search orders them.
const std::string kLetters = "AB1_\xE9";

std::string random_text(std::mt19937& rng, std::size_t min, std::size_t max) {
  std::uniform_int_distribution<std::size_t> length(min, max);
  std::uniform_int_distribution<std::size_t> letter(0, kLetters.size() - 1);
  std::string text(length(rng), ' ');
  for (char& c : text)
    c = kLetters[letter(rng)];
  return text;
}

std::string lower_case(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// What the scan asks for: the first data file, in search order, whose name
// contains the fragment.
std::size_t first_containing(const std::string& fragment, std::string& name) {
  dos::ffblk block;
  std::size_t position = 0;
  for (int done = dos::findfirst("*.d", block, 0); done == 0; done = dos::findnext(block)) {
    if (block.ff_name.find(fragment) != std::string::npos) {
      name = block.ff_name;
      return position;
    }
    ++position;
  }
  return position;
}

// Fragments as an F line yields them: a tail of a name's base or some other
// text, always followed by ".D".
std::string random_fragment(std::mt19937& rng, const std::vector<std::string>& bases) {
  if (!bases.empty() && rng() % 2 == 0) {
    const std::string& base = bases[rng() % bases.size()];
    return base.substr(rng() % base.size()) + ".D";
  }
  return random_text(rng, 0, 9) + ".D";
}

TEST_F(DataFileIndexTest, FirstMatchEqualsFirstNameContainingTheFragment) {
  std::mt19937 rng(4711);
  int no_match = 0;
  int several = 0;
  for (int trial = 0; trial < 150; ++trial) {
    std::string directory = "T" + std::to_string(trial);
    tree.mkdir(directory);
    std::set<std::string> bases;
    std::size_t count = rng() % 25;
    while (bases.size() < count)
      bases.insert(random_text(rng, 1, 8));
    for (const std::string& base : bases) {
      // Host names in either case; the search reports them upper-cased.
      std::string host = rng() % 3 == 0 ? lower_case(base + ".D") : base + ".D";
      tree.write(directory + "/" + host, "");
    }
    tree.write(directory + "/NOTDATA.X", "");
    dos::forget_directory_listings();
    ASSERT_TRUE(dos::chdir("\\" + directory).ok());

    talmail::DataFileIndex index;
    ASSERT_TRUE(index.load().ok());
    ASSERT_TRUE(index.loaded());
    ASSERT_EQ(index.size(), bases.size());
    std::vector<std::string> base_list(bases.begin(), bases.end());
    for (int probe = 0; probe < 20; ++probe) {
      std::string fragment = random_fragment(rng, base_list);
      SCOPED_TRACE(directory + " " + fragment);
      std::string expected_name;
      std::size_t expected = first_containing(fragment, expected_name);
      std::size_t match = index.first_match(fragment);
      ASSERT_EQ(match, expected);
      if (match == index.size()) {
        ++no_match;
        continue;
      }
      EXPECT_EQ(index.name(match), expected_name);
      std::size_t containing = 0;
      for (const std::string& base : bases) {
        if ((base + ".D").find(fragment) != std::string::npos) ++containing;
      }
      if (containing > 1) ++several;
    }
  }
  EXPECT_GT(no_match, 100);
  EXPECT_GT(several, 100);
}

TEST_F(DataFileIndexTest, EmptyDirectory) {
  talmail::DataFileIndex index;
  EXPECT_FALSE(index.loaded());
  EXPECT_TRUE(index.load().ok());
  EXPECT_TRUE(index.loaded());
  EXPECT_EQ(index.size(), 0u);
  EXPECT_EQ(index.first_match("1234.D"), 0u);
}

}  // namespace
