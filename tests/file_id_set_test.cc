// The set of file identities answers as an ordered set does.
#include "daytag/names/file_id_set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace daytag {
namespace {

using Model = std::set<std::pair<std::uint64_t, std::uint64_t>>;

bool Holds(const Model& model, const FileId& id) {
  return model.count({id.dev, id.ino}) != 0;
}

// Random adds, erases and look-ups over few devices and a narrow band of
// inodes (identities come again, (0, 0) among them), through several
// growths of the table, checked step by step against std::set. Most
// look-ups ask one identity (a log's), which now and then changes.
TEST(FileIdSetTest, AnswersAsAnOrderedSet) {
  for (std::uint64_t band : {64u, 3000u, 40000u}) {
    SCOPED_TRACE(band);
    std::mt19937_64 random(band);
    auto any = [&] { return FileId{random() % 3, random() % band}; };
    FileIdSet set;
    Model model;
    FileId asked = any();
    for (int step = 0; step < 60000; ++step) {
      const FileId id = any();
      switch (random() % 8) {
        case 0:
        case 1:
        case 2:
          set.Add(id);
          model.insert({id.dev, id.ino});
          break;
        case 3:
          set.Erase(id);
          model.erase({id.dev, id.ino});
          break;
        case 4:
          ASSERT_EQ(set.Contains(id), Holds(model, id)) << step;
          break;
        case 5:
          if (random() % 50 == 0) asked = any();
          [[fallthrough]];
        default:
          ASSERT_EQ(set.Contains(asked), Holds(model, asked)) << step;
      }
    }
    for (std::uint64_t dev = 0; dev < 3; ++dev) {
      for (std::uint64_t ino = 0; ino < band; ++ino) {
        ASSERT_EQ(set.Contains({dev, ino}), Holds(model, {dev, ino}))
            << dev << ":" << ino;
      }
    }
  }
}

// A table held at its fullest (just under the size that makes it grow),
// an identity taken out and another put in at each step: runs of slots are
// long, and some go round the table's end, which an erase must close too.
TEST(FileIdSetTest, ErasesKeepAFullTableWhole) {
  std::mt19937_64 random(7);
  FileIdSet set;
  std::vector<FileId> held;
  Model model;
  auto add_new = [&] {
    FileId id{random() % 3, random() % 100000};
    while (Holds(model, id)) id.ino = random() % 100000;
    set.Add(id);
    held.push_back(id);
    model.insert({id.dev, id.ino});
  };
  while (held.size() < 511) add_new();
  for (int step = 0; step < 100000; ++step) {
    std::swap(held[random() % held.size()], held.back());
    set.Erase(held.back());
    ASSERT_FALSE(set.Contains(held.back())) << step;
    model.erase({held.back().dev, held.back().ino});
    held.pop_back();
    add_new();
    if (step % 97 == 0) {
      for (const FileId& id : held) ASSERT_TRUE(set.Contains(id)) << step;
    }
  }
  for (const FileId& id : held) ASSERT_TRUE(set.Contains(id));
}

}  // namespace
}  // namespace daytag
