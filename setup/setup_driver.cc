#include "setup/setup_driver.h"
