// Placeholder until the setup driver lands.
#ifndef DAYTAG_SETUP_EXE_PATCH_FILE_H_
#define DAYTAG_SETUP_EXE_PATCH_FILE_H_
#endif  // DAYTAG_SETUP_EXE_PATCH_FILE_H_
