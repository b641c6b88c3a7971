// How many threads Pelk.vdf filters a frame on.
#pragma once

// PELK_THREADS as the process's environment holds it now: a number from 1
// to 256, or "auto" for the processors the process may run on. Unset, or
// holding anything else, it is 1: the host's own thread alone, as hosts
// expect of a filter module.
int ModuleThreadCount();
