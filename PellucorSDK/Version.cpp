/*
 * Exports the library's version as a number and a string under unmangled C names.
 */
#include "PellucorSDK/PellucorSDK.h"

extern "C" {
extern PELLUCOR_API const double PellucorSDKVersionNumber = 1.0;
extern PELLUCOR_API const unsigned char PellucorSDKVersionString[] =
    "@(#)PROGRAM:PellucorSDK  PROJECT:PellucorSDK-1\n";
}
