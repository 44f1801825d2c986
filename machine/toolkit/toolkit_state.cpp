/*
 * Holds the one ToolkitState and registers callbacks that replace it with a default one, dropping
 * all symbols.
 */
#include "toolkit_state.h"

#include "win32/kernel/runtime.h"

namespace qx7::toolkit {

namespace {
ToolkitState g_state;
qx7::machine::SubsystemRegistrar g_hooks({"toolkit", 50, [] { g_state = ToolkitState{}; }, nullptr,
                                          [] { g_state = ToolkitState{}; }});
}  // namespace

ToolkitState& State() { return g_state; }

}  // namespace qx7::toolkit
