// The fixture of the tests of the POSIX host: the host and a scratch
// directory, and the names a search finds.
#ifndef DAYTAG_TESTS_POSIX_ENV_FIXTURE_H_
#define DAYTAG_TESTS_POSIX_ENV_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/dos_env.h"
#include "tests/test_support.h"

namespace daytag::testing {

class PosixEnvTest : public ::testing::Test {
 protected:
  DosEnv& env = *DosEnv::Default();
  TempDir dir;

  std::vector<std::string> Search(const std::string& pattern,
                                  DosCode* first_code = nullptr) {
    std::vector<std::string> names;
    DirSearch search;
    SearchRec rec;
    DosCode code = env.FindFirst(pattern, kAttrAny, &search, &rec);
    if (first_code) *first_code = code;
    while (code == kDosOk) {
      names.push_back(rec.Name.str());
      code = env.FindNext(&search, &rec);
    }
    if (!names.empty()) {
      EXPECT_EQ(code, kDosNoMoreFiles);
    }
    return names;
  }
};

}  // namespace daytag::testing

#endif  // DAYTAG_TESTS_POSIX_ENV_FIXTURE_H_
