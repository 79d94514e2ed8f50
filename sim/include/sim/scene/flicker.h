// Mains flicker of the scene's light: a lamp on mains of f Hz pulses at 2f,
// its intensity following 1 - cos(4 pi f t) about its mean. A rolling
// shutter integrates each row over the exposure from its own start, so an
// exposure that is not a whole number of pulses shows bands; their
// amplitude relative to the mean is what a frame shows of the flicker.
#pragma once
#include <cstdint>

// Peak deviation of a row's integrated light from the mean, relative to the
// mean, for an exposure of `exposure_us` under mains of `mains_hz` (0 for an
// exposure of a whole number of half mains periods, 1 for a vanishing one).
double sim_flicker_band_amplitude(uint32_t exposure_us, uint32_t mains_hz);
