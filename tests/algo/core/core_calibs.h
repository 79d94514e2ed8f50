// Calibrations of the colour-correction, colour-enhancement, DRC and gamma
// cores shared by their tests and the cores' benchmark: small hand-made
// blocks of each core's own shape.
#pragma once
#include <memory>

#include "algo/core/cc_core.h"
#include "algo/core/ce_core.h"
#include "algo/core/drc_core.h"
#include "algo/core/gamma_core.h"

namespace core_calibs {

// A colour matrix (3 x 3 then three offsets) whose rows sum to 1024: every
// off-diagonal entry `off_diag`, the diagonal the rest.
void set_mat(int16_t *m, int16_t off_diag, int16_t offset);

// Seven sources on a warm-to-cold diagonal, each with its own matrices; only
// the master and matrix switches on, saturation 128 (unchanged colours).
std::unique_ptr<cc_calib> cc();

// Everything on; SCE tables of 255 at unit gain; clusters 0, 1, 2 hold light
// sources {0, 1}, {2, 3} and {4}; damping 64.
std::unique_ptr<ce_calib> ce();

// Distinct calibrated curves, open clipping profiles (every segment 0..1e9),
// alpha tables, damping 128 for curves and 64 for the block map.
std::unique_ptr<drc_calib_t> drc();

// Curves A (x1), B and C distinct; the histogram weight fully on the
// equalised curve (q0 256, l1 = l2 = 16), no high-gain pull, no damping.
std::unique_ptr<gamma_calib_t> gamma();
}  // namespace core_calibs
