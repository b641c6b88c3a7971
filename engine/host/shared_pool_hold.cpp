/*
 * Ties one count among the shared pool's holders to an object's lifetime.
 */
#include "engine/host/shared_pool_hold.h"

#include "engine/threads/shared_pool.h"

SharedPoolHold::SharedPoolHold() { HoldSharedPool(); }

SharedPoolHold::~SharedPoolHold() { ReleaseSharedPool(); }
