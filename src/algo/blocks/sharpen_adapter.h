// Sharpening module (row sharpen): per frame, the calibration entry nearest
// the AE gain becomes the eight register words of the back-end sharpening
// block; manual parameter sets of the application replace it in captures.
#pragma once
#include "algo/core/sharpen_core.h"
