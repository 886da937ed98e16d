// A set of file identities (device, inode), such as the files a run
// renamed or made (one each), that one identity is asked of again and
// again (the log's): every call costs one place of a flat table in the
// usual case, however many the set holds. Identities are kept 64 inodes of
// one device to a slot: files made together mostly have neighbouring
// inode numbers, so that a set of a run's 100,000 files takes some tens of
// KiB instead of megabytes.
#ifndef DAYTAG_DAYTAG_NAMES_FILE_ID_SET_H_
#define DAYTAG_DAYTAG_NAMES_FILE_ID_SET_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/dos_env.h"

namespace daytag {

class FileIdSet {
 public:
  // Adds id; nothing more when it is held already.
  void Add(const FileId& id) { table_.Add(id); }
  // Takes id out; nothing when it is not held.
  void Erase(const FileId& id) { table_.Erase(id); }
  bool Contains(const FileId& id) const { return table_.Contains(id); }

 private:
  // Open addressing with linear probing over groups of 64 inodes; a slot
  // with no inode of its group held is empty.
  class Table {
   public:
    void Add(const FileId& id);
    void Erase(const FileId& id);
    bool Contains(const FileId& id) const;

   private:
    struct Group {
      std::uint64_t dev = 0;
      std::uint64_t base = 0;  // the group's first inode (a multiple of 64)
      std::uint64_t bits = 0;  // bit i: inode base + i is held
      bool empty() const { return bits == 0; }
    };
    // The slot of id's group, or the empty slot where it would go.
    // REQUIRES: a table with an empty slot.
    std::size_t Find(std::uint64_t dev, std::uint64_t base) const;
    std::size_t Home(std::uint64_t dev, std::uint64_t base) const;
    void Grow();

    std::vector<Group> slots_;
    std::size_t used_ = 0;  // slots that are not empty
  };

  Table table_;
};

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_NAMES_FILE_ID_SET_H_
