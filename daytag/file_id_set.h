// A set of file identities (device, inode), such as the files a run
// renamed or made (one each), that one identity is asked of again and
// again (the log's): every call costs one place of a flat table in the
// usual case, however many the set holds.
#ifndef DAYTAG_DAYTAG_FILE_ID_SET_H_
#define DAYTAG_DAYTAG_FILE_ID_SET_H_

#include <cstddef>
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
  // Open addressing with linear probing; (0, 0) marks an empty slot, and
  // the identity (0, 0) itself is kept aside.
  class Table {
   public:
    void Add(const FileId& id);
    void Erase(const FileId& id);
    bool Contains(const FileId& id) const;

   private:
    // The slot where id stands, or the empty slot where it would go.
    // REQUIRES: a table with an empty slot, id not (0, 0).
    std::size_t Find(const FileId& id) const;
    std::size_t Home(const FileId& id) const;
    void Grow();

    std::vector<FileId> slots_;
    std::size_t size_ = 0;
    bool holds_zero_ = false;
  };

  Table table_;
};

}  // namespace daytag

#endif  // DAYTAG_DAYTAG_FILE_ID_SET_H_
