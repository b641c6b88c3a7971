// The "Config" script function and the script line that replays it: how the
// host saves an instance's settings in its processing scripts and restores
// them.
#pragma once

#include "virtualdub/host_interface.h"

// The filter's script object, whose only function is "Config" taking the
// eight settings as integers in storage order.
extern ScriptObject scriptObject;

// Handler of "Config": stores the integers of the first eight arguments,
// unchanged, into the instance's settings. The interpreter declares eight
// integer arguments, so neither the count nor the kinds are checked.
void ScriptConfig(IScriptInterpreter* interpreter, void* activation, const ScriptValue* arguments,
                  int argumentCount) noexcept;

// Writes "Config(a, b, c, d, e, f, g, h)" from the instance's settings into
// `buffer`, which holds `capacity` bytes. Never writes past the capacity: when
// the whole line and its terminating zero do not fit, the buffer gets an empty
// string (if it has room for one) and the result is false, so the host saves
// no cut-off line. Every line fits in 111 bytes; hosts pass 4096.
bool FormatScriptLine(FilterActivation* activation, const FilterFunctions* functions, char* buffer,
                      int capacity) noexcept;
