// The order in which a directory's names reach a search.
#include "host/name_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace daytag {
namespace {

// Random names that share long starts, bytes from 01h to FFh, lengths on
// both sides of the 12 bytes the sort compares as numbers: the order is
// std::string's, and each entry keeps its kind.
TEST(SortByNameTest, AgreesWithComparingWholeNames) {
  std::mt19937 random(26);
  const std::string alphabet = std::string("Aa.~\x01\x7F") + "\x80\xE9\xFF";
  for (int round = 0; round < 50; ++round) {
    std::set<std::string> names;
    const std::string start(random() % 20, 'K');
    while (names.size() < 300) {
      std::string name = start.substr(0, random() % (start.size() + 1));
      for (std::size_t n = 1 + random() % 24; n > 0; --n) {
        name += alphabet[random() % alphabet.size()];
      }
      names.insert(name);
    }
    std::vector<DirEntry> entries;
    for (const std::string& name : names) {
      entries.push_back(
          {name, name.size() % 2 ? NameKind::kFile : NameKind::kDirectory});
    }
    std::shuffle(entries.begin(), entries.end(), random);
    SortByName(&entries);
    ASSERT_EQ(entries.size(), names.size());
    auto expected = names.begin();
    for (const DirEntry& entry : entries) {
      ASSERT_EQ(entry.name, *expected++);
      EXPECT_EQ(entry.kind,
                entry.name.size() % 2 ? NameKind::kFile : NameKind::kDirectory);
    }
  }
  std::vector<DirEntry> none;
  SortByName(&none);
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace daytag
