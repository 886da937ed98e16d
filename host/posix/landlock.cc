/*
 * Confines the calling process with a single Landlock ruleset. ConfineTo handles every file system
 * right its ABI knows, so that whatever no rule grants is denied, then adds a rule for each open
 * descriptor with the rights GrantedRights derives from its reach. Access is restricted only by
 * the last system call; a failure before it, or of it, comes back as kRefused with errno.
 */
#include "host/posix/landlock.h"

#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace daytag::landlock {
namespace {

// The rights of later ABIs, for system headers older than the kernel.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif
#ifndef LANDLOCK_ACCESS_FS_IOCTL_DEV
#define LANDLOCK_ACCESS_FS_IOCTL_DEV (1ULL << 15)
#endif

// MAKE_SYM is bit 12, the highest right of ABI 1, so this sets bits 0 to 12 (0x1fff).
constexpr std::uint64_t kAbi1Rights = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;

constexpr std::uint64_t kReadRights =
    LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
constexpr std::uint64_t kFileRights = LANDLOCK_ACCESS_FS_READ_FILE |
                                      LANDLOCK_ACCESS_FS_WRITE_FILE |
                                      LANDLOCK_ACCESS_FS_TRUNCATE;
// Rights that a rule on a single file may hold.
constexpr std::uint64_t kFileApplicable =
    LANDLOCK_ACCESS_FS_EXECUTE | kFileRights | LANDLOCK_ACCESS_FS_IOCTL_DEV;
constexpr std::uint64_t kWriteRights =
    kReadRights | kFileRights | LANDLOCK_ACCESS_FS_MAKE_REG;
// Everything but running programs and device ioctls: a run renames
// whatever its pattern matches (folders, links, FIFOs, devices too).
constexpr std::uint64_t kChangeRights =
    (kAbi1Rights & ~LANDLOCK_ACCESS_FS_EXECUTE) | LANDLOCK_ACCESS_FS_REFER |
    LANDLOCK_ACCESS_FS_TRUNCATE;

int CreateRuleset(const landlock_ruleset_attr* attr, std::size_t size,
                  std::uint32_t flags) {
  return static_cast<int>(
      syscall(SYS_landlock_create_ruleset, attr, size, flags));
}

// Closes fd on every way out.
class RulesetFd {
 public:
  explicit RulesetFd(int fd) : fd_(fd) {}
  ~RulesetFd() {
    if (fd_ >= 0) close(fd_);
  }
  RulesetFd(const RulesetFd&) = delete;
  RulesetFd& operator=(const RulesetFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

Confinement Refused(int abi, int system_error) {
  return {Protection::kRefused, abi, system_error};
}

// ABI 1 refuses every rename or link into another folder: a plan that
// moves files between its folders cannot run under it.
bool NeedsRefer(const std::vector<Rule>& rules) {
  int changed = 0;
  for (const Rule& rule : rules) {
    if (!rule.file && rule.reach == Reach::kChange) ++changed;
  }
  return changed > 1;
}

}  // namespace

int KernelAbi() {
  // With this flag the call returns the ABI number, not a descriptor, and takes no attributes.
  const int abi = CreateRuleset(nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi < 0 ? 0 : abi;
}

std::uint64_t HandledRights(int abi) {
  if (abi < 1) return 0;
  std::uint64_t rights = kAbi1Rights;
  if (abi >= 2) rights |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) rights |= LANDLOCK_ACCESS_FS_TRUNCATE;
  // ABI 4 brought network rights only, so it adds nothing here.
  if (abi >= 5) rights |= LANDLOCK_ACCESS_FS_IOCTL_DEV;
  return rights;
}

std::uint64_t GrantedRights(Reach reach, bool file, int abi) {
  std::uint64_t rights = 0;
  switch (reach) {
    case Reach::kChange:
      rights = kChangeRights;
      break;
    case Reach::kWrite:
      rights = kWriteRights;
      break;
    case Reach::kRead:
      rights = kReadRights;
      break;
    case Reach::kFile:
      rights = kFileRights;
      break;
  }
  // The kernel rejects a file's rule that holds folder rights: kWrite on a file loses READ_DIR and
  // MAKE_REG here.
  if (file) rights &= kFileApplicable;
  // A rule may grant only rights its ruleset handles, or the kernel answers EINVAL: under ABI 2,
  // kFile goes without TRUNCATE.
  return rights & HandledRights(abi);
}

Confinement ConfineTo(const std::vector<Rule>& rules) {
  return ConfineTo(rules, KernelAbi());
}

Confinement ConfineTo(const std::vector<Rule>& rules, int abi) {
  if (abi < 1) return {Protection::kUnavailable, 0, 0};
  if (abi < 2 && NeedsRefer(rules)) return {Protection::kTooOld, abi, 0};
  landlock_ruleset_attr attr{};
  attr.handled_access_fs = HandledRights(abi);
  RulesetFd ruleset(CreateRuleset(&attr, sizeof attr, 0));
  if (ruleset.get() < 0) return Refused(abi, errno);
  for (const Rule& rule : rules) {
    landlock_path_beneath_attr beneath{};
    beneath.allowed_access = GrantedRights(rule.reach, rule.file, abi);
    beneath.parent_fd = rule.fd;
    // The kernel refuses a rule that grants nothing.
    if (beneath.allowed_access == 0) continue;
    if (syscall(SYS_landlock_add_rule, ruleset.get(),
                LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) != 0) {
      return Refused(abi, errno);
    }
  }
  // Without CAP_SYS_ADMIN, restrict_self fails with EPERM unless this is set first. It cannot be
  // unset, so it stays even when the next call fails.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return Refused(abi, errno);
  if (syscall(SYS_landlock_restrict_self, ruleset.get(), 0) != 0) {
    return Refused(abi, errno);
  }
  return {Protection::kConfined, abi, 0};
}

}  // namespace daytag::landlock
