#include "daytag/rename_transfer.h"

namespace daytag {

void PrepareNames(RunState&) {}

void RenameFile(RunState&, SearchRec) {}

}  // namespace daytag
