// The flat map of short names answers as std::map does.
#include "host/short_name_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace daytag {
namespace {

std::string PoolName(int n) {
  if (n == 0) return "LONGER THAN FIFTEEN.QWK";  // never held
  return "F" + std::to_string(n) + (n % 2 ? ".QWK" : "");
}

enum class Action { kPut, kErase, kFind };

// A map and its model, changed and asked alike.
struct Pair {
  ShortNameMap<int> map;
  std::map<std::string, int> model;

  void Step(const std::string& name, Action action, int value) {
    const bool holdable = name.size() <= ShortNameMap<int>::kLongest;
    switch (action) {
      case Action::kPut:
        EXPECT_EQ(map.Put(name, value) != nullptr, holdable);
        if (holdable) model[name] = value;
        break;
      case Action::kErase:
        EXPECT_EQ(map.Erase(name), model.erase(name) == 1) << name;
        break;
      case Action::kFind: {
        const int* got = map.Find(name);
        auto it = model.find(name);
        ASSERT_EQ(got != nullptr, it != model.end()) << name;
        if (got != nullptr) {
          EXPECT_EQ(*got, it->second) << name;
        }
      }
    }
    EXPECT_EQ(map.size(), model.size());
  }
};

// Random puts, erases and look-ups of names from a small pool (names
// come again; one too long to be held among them), through several
// growths of the table and a sweep, checked step by step against
// std::map.
TEST(ShortNameMapTest, AnswersAsAMap) {
  for (int pool : {8, 300, 5000}) {
    SCOPED_TRACE(pool);
    std::mt19937 random(static_cast<unsigned>(pool));
    Pair pair;
    for (int step = 0; step < 40000 && !HasFailure(); ++step) {
      const int n = static_cast<int>(random() % pool);
      const unsigned what = random() % 4;  // puts twice as often
      pair.Step(PoolName(n),
                what < 2 ? Action::kPut
                         : (what == 2 ? Action::kErase : Action::kFind),
                step);
    }
    auto drop = [](std::string_view name, int value) {
      return name.size() % 2 == 0 || value % 3 == 0;
    };
    pair.map.EraseIf(drop);
    std::erase_if(pair.model,
                  [&](const auto& e) { return drop(e.first, e.second); });
    ASSERT_EQ(pair.map.size(), pair.model.size());
    for (int n = 0; n < pool; ++n) {
      ASSERT_EQ(pair.map.Contains(PoolName(n)),
                pair.model.count(PoolName(n)) == 1)
          << PoolName(n);
    }
    pair.map.Clear();
    EXPECT_EQ(pair.map.size(), 0u);
    EXPECT_FALSE(pair.map.Contains("F1.QWK"));
  }
}

}  // namespace
}  // namespace daytag
