// The flat map of short names answers as std::map does.
#include "host/short_name_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace daytag {
namespace {

// Random puts, erases and look-ups of names from a small pool (names
// come again; one too long to be held among them), through several
// growths of the table and a sweep, checked step by step against
// std::map.
TEST(ShortNameMapTest, AnswersAsAMap) {
  for (int pool : {8, 300, 5000}) {
    SCOPED_TRACE(pool);
    std::mt19937 random(pool);
    auto any = [&] {
      const int n = static_cast<int>(random() % pool);
      if (n == 0) return std::string("LONGER THAN FIFTEEN.QWK");
      return "F" + std::to_string(n) + (n % 2 ? ".QWK" : "");
    };
    ShortNameMap<int> map;
    std::map<std::string, int> model;
    for (int step = 0; step < 40000; ++step) {
      const std::string name = any();
      const bool holdable = name.size() <= ShortNameMap<int>::kLongest;
      switch (random() % 4) {
        case 0:
        case 1:
          EXPECT_EQ(map.Put(name, step) != nullptr, holdable);
          if (holdable) model[name] = step;
          break;
        case 2:
          ASSERT_EQ(map.Erase(name), model.erase(name) == 1) << step;
          break;
        default: {
          const int* got = map.Find(name);
          auto it = model.find(name);
          ASSERT_EQ(got != nullptr, it != model.end()) << name;
          if (got != nullptr) {
            ASSERT_EQ(*got, it->second) << name;
          }
        }
      }
      ASSERT_EQ(map.size(), model.size()) << step;
    }
    map.EraseIf([](std::string_view name, int value) {
      return name.size() % 2 == 0 || value % 3 == 0;
    });
    std::erase_if(model, [](const auto& entry) {
      return entry.first.size() % 2 == 0 || entry.second % 3 == 0;
    });
    ASSERT_EQ(map.size(), model.size());
    for (int n = 0; n < pool; ++n) {
      const std::string name = "F" + std::to_string(n) + (n % 2 ? ".QWK" : "");
      ASSERT_EQ(map.Contains(name), model.count(name) == 1) << name;
    }
    map.Clear();
    EXPECT_EQ(map.size(), 0u);
    EXPECT_FALSE(map.Contains("F1.QWK"));
  }
}

}  // namespace
}  // namespace daytag
