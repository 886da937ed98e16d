// The run's model of a folder's names and the numbered forms of a name.
#include "daytag/names/known_names.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "daytag/transfer/private_names.h"

namespace daytag {
namespace {

TEST(PrivateNameTest, OnlyTheFormOfAMovesPrivateName) {
  const struct {
    const char* name;
    bool is_private;
  } cases[] = {
      {".A.1.daytag", true},   {".KORJUL04.QWK.12.daytag", true},
      {"KORJUL04.QWK", false}, {".A.daytag", false},
      {".A.x1.daytag", false}, {".A.1.daytagx", false},
      {"..1.daytag", false},   {".TOOLONGNAME.1.daytag", false},
      {"A.1.daytag", false},   {".A.B.C.1.daytag", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsPrivateName(c.name), c.is_private) << c.name;
  }
}

TEST(NumberedFormTest, DigitsReplaceTheEndOfTheName) {
  struct Case {
    const char* name;
    int n;
    const char* form;
    bool dos;  // the form is a name DOS could hold
  } cases[] = {
      {"KORJUL04.QWK", 0, "KORJUL04.QWK", true},
      {"KORJUL04.QWK", 1, "KORJUL04.QW1", true},
      {"KORJUL04.QWK", 10, "KORJUL04.Q10", true},
      {"KORJUL04.QWK", 999, "KORJUL04.999", true},
      {"KORJUL04", 7, "KORJUL07", true},
      {"KORJUL04", 100, "KORJU100", true},
      {"AB.Q", 10, "AB10", true},
      {"KORJUL04.QW", 10, "KORJUL04.10", true},
      {"KORJUL04.Q", 10, "KORJUL0410", false},  // ten characters, no dot
      {"KORJUL04.Q", 100, "KORJUL0100", false},
  };
  for (const Case& c : cases) {
    LString<255> form;
    EXPECT_EQ(NumberedForm(c.name, c.n, &form), c.dos) << c.name << " " << c.n;
    EXPECT_EQ(form.str(), c.form) << c.name << " " << c.n;
  }
}

std::vector<DosName> Snapshot(std::vector<std::pair<std::string, NameKind>> v) {
  std::sort(v.begin(), v.end());
  std::vector<DosName> names;
  names.reserve(v.size());
  for (const auto& [name, kind] : v) names.push_back(DosName::Of(name, kind));
  return names;
}

TEST(KnownNamesTest, SnapshotKindsAndTheRunsOwnChanges) {
  const std::vector<DosName> snapshot =
      Snapshot({{"A.QWK", NameKind::kFile},
                {"SUB", NameKind::kDirectory},
                {"LINK.QWK", NameKind::kOther}});
  KnownNames known;
  known.Reset(snapshot);
  EXPECT_TRUE(known.HoldsFile("A.QWK"));
  EXPECT_FALSE(known.HoldsFile("a.qwk"));  // names are compared exactly
  EXPECT_FALSE(known.HoldsFile("SUB"));    // a directory is no file
  EXPECT_EQ(known.Lookup("LINK.QWK"), NameKind::kOther);
  EXPECT_EQ(known.Lookup("B.QWK"), NameKind::kNone);

  known.Remove("A.QWK");
  known.Add("B.QWK", NameKind::kFile);
  known.Add("SUB", NameKind::kFile);  // the directory was replaced
  EXPECT_FALSE(known.HoldsFile("A.QWK"));
  EXPECT_TRUE(known.HoldsFile("B.QWK"));
  EXPECT_TRUE(known.HoldsFile("SUB"));
  known.Remove("B.QWK");
  known.Add("A.QWK", NameKind::kFile);
  EXPECT_FALSE(known.HoldsFile("B.QWK"));
  EXPECT_TRUE(known.HoldsFile("A.QWK"));

  known.Reset(snapshot);  // a new run forgets the changes
  EXPECT_TRUE(known.HoldsFile("A.QWK"));
  EXPECT_EQ(known.Lookup("B.QWK"), NameKind::kNone);
}

// On a file system that folds case, a name differing only in case is the
// same name: taken in the snapshot, taken when the run made it, free when
// the run removed it under another case; numbering goes past it.
TEST(KnownNamesTest, FoldingFolderComparesWithoutCase) {
  const std::vector<DosName> snapshot = Snapshot(
      {{"Zeta.qwk", NameKind::kFile}, {"korjul04.qwk", NameKind::kFile}});
  KnownNames known;
  known.Reset(snapshot, /*folds_case=*/true);
  EXPECT_TRUE(known.HoldsFile("KORJUL04.QWK"));
  EXPECT_TRUE(known.HoldsFile("ZETA.QWK"));
  LString<255> form;
  EXPECT_EQ(FirstFreeForm("KORJUL04.QWK", 0, known, nullptr, &form), 1);
  EXPECT_EQ(form.str(), "KORJUL04.QW1");
  known.Add("korjul04.qw1", NameKind::kFile);
  EXPECT_EQ(FirstFreeForm("KORJUL04.QWK", 0, known, nullptr, &form), 2);
  known.Remove("ZETA.QWK");
  EXPECT_FALSE(known.HoldsFile("zeta.qwk"));
  // Each entry is named as stored: the snapshot's spelling, or the one the
  // run made it with; a look-up on disk under another spelling keeps it.
  EXPECT_EQ(known.StoredName("KORJUL04.QWK"), "korjul04.qwk");
  EXPECT_EQ(known.StoredName("KORJUL04.QW1"), "korjul04.qw1");
  known.Add("KorJul04.Qwk", NameKind::kFile);
  EXPECT_EQ(known.StoredName("KORJUL04.QWK"), "korjul04.qwk");
  known.Add("zEta.qwk", NameKind::kFile);  // made anew after its removal
  EXPECT_EQ(known.StoredName("ZETA.QWK"), "zEta.qwk");
  EXPECT_EQ(known.StoredName("NONE.QWK"), "NONE.QWK");
  known.Reset(snapshot, /*folds_case=*/false);  // another file system
  EXPECT_FALSE(known.HoldsFile("KORJUL04.QWK"));
  EXPECT_EQ(known.StoredName("KORJUL04.QWK"), "KORJUL04.QWK");
}

// Enough names that the recent ones are merged into the sorted store a few
// times; every change must survive the merges.
TEST(KnownNamesTest, ManyAddedAndRemovedNamesStayExact) {
  KnownNames known;
  known.Reset({});
  std::set<std::string> model;
  std::mt19937 rng(7);
  for (int i = 0; i < 200000; ++i) {
    std::string name = std::string("F").append(std::to_string(rng() % 150000));
    name += ".Q";
    if (rng() % 4 == 0) {
      known.Remove(name);
      model.erase(name);
    } else {
      known.Add(name, NameKind::kFile);
      model.insert(name);
    }
  }
  for (int i = 0; i < 150000; ++i) {
    std::string name = std::string("F").append(std::to_string(i)) + ".Q";
    ASSERT_EQ(known.HoldsFile(name), model.count(name) == 1) << name;
  }
}

// The run's bookkeeping as plainly as it can be kept: a map of every name
// to its kind, seeded by the snapshot (the first of equal names counts),
// and the count of numbered files that stopped being files.
struct ReferenceNames {
  bool folds_case;
  std::map<std::string, NameKind> kinds;
  std::uint64_t numbered_removals = 0;

  ReferenceNames(const std::vector<DosName>& snapshot, bool fold)
      : folds_case(fold) {
    for (const DosName& n : snapshot) kinds.emplace(Key(n.view()), n.kind);
  }
  std::string Key(std::string_view name) const {
    std::string key(name);
    if (folds_case) {
      for (char& c : key) c = static_cast<char>(std::toupper(c));
    }
    return key;
  }
  NameKind Lookup(const std::string& name) const {
    auto it = kinds.find(Key(name));
    return it == kinds.end() ? NameKind::kNone : it->second;
  }
  void Add(const std::string& name, NameKind kind) {
    if (Lookup(name) == NameKind::kFile && kind != NameKind::kFile &&
        !name.empty() && name.back() >= '0' && name.back() <= '9') {
      ++numbered_removals;
    }
    kinds[Key(name)] = kind;
  }
  int FirstFree(const std::string& name) const {
    for (int n = 0; n <= kLastNumber; ++n) {
      LString<255> form;
      if (NumberedForm(name, n, &form) &&
          Lookup(form.str()) != NameKind::kFile) {
        return n;
      }
    }
    return -1;
  }
};

// Random folders run through as a run does: each file renamed to a
// date-coded name numbered past the taken forms, or deleted, with now and
// then a directory or a link made; the table answers every look-up, every
// numbering and every change of the removal count as the reference does,
// whether a found name is asked as the search hands it over or by name.
TEST(KnownNamesTest, AgreesWithAPlainMapOnRandomRuns) {
  std::mt19937 rng(26);
  const char* dates[] = {"KORJUL04.QWK", "KORJUL05.QWK", "ABJUL04",
                         "KORJUL04.Q", "X.QW"};
  for (int round = 0; round < 40; ++round) {
    const bool deleting = round % 4 == 3;
    const bool folds_case = round % 3 == 1;
    std::vector<std::pair<std::string, NameKind>> v;
    const int files = 50 + static_cast<int>(rng() % 3000);
    for (int i = 0; i < files; ++i) {
      std::string name;
      if (rng() % 3 == 0) {  // a numbered form already on disk
        LString<255> form;
        NumberedForm(dates[rng() % 5], static_cast<int>(rng() % 120), &form);
        name = form.str();
      } else {
        name = "F" + std::to_string(rng() % 5000) + ".QWK";
      }
      if (rng() % 4 == 0) {  // the same name in lower case
        for (char& c : name) c = static_cast<char>(std::tolower(c));
      }
      const auto r = rng() % 20;
      v.emplace_back(name, r == 0   ? NameKind::kDirectory
                           : r == 1 ? NameKind::kOther
                                    : NameKind::kFile);
    }
    const std::vector<DosName> snapshot = Snapshot(v);  // sorted, may repeat
    KnownNames known;
    known.Reset(snapshot, folds_case);
    ReferenceNames ref(snapshot, folds_case);
    const std::uint64_t epoch = known.numbered_removals();
    const bool found = round % 2 == 0;
    for (const DosName& entry : snapshot) {
      const std::string old_name(entry.view());
      ASSERT_EQ(found ? known.LookupFound(old_name) : known.Lookup(old_name),
                ref.Lookup(old_name))
          << old_name;
      if (ref.Lookup(old_name) != NameKind::kFile) continue;
      const std::string date = dates[rng() % 5];
      LString<255> form;
      const int n = FirstFreeForm(date, 0, known, nullptr, &form);
      ASSERT_EQ(n, ref.FirstFree(date)) << date << " in round " << round;
      if (found) {
        known.RemoveFound(old_name);
      } else {
        known.Remove(old_name);
      }
      ref.Add(old_name, NameKind::kNone);
      if (!deleting && n >= 0) {
        known.Add(form.view(), NameKind::kFile);
        ref.Add(form.str(), NameKind::kFile);
      }
      if (rng() % 50 == 0) {
        // now and then a name longer than any DOS name
        const std::string made = (rng() % 3 ? "D" : "A.LONGER.THAN.DOS") +
                                 std::to_string(rng() % 100);
        const NameKind kind =
            rng() % 2 ? NameKind::kDirectory : NameKind::kOther;
        known.Add(made, kind);
        ref.Add(made, kind);
      }
      ASSERT_EQ(known.numbered_removals() - epoch, ref.numbered_removals)
          << "round " << round;
    }
    for (const auto& [name, kind] : ref.kinds) {  // keys upper-cased
      ASSERT_EQ(known.Lookup(name), kind) << name;
    }
    for (const DosName& entry : snapshot) {
      const std::string name(entry.view());
      ASSERT_EQ(known.Lookup(name), ref.Lookup(name)) << name;
    }
    for (const auto& [name, kind] : ref.kinds) {  // any case, when folding
      if (!folds_case) continue;
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(c));
      ASSERT_EQ(known.Lookup(lower), kind) << lower;
    }
    ASSERT_EQ(known.Lookup("NOSUCH.QWK"), NameKind::kNone);
  }
}

// Against a plain reference: try every form one by one, a form is taken
// when either folder holds a file of that name.
TEST(FirstFreeFormTest, AgreesWithTryingEveryFormInTurn) {
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    const std::string name = round % 3 == 0 ? "KORJUL04" : "KORJUL04.QWK";
    std::vector<std::pair<std::string, NameKind>> a, b;
    std::set<std::string> files;
    int taken = static_cast<int>(rng() % 130);
    for (int n = 0; n <= kLastNumber; ++n) {
      LString<255> form;
      NumberedForm(name, n, &form);
      unsigned r = static_cast<unsigned>(rng() % 1000);
      if (n > taken && r > 30) continue;
      NameKind kind = r % 7 == 0 ? NameKind::kDirectory : NameKind::kFile;
      auto& folder = r % 2 ? a : b;
      folder.emplace_back(form.str(), kind);
      if (kind == NameKind::kFile) files.insert(form.str());
    }
    const std::vector<DosName> sa = Snapshot(a), sb = Snapshot(b);
    KnownNames ka, kb;
    ka.Reset(sa);
    kb.Reset(sb);
    int expected = -1;
    for (int n = 0; n <= kLastNumber && expected < 0; ++n) {
      LString<255> form;
      if (NumberedForm(name, n, &form) && files.count(form.str()) == 0) {
        expected = n;
      }
    }
    LString<255> form;
    ASSERT_EQ(FirstFreeForm(name, 0, ka, &kb, &form), expected)
        << "round " << round;
  }
  KnownNames none;
  none.Reset({});
  std::vector<std::pair<std::string, NameKind>> all;
  for (int n = 0; n <= kLastNumber; ++n) {
    LString<255> form;
    if (NumberedForm("KORJUL04.QWK", n, &form)) {
      all.emplace_back(form.str(), NameKind::kFile);
    }
  }
  const std::vector<DosName> full = Snapshot(all);
  KnownNames every;
  every.Reset(full);
  LString<255> form;
  EXPECT_EQ(FirstFreeForm("KORJUL04.QWK", 0, every, &none, &form), -1);
  EXPECT_EQ(FirstFreeForm("KORJUL04.QWK", 5, none, nullptr, &form), 5);
  EXPECT_EQ(form.str(), "KORJUL04.QW5");
}

}  // namespace
}  // namespace daytag
