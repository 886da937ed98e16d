/*
 * Opens a record through the host's guarded open, hands back why it was refused, and turns that
 * reason into words for messages.
 */
#include "daytag/records/record_opens.h"

#include "daytag/core/error_text.h"

namespace daytag {

DosCode OpenRecordAt(DosFile* file, DosDir d, std::string_view name,
                     const OpenRequest& how, std::int64_t* size,
                     OpenRefusal* refusal) {
  OpenReply reply;
  DosCode code = file->OpenAt(d, name, how, &reply);
  *refusal = reply.refusal;
  // A failed open leaves *size as the caller had it, whereas *refusal is overwritten each time, so
  // a retry replaces an earlier reason.
  if (code == kDosOk) *size = reply.size;
  return code;
}

std::string_view RefusalText(OpenRefusal refusal) {
  switch (refusal) {
    case OpenRefusal::kForeignLink:
      return kForeignLinkText;
    case OpenRefusal::kForeignOwner:
      return "it is owned by neither root nor its folder's owner";
    case OpenRefusal::kNotRegular:
      return "it is no regular file";
    case OpenRefusal::kNone:
      break;
  }
  return {};
}

}  // namespace daytag
