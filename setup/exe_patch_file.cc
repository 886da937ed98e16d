#include "setup/exe_patch_file.h"
