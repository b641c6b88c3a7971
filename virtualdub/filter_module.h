// The module's face to the host: the two exported entry points and the
// procedures of the one filter they register.
#pragma once

#include "virtualdub/host_interface.h"

extern "C" {
// Registers "Pelk v1.0". Returns 0 and writes the interface version 8 and
// the oldest compatible version 4 when the host accepts the filter; returns
// 1 and writes neither when it refuses.
int VirtualdubFilterModuleInit2(FilterModule* module, const FilterFunctions* functions,
                                int& version, int& compatibleVersion) noexcept;

// Hands the host back the registration it returned.
void VirtualdubFilterModuleDeinit(FilterModule* module, const FilterFunctions* functions) noexcept;
}

// The static registration record handed to addFilter. The host copies it
// and the module never writes it; it is not const only because addFilter
// takes a writable pointer.
extern FilterDefinition filterDefinition;

int InitProc(FilterActivation* activation, const FilterFunctions* functions) noexcept;
int RunProc(const FilterActivation* activation, const FilterFunctions* functions) noexcept;
long ParamProc(FilterActivation* activation, const FilterFunctions* functions) noexcept;
void StringProc(const FilterActivation* activation, const FilterFunctions* functions,
                char* buffer) noexcept;
int StartProc(FilterActivation* activation, const FilterFunctions* functions) noexcept;
int EndProc(FilterActivation* activation, const FilterFunctions* functions) noexcept;
