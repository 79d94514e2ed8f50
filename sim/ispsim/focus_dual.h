// ispsim's focus scenario on the IMX286 dual module (--af dual): cameras 0
// and 2 in the two-pipe dual flow, the dual AF variant moving both actuators.
#pragma once
#include <cstdio>
#include <string>

#include "focus_scenario.h"

// Runs the scenario; true when every command was answered as expected and
// the AF ended focused (after the subject's move, with --move). `figures`
// gets the primary camera's figures, `secondary` the secondary's code, c*,
// error and lens moves.
bool run_focus_dual(FILE *out, const focus_options &o, focus_figures *figures = nullptr,
                    focus_figures *secondary = nullptr);
// Whether the dual scenario has a scene preset of this name.
bool focus_dual_preset_known(const std::string &name);
