// Placeholder until the setup driver lands.
#ifndef DAYTAG_SETUP_SETUP_DRIVER_H_
#define DAYTAG_SETUP_SETUP_DRIVER_H_
#endif  // DAYTAG_SETUP_SETUP_DRIVER_H_
